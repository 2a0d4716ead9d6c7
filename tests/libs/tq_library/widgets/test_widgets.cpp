/*
 * Drives a slider and a colour swatch with hand-built events and checks them through getters,
 * signal spies and rendered pixels. Events are sent synchronously, so a result can be read as soon
 * as the send returns, except where a timer inside the widget has to fire. The dialog test depends
 * on order: its answer is queued first, because the release that opens the modal dialog does not
 * return until the dialog is closed. Slots with a _data partner run once per row of it.
 */
#include <QtTest>

#include <QApplication>
#include <QColorDialog>
#include <QImage>
#include <QMouseEvent>
#include <QTimer>

#include "widgets/OrvxSlider.h"
#include "widgets/orvxColor.h"

namespace {
void release(QWidget* w, Qt::MouseButton button)
{
    QMouseEvent e(QEvent::MouseButtonRelease, QPointF(2, 2), w->mapToGlobal(QPoint(2, 2)), button, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Answers the next modal colour dialog: picks colour when valid, else cancels.
void answerColourDialog(QColor colour, QColor* initial)
{
    // The zero timer can fire only once an event loop runs, which here is the dialog's own. If it
    // fires before a colour dialog is the active modal widget, it queues itself again. The target
    // of initial must outlive that wait.
    QTimer::singleShot(0, [colour, initial] {
        auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            answerColourDialog(colour, initial);
            return;
        }
        *initial = dialog->currentColor();
        if (colour.isValid()) {
            dialog->setCurrentColor(colour);
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
}
}

class TestWidgets : public QObject
{
    Q_OBJECT
private slots:
    void sliderRightReleaseResets_data()
    {
        QTest::addColumn<bool>("resetOn");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("expected");
        // 37 is an arbitrary off-centre start, so 0 can only come from a reset and 37 only from
        // the value being left alone.
        QTest::newRow("reset on, right") << true << int(Qt::RightButton) << 0;
        QTest::newRow("reset on, left") << true << int(Qt::LeftButton) << 37;
        QTest::newRow("reset off, right") << false << int(Qt::RightButton) << 37;
    }
    void sliderRightReleaseResets()
    {
        QFETCH(bool, resetOn);
        QFETCH(int, button);
        QFETCH(int, expected);
        OrvxSlider slider;
        slider.setRange(-50, 50);
        slider.setValue(37);
        slider.setResetOnRightClick(resetOn);
        release(&slider, Qt::MouseButton(button));
        QCOMPARE(slider.value(), expected);
    }

    void sliderReportsEnterAndLeave()
    {
        OrvxSlider slider;
        QSignalSpy entered(&slider, &OrvxSlider::entered);
        QSignalSpy leaved(&slider, &OrvxSlider::leaved);
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(&slider, &enter);
        QVERIFY(slider.IsEnter());
        QCOMPARE(entered.count(), 1);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&slider, &leave);
        QVERIFY(!slider.IsEnter());
        QCOMPARE(leaved.count(), 1);
    }

    void sliderChangedFromElsewhereReportsLeftEverySecond()
    {
        OrvxSlider slider;
        slider.setRange(0, 10);
        QSignalSpy leaved(&slider, &OrvxSlider::leaved);
        slider.setValue(4); // pointer is not over it
        QVERIFY(leaved.wait(1500));
        // A second wait needs a second emission, so a slider that reports leaving just once fails
        // here.
        QVERIFY(leaved.wait(1500));
    }

    void colourSetAndPaint()
    {
        orvxColor swatch;
        QVERIFY(!swatch.getColor().isValid());
        QSignalSpy changed(&swatch, &orvxColor::ColorChanged);
        swatch.setColor(Qt::red);
        // Setting the same colour again must stay silent, which keeps the count below at 1.
        swatch.setColor(Qt::red);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<QColor>(), QColor(Qt::red));

        swatch.resize(20, 10);
        QImage image(20, 10, QImage::Format_ARGB32);
        image.fill(Qt::white);
        swatch.render(&image);
        // Opposite corners of the 20 by 10 image show the black border, and (10, 5) shows the
        // fill.
        QCOMPARE(QColor(image.pixel(0, 0)), QColor(Qt::black));
        QCOMPARE(QColor(image.pixel(19, 9)), QColor(Qt::black));
        QCOMPARE(QColor(image.pixel(10, 5)), QColor(Qt::red));
    }

    void colourDialog_data()
    {
        QTest::addColumn<QColor>("answer");
        QTest::addColumn<QColor>("expected");
        QTest::addColumn<int>("emitted");
        QTest::newRow("chosen") << QColor(10, 200, 30) << QColor(10, 200, 30) << 1;
        // The invalid colour makes the helper cancel, so the blue set beforehand must survive
        // without a signal.
        QTest::newRow("cancelled") << QColor() << QColor(Qt::blue) << 0;
    }
    void colourDialog()
    {
        QFETCH(QColor, answer);
        QFETCH(QColor, expected);
        QFETCH(int, emitted);
        orvxColor swatch;
        swatch.setColor(Qt::blue);
        // Attached after the blue is set, so that change is not counted.
        QSignalSpy changed(&swatch, &orvxColor::ColorChanged);
        QColor initial;
        answerColourDialog(answer, &initial);
        release(&swatch, Qt::LeftButton);
        QCOMPARE(initial, QColor(Qt::blue));
        QCOMPARE(swatch.getColor(), expected);
        QCOMPARE(changed.count(), emitted);
    }
};

QTEST_MAIN(TestWidgets)
#include "test_widgets.moc"
