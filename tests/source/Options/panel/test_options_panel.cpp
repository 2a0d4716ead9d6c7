// The options panel as built: its meta-object, pages, hidden controls, the device menu and its
// lifetime, the sample-rate guard, the checked connections, the slots, presets and VOX twins.
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QWidgetAction>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>

#include "../form/options_form_support.h"
#include "Control/driver/DeviceMenuZavrin2.h"
#include "panel_support.h"
#include "support/DeathTest.h"
#include "support/MessageCapture.h"
#include "tq_checked_connect.h"

using namespace optionspanel;
using zvtest::withoutBlanks;

namespace
{
// A wheel turned by the user: Qt passes only such (spontaneous) wheel events on to the parents
// when a widget leaves them, so the test goes through the window system as a mouse does.
void turnWheel(QWidget* target, int delta)
{
    // The window must have been shown before this is called: the event is addressed to its native
    // window handle, which does not exist earlier.
    QWidget* window = target->window();
    const QPoint local = target->mapTo(window, QPoint(target->width() / 2, target->height() / 2));
    // The pixel delta is left empty and only the angle is given, as a plain mouse wheel reports
    // it; 120 is one notch, and a negative value turns towards the user.
    QWindowSystemInterface::handleWheelEvent(window->windowHandle(), QPointF(local),
        QPointF(window->mapToGlobal(local)), QPoint(), QPoint(0, delta));
    // The window system interface may queue the event. Flushing delivers it, and processEvents
    // then runs what it caused, so the caller can check the result at once.
    QWindowSystemInterface::flushWindowSystemEvents();
    QCoreApplication::processEvents();
}

// Builds the whole name table on each call, which is slow but holds nothing between panels. A
// wrong name, or one that is no widget, gives null, and many callers use the result unchecked.
QWidget* member(Options& panel, const QString& name)
{
    return qobject_cast<QWidget*>(optionsform::namedMembers(panel.ui).value(name));
}

// The checked calls of one function, blanks removed from its name.
QVector<tq::CheckedCall> callsOf(const QVector<tq::CheckedCall>& calls, const QString& function)
{
    // Keeps the order in which the calls were made. Blanks are dropped on both sides because the
    // spacing of a recorded signature need not match the one written in a test.
    QVector<tq::CheckedCall> found;
    for (const tq::CheckedCall& c : calls) {
        if (withoutBlanks(c.function) == withoutBlanks(function))
            found << c;
    }
    return found;
}

// Compared as the end of a recorded path or as part of an error text, so the directory the sources
// were built in does not matter.
const char* const kOptionsFile = "source/Options/Options.cpp";
} // namespace

// Each test builds a panel of its own, so the tests may run in any order or singly. Only the
// control table is shared, and it is not changed after loading.
class TestOptionsPanel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TransceiverZavrin2::registerMetaType();
        // A QSignalSpy keeps arguments as QVariants and needs the type known by this name; the
        // transceiver type is likewise needed for calls through the meta-object.
        qRegisterMetaType<SampleRateId>("SampleRateId");
        QString error;
        m_rows = optionsform::loadControls(&error);
        // No rows counts as a failure, with the loader's text as the reason. When initTestCase
        // fails, Qt Test runs none of the other tests.
        QVERIFY2(!m_rows.isEmpty(), qPrintable(error));
    }

    // ---- meta-object ---------------------------------------------------------------------

    void metaObject()
    {
        const QMetaObject& mo = Options::staticMetaObject;
        QCOMPARE(QByteArray(mo.className()), QByteArray("Options"));
        QCOMPARE(mo.superClass(), &QWidget::staticMetaObject);
        // A count includes what is inherited and an offset is the number inherited, so the two are
        // equal when the class adds nothing of its own.
        QCOMPARE(mo.propertyCount(), mo.propertyOffset());
        QCOMPARE(mo.enumeratorCount(), mo.enumeratorOffset());
        QCOMPARE(mo.classInfoCount(), mo.classInfoOffset());
        struct Method {
            const char* signature;
            QMetaMethod::MethodType type;
            QMetaMethod::Access access;
        };
        const QMetaMethod::MethodType sig = QMetaMethod::Signal, slot = QMetaMethod::Slot;
        const QMetaMethod::Access pub = QMetaMethod::Public, priv = QMetaMethod::Private;
        // Listed in index order, signals before slots. Renaming, moving, adding or removing a
        // signal or slot in the class breaks this comparison, so the list has to change with it.
        const Method expected[] = { { "voxEnableChanged(bool)", sig, pub },
            { "voxTimeoutChanged(int)", sig, pub }, { "voxThreasholdPcChanged(double)", sig, pub },
            { "readAtuStatus()", sig, pub }, { "atuStateChanged(bool)", sig, pub },
            { "setCurrent(TransceiverZavrin2)", slot, pub }, { "set4k(bool)", slot, pub },
            { "setAtuStatus(uint)", slot, pub }, { "setDefaultRxAgc()", slot, priv },
            { "setDefaultNR()", slot, priv }, { "setDefaultANF()", slot, priv },
            { "setDefaultAPF()", slot, priv }, { "setDefaultNB1()", slot, priv },
            { "setDefaultNB2()", slot, priv }, { "setDefaultDSE()", slot, priv },
            { "setDefaultSsbAPF()", slot, priv }, { "setDefaultFilter39kHz()", slot, priv },
            { "changedVoxMic1(double)", slot, priv }, { "changedVoxMic1(int)", slot, priv },
            { "changedVoxMic2(double)", slot, priv }, { "changedVoxMic2(int)", slot, priv },
            { "changedVoxMicPC(double)", slot, priv }, { "changedVoxMicPC(int)", slot, priv } };
        // Five signals, three public slots and fifteen private ones.
        QCOMPARE(mo.methodCount() - mo.methodOffset(), 23);
        for (int i = 0; i < 23; ++i) {
            const QMetaMethod m = mo.method(mo.methodOffset() + i);
            QCOMPARE(m.methodSignature(), QByteArray(expected[i].signature));
            QCOMPARE(m.methodType(), expected[i].type);
            QCOMPARE(m.access(), expected[i].access);
        }
        const QMetaMethod setCurrent = mo.method(mo.indexOfSlot("setCurrent(TransceiverZavrin2)"));
        // The parameter must resolve to the registered type; with an unknown one, a queued or
        // string-based call could not carry the argument.
        QCOMPARE(setCurrent.parameterType(0), qMetaTypeId<TransceiverZavrin2>());
        QCOMPARE(
            QByteArray(QMetaType::typeName(setCurrent.parameterType(0))), QByteArray("TransceiverZavrin2"));

        PanelUnderTest panel;
        QCOMPARE(panel->qt_metacast("Options"), static_cast<void*>(panel.get()));
        QCOMPARE(panel->qt_metacast("QWidget"), static_cast<void*>(static_cast<QWidget*>(panel.get())));
        QCOMPARE(panel->qt_metacast(nullptr), static_cast<void*>(nullptr));
        for (int k = 0; k < 3; ++k) {
            void* args[] = { nullptr };
            // An index past the class's last method calls nothing and comes back reduced by all
            // methods, inherited and own. So offset + 23 + k returns k, and the empty argument
            // array is never read.
            QCOMPARE(panel->qt_metacall(QMetaObject::InvokeMetaMethod, mo.methodOffset() + 23 + k, args), k);
        }
    }

    // A signal passes its argument unchanged; the two tuner signals never fire.
    void signalsCarryTheControls()
    {
        PanelUnderTest panel;
        QSignalSpy vox(panel.get(), &Options::voxEnableChanged);
        QSignalSpy timeout(panel.get(), &Options::voxTimeoutChanged);
        QSignalSpy threshold(panel.get(), &Options::voxThreasholdPcChanged);
        QSignalSpy readAtu(panel.get(), &Options::readAtuStatus);
        QSignalSpy atuState(panel.get(), &Options::atuStateChanged);

        panel->ui.chbVoxEnable->setChecked(true);
        panel->setVoxEnable(false);
        panel->setVoxEnable(false);
        // The second setVoxEnable(false) finds the box already unchecked and emits nothing, which
        // leaves one signal for true and one for false.
        QCOMPARE(vox.count(), 2);
        QCOMPARE(vox.at(0).at(0).toBool(), true);
        QCOMPARE(vox.at(1).at(0).toBool(), false);
        QVERIFY(!panel->voxEnable());
        panel->ui.chbVoxEnable->setChecked(true);
        QVERIFY(panel->voxEnable());

        panel->ui.sbVoxTimeouToRX->setValue(730);
        QCOMPARE(timeout.count(), 1);
        QCOMPARE(timeout.at(0).at(0).toInt(), 730);
        QCOMPARE(panel->voxTimeout(), 730);

        panel->ui.sbVoxThresholdMicPC->setValue(-42.7);
        // Only a lower bound, because the snap of the box that follows may emit again. The first
        // signal must still carry the value as it was entered.
        QVERIFY(threshold.count() >= 1);
        QCOMPARE(threshold.at(0).at(0).toDouble(), -42.7);
        // The twin slider snaps the box to -42.0 right after.
        QCOMPARE(threshold.last().at(0).toDouble(), panel->ui.sbVoxThresholdMicPC->value());
        // The whole part is taken towards zero, so -42.7 ends at -42 and not at -43.
        QCOMPARE(panel->voxThreasholdPc(), -42.0);

        panel->setAtuStatus(1);
        panel->set4k(true);
        QCOMPARE(readAtu.count(), 0);
        QCOMPARE(atuState.count(), 0);
    }

    // ---- construction ------------------------------------------------------------------------

    void pagesAfterConstruction()
    {
        PanelUnderTest panel;
        QCOMPARE(panel->ui.tabWidget_6->currentIndex(), 0);
        QCOMPARE(panel->ui.tabWidget_6->tabText(0), QStringLiteral("Long"));
        QCOMPARE(panel->ui.swDsp->currentIndex(), 0);
        // The tab widget being on its first page is not enough: the stack around it must show the
        // page that contains it.
        QVERIFY(panel->ui.swDsp->currentWidget()->isAncestorOf(panel->ui.tabWidget_6));
        QCOMPARE(panel->ui.tabWidget->currentIndex(), 0);
        QCOMPARE(panel->ui.tabWidget->tabText(0), QStringLiteral("VOX"));
        QCOMPARE(panel->objectName(), QStringLiteral("Options"));
    }

    void visibilityAfterConstruction()
    {
        PanelUnderTest panel;
        // Filled from the control table while each row is checked, then compared with what is
        // really hidden, so a control hidden without a table entry is found too.
        QSet<QString> expectedHidden;
        for (const optionsform::ControlRow& row : m_rows) {
            const QString name = row.cells.value(QStringLiteral("name"));
            QWidget* w = member(*panel, name);
            QVERIFY2(w, qPrintable(name));
            const bool visible = row.cells.value(QStringLiteral("panel_visible")) == QLatin1String("1");
            // isHidden is used because the panel is never shown here. isVisible would be false for
            // every control, whereas isHidden tells only whether the widget itself was hidden.
            QVERIFY2(w->isHidden() == !visible, qPrintable(name));
            if (!visible)
                expectedHidden << name;
            if (row.has(QStringLiteral("caption"))) {
                // A hidden control must take its caption with it, or a lone label would be left on
                // the page. Rows without a caption entry skip this.
                QLabel* caption = optionsform::captionOf(w);
                QVERIFY2(caption, qPrintable(name));
                QVERIFY2(caption->isHidden() == !visible, qPrintable(name + " caption"));
                if (!visible)
                    expectedHidden << caption->objectName();
            }
        }
        // The antenna selectors' captions are label_30 to label_33.
        for (const char* label : { "label_30", "label_31", "label_32", "label_33" })
            QVERIFY2(expectedHidden.contains(QLatin1String(label)), label);

        // Nothing else is hidden, the pages that tab and stack widgets switch aside.
        QSet<QString> hidden;
        const QHash<QString, QObject*> members = optionsform::namedMembers(panel->ui);
        for (auto it = members.cbegin(); it != members.cend(); ++it) {
            auto* w = qobject_cast<QWidget*>(it.value());
            // Pages are children of a QStackedWidget, inside a QTabWidget as well, and all but the
            // current one are hidden as a matter of course. Leaving them out keeps the set to what
            // the panel hides by itself.
            if (w && w->isHidden() && !qobject_cast<QStackedWidget*>(w->parentWidget()))
                hidden << it.key();
        }
        QCOMPARE(hidden, expectedHidden);

        QVERIFY(!panel->ui.chbExtCtrlEnable->isChecked());
        QVERIFY(!panel->ui.gbExtCtrlRx->isEnabled());
        QVERIFY(!panel->ui.gbExtCtrlTx->isEnabled());
    }

    // ---- device menu -------------------------------------------------------------------------

    void menuCarriesTheDeviceMenu()
    {
        PanelUnderTest panel;
        QMenu* menu = panel->menu();
        QVERIFY(menu);
        // Without a parent the menu is not deleted along with the panel. Whoever takes it has to
        // delete it.
        QVERIFY(!menu->parent());
        QCOMPARE(menu->actions().size(), 1);
        auto* action = qobject_cast<QWidgetAction*>(menu->actions().first());
        QVERIFY(action);
        // The menu owns the action, and the action owns its widget, so deleting the menu frees all
        // three.
        QCOMPARE(action->parent(), static_cast<QObject*>(menu));
        DeviceMenuZavrin2* widget = panel.deviceMenu();
        QVERIFY(widget);
        QCOMPARE(action->defaultWidget(), static_cast<QWidget*>(widget));
        QCOMPARE(widget->address().toString(), panel->address());
        // The starting state of the four flags: the wide filter is on, and automatic choice, VHF
        // amplifier and external reference are off.
        QVERIFY(widget->lpf());
        QVERIFY(!widget->lpfAuto());
        QVERIFY(!widget->vhfLna());
        QVERIFY(!widget->pll());
    }

    // A panel whose boxes differ from the form's start hands the menu its own states.
    void menuStartsFromThePanel()
    {
        PanelUnderTest panel;
        QCOMPARE(panel.deviceMenu()->lpf(), panel->ui.chbLpf->isChecked());
        // The port is written out as the number the form starts with; only the address part is
        // taken from the panel's field.
        QCOMPARE(panel.deviceMenu()->address().toString(),
            QStringLiteral("%1:50001").arg(panel->ui.leSdrAddr->text()));
    }

    void flagsTrackTheMenu_data()
    {
        // The columns hold object names, which differ between the two sides: the panel's chbAuto
        // is chbLpfAuto in the menu, and its cbVhfLna is chbVhfLna.
        QTest::addColumn<QString>("panelBox");
        QTest::addColumn<QString>("menuBox");
        QTest::newRow("wide filter") << "chbLpf"
                                     << "chbLpf";
        QTest::newRow("auto") << "chbAuto"
                              << "chbLpfAuto";
        QTest::newRow("VHF LNA") << "cbVhfLna"
                                 << "chbVhfLna";
        QTest::newRow("external reference") << "chbPll"
                                            << "chbPll";
    }

    void flagsTrackTheMenu()
    {
        QFETCH(QString, panelBox);
        QFETCH(QString, menuBox);
        PanelUnderTest panel;
        auto* ours = qobject_cast<QCheckBox*>(member(*panel, panelBox));
        auto* theirs = panel.deviceMenu()->findChild<QCheckBox*>(menuBox);
        QVERIFY(ours && theirs);
        const bool start = ours->isChecked();
        QCOMPARE(theirs->isChecked(), start);
        // The spies count changes on both sides. One change from each side makes two toggles per
        // box; a higher count would mean that the boxes keep answering each other.
        QSignalSpy oursToggled(ours, &QCheckBox::toggled);
        QSignalSpy theirsToggled(theirs, &QCheckBox::toggled);
        ours->setChecked(!start);
        QCOMPARE(theirs->isChecked(), !start);
        theirs->setChecked(start); // as a click in the menu
        QCOMPARE(ours->isChecked(), start);
        QCOMPARE(oursToggled.count(), 2);
        QCOMPARE(theirsToggled.count(), 2);
        // The other three stay.
        for (const char* other : { "chbLpf", "chbAuto", "cbVhfLna", "chbPll" }) {
            // The others are compared with their starting state, in which chbLpf alone is checked,
            // so a crossed connection would be noticed.
            if (panelBox != QLatin1String(other))
                QCOMPARE(qobject_cast<QCheckBox*>(member(*panel, QLatin1String(other)))->isChecked(),
                    QLatin1String(other) == QLatin1String("chbLpf"));
        }
    }

    void menuButtonsClickThePanels()
    {
        PanelUnderTest panel;
        QSignalSpy search(panel->ui.pbSearch, &QPushButton::clicked);
        QSignalSpy info(panel->ui.pbZavrin2Info, &QPushButton::clicked);
        // The menu's signal is emitted directly here, while the search below goes through a real
        // click on the button. Each step also checks the other spy, which would catch the two
        // being swapped.
        emit panel.deviceMenu()->info();
        QCOMPARE(info.count(), 1);
        QCOMPARE(search.count(), 0);
        QTest::mouseClick(panel.deviceMenu()->pbDiscover, Qt::LeftButton);
        QCOMPARE(search.count(), 1);
        QCOMPARE(info.count(), 1);
    }

    void addressFollowsEachKeystroke()
    {
        PanelUnderTest panel;
        panel->show();
        // Key events and focus need a window that is really on the screen, so the test waits for
        // that before it types.
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        panel->ui.tabWidget->setCurrentIndex(0);
        DeviceMenuZavrin2* menu = panel.deviceMenu();
        QStringList seen;
        // This observer is connected after those the panel made in its constructor, and slots run
        // in the order of connection. By the time it runs, the menu must already show the new
        // text, so both addresses are noted at the same instant.
        connect(panel->ui.leSdrAddr, &QLineEdit::textChanged, this,
            [&] { seen << menu->address().toString() + QLatin1Char('|') + panel->address(); });
        panel->ui.leSdrAddr->setFocus();
        panel->ui.leSdrAddr->selectAll();
        QTest::keyClick(panel->ui.leSdrAddr, Qt::Key_Delete);
        QTest::keyClicks(panel->ui.leSdrAddr, QStringLiteral("198.18.0.7"));
        // The text typed has seven digits, and deleting the old text is a change as well. The
        // lower limit makes sure the loop below has something to compare without relying on how
        // the field's mask treats the dots.
        QVERIFY(seen.size() >= 5);
        for (const QString& s : qAsConst(seen)) {
            const QStringList both = s.split(QLatin1Char('|'));
            QCOMPARE(both[0], both[1]);
        }
        QCOMPARE(menu->address().toString(), QStringLiteral("198.18.0.7:50001"));
        // One step up takes the port from 50001 to 50002, which shows that the menu follows the
        // port box as well as the address field.
        QTest::keyClick(panel->ui.sbPort, Qt::Key_Up);
        QCOMPARE(menu->address().toString(), QStringLiteral("198.18.0.7:50002"));
        panel->ui.sbPort->setValue(50001);
        QCOMPARE(menu->address().toString(), QStringLiteral("198.18.0.7:50001"));
    }

    void sampleRateBothWays()
    {
        PanelUnderTest panel;
        DeviceMenuZavrin2* menu = panel.deviceMenu();
        // One spy for each side. Both counts are checked after every step, because a change handed
        // over must not come back as a second one.
        QSignalSpy menuChanged(menu, &DeviceMenuZavrin2::sampleRateChanged);
        QSignalSpy boxChanged(panel->ui.cbSampleRate, qOverload<int>(&QComboBox::currentIndexChanged));

        panel->ui.cbSampleRate->setCurrentIndex(2);
        // Index 2 stands for SampleRate156kHz on both sides: the item order of both boxes and the
        // values of the enumeration have to agree.
        QCOMPARE(menu->sampleRate(), SampleRate156kHz);
        QCOMPARE(menu->cbSampleRate->currentIndex(), 2);
        QCOMPARE(menuChanged.count(), 1);
        QCOMPARE(menuChanged.at(0).at(0).value<SampleRateId>(), SampleRate156kHz);
        QCOMPARE(boxChanged.count(), 1);

        panel->ui.cbSampleRate->setCurrentIndex(2); // the rate shown
        // Selecting the current item again emits nothing from the box, so nothing reaches the menu
        // either.
        QCOMPARE(menuChanged.count(), 1);
        QCOMPARE(boxChanged.count(), 1);

        menu->cbSampleRate->setCurrentIndex(1); // the user's choice in the menu
        QCOMPARE(panel->ui.cbSampleRate->currentIndex(), 1);
        QCOMPARE(menuChanged.count(), 2);
        QCOMPARE(boxChanged.count(), 2);
        QCOMPARE(boxChanged.at(1).at(0).toInt(), 1);
    }

    // ---- the wheel guard ---------------------------------------------------------------------

    void wheelOverTheRateIsSwallowed()
    {
        QScrollArea area;
        // Built by hand because the scroll area takes ownership of the panel and deletes it. A
        // PanelUnderTest would delete it a second time.
        auto* panel = new Options(nullptr);
        QPointer<QMenu> menu = panel->menu();
        area.setWidget(panel);
        area.resize(1000, 250);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QScrollBar* bar = area.verticalScrollBar();
        // The area is kept low so that the panel does not fit. Without a range to scroll, the
        // checks below would pass whatever the guard did.
        QVERIFY(bar->maximum() > 0);
        bar->setValue(0);
        const int scrolled = bar->value();
        // The wheel is sent to a position, not to a widget. Both centres must lie inside the
        // visible part, or the event would land on something else.
        for (QWidget* w :
            { static_cast<QWidget*>(panel->ui.cbSampleRate), static_cast<QWidget*>(panel->ui.pbSearch) })
            QVERIFY2(area.viewport()->rect().contains(w->mapTo(area.viewport(), w->rect().center())),
                qPrintable(w->objectName()));
        // Item 1 has a neighbour on either side, so a wheel turned up or down would change the
        // selection if it got through.
        panel->ui.cbSampleRate->setCurrentIndex(1);
        QSignalSpy changed(panel->ui.cbSampleRate, qOverload<int>(&QComboBox::currentIndexChanged));

        // A wheel over a control that ignores it scrolls the page: the guard is what stops it.
        turnWheel(panel->ui.pbSearch, -120);
        QVERIFY2(bar->value() != scrolled, "the page scrolls under an unguarded control");
        bar->setValue(scrolled);

        // Both directions and a repeated turn. After each one neither the selection nor the page
        // may have moved: the event is kept from the box and from the scroll area behind it.
        for (int delta : { -120, 120, -120, -120 }) {
            turnWheel(panel->ui.cbSampleRate, delta);
            QCOMPARE(panel->ui.cbSampleRate->currentIndex(), 1);
            QCOMPARE(bar->value(), scrolled);
        }
        QCOMPARE(changed.count(), 0);

        // The keyboard still chooses.
        panel->ui.cbSampleRate->setFocus();
        // One key press down goes from item 1 to item 2, and the menu has to follow as it does for
        // any other change.
        QTest::keyClick(panel->ui.cbSampleRate, Qt::Key_Down);
        QCOMPARE(panel->ui.cbSampleRate->currentIndex(), 2);
        QCOMPARE(deviceMenuOf(*panel)->sampleRate(), SampleRate156kHz);
        // A click opens the list as usual.
        QTest::mouseClick(panel->ui.cbSampleRate, Qt::LeftButton);
        // The list may open with a delay, so the check is repeated for up to two seconds before it
        // fails.
        QTRY_VERIFY_WITH_TIMEOUT(panel->ui.cbSampleRate->view()->isVisible(), 2000);
        panel->ui.cbSampleRate->hidePopup();
        // The menu has no parent and is not freed with the area, so it is deleted here, while the
        // panel still lives.
        delete menu.data();
    }

    void filterLetsOtherEventsThrough_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("type");
        // The first three rows use the guarded box with other events, the last two use a wheel on
        // other controls. Together they show that the filter looks at both the object and the
        // event type. Types are passed as int to suit the column.
        QTest::newRow("press on the rate") << "cbSampleRate" << int(QEvent::MouseButtonPress);
        QTest::newRow("key on the rate") << "cbSampleRate" << int(QEvent::KeyPress);
        QTest::newRow("focus on the rate") << "cbSampleRate" << int(QEvent::FocusIn);
        QTest::newRow("wheel on the port") << "sbPort" << int(QEvent::Wheel);
        QTest::newRow("wheel on the mode") << "cbDspMode" << int(QEvent::Wheel);
    }

    void filterLetsOtherEventsThrough()
    {
        QFETCH(QString, target);
        QFETCH(int, type);
        PanelUnderTest panel;
        // A bare QEvent with only its type set is enough, because the filter is called directly.
        // It also means that the filter cannot rely on wheel details for these calls.
        QEvent event(static_cast<QEvent::Type>(type));
        // An event starts out accepted. Clearing that first lets the check below tell whether the
        // filter touched it.
        event.ignore();
        QVERIFY(!panel->eventFilter(member(*panel, target), &event));
        QVERIFY(!event.isAccepted());

        // The counterpart: a wheel on the guarded box is both stopped and accepted. The return
        // value keeps it from the box, and acceptance keeps Qt from offering it to the parent
        // widgets.
        QEvent wheel(QEvent::Wheel);
        wheel.ignore();
        QVERIFY(panel->eventFilter(panel->ui.cbSampleRate, &wheel));
        QVERIFY(wheel.isAccepted());
    }

    // ---- checked connections -----------------------------------------------------------------

    void checkedConnectionsOfTheConstructor()
    {
        // The recorder has to exist before the panel, or the constructor's connections would be
        // made unseen.
        tq::CheckedCallRecorder recorder;
        PanelUnderTest panel;
        const QVector<tq::CheckedCall> calls
            = callsOf(recorder.calls(), QStringLiteral("Options::Options(QWidget *)"));
        struct Expected {
            const char* sender;
            const char* signal;
            const char* receiver;
            const char* method;
        };
        // In the order in which the constructor makes them, ten that lock, two that enable, twelve
        // for buttons and six for the VOX pairs. The order matters because slots run in the order
        // of connection.
        const Expected table[] = {
            { "chbEnableAddKey", "2toggled(bool)", "cbPortNameAdd", "1setDisabled(bool)" },
            { "chbEnableAddKey", "2toggled(bool)", "cbDashDotMode", "1setDisabled(bool)" },
            { "chbEnableSecondKey", "2toggled(bool)", "cbPortNameSecond", "1setDisabled(bool)" },
            { "chbEnableSecondKey", "2toggled(bool)", "cbPttLine", "1setDisabled(bool)" },
            { "chbEnableSecondKey", "2toggled(bool)", "cbKeyLine", "1setDisabled(bool)" },
            { "chbEnableAddKey_2", "2toggled(bool)", "cbPortNameAdd_2", "1setDisabled(bool)" },
            { "chbEnableAddKey_2", "2toggled(bool)", "cbDashDotMode_2", "1setDisabled(bool)" },
            { "chbEnableSecondKey_2", "2toggled(bool)", "cbPortNameSecond_2", "1setDisabled(bool)" },
            { "chbEnableSecondKey_2", "2toggled(bool)", "cbPttLine_2", "1setDisabled(bool)" },
            { "chbEnableSecondKey_2", "2toggled(bool)", "cbKeyLine_2", "1setDisabled(bool)" },
            { "chbExtCtrlEnable", "2toggled(bool)", "gbExtCtrlTx", "1setEnabled(bool)" },
            { "chbExtCtrlEnable", "2toggled(bool)", "gbExtCtrlRx", "1setEnabled(bool)" },
            { "pbDspRxAgcDefaultLong", "2clicked()", "Options", "1setDefaultRxAgc()" },
            { "pbDspRxAgcDefaultSlow", "2clicked()", "Options", "1setDefaultRxAgc()" },
            { "pbDspRxAgcDefaultMed", "2clicked()", "Options", "1setDefaultRxAgc()" },
            { "pbDspRxAgcDefaultFast", "2clicked()", "Options", "1setDefaultRxAgc()" },
            { "pbDefaultNR", "2clicked()", "Options", "1setDefaultNR()" },
            { "pbDefaultANF", "2clicked()", "Options", "1setDefaultANF()" },
            { "pbDefaultNB1", "2clicked()", "Options", "1setDefaultNB1()" },
            { "pbDefaultNB2", "2clicked()", "Options", "1setDefaultNB2()" },
            { "pbDefaultAPF", "2clicked()", "Options", "1setDefaultAPF()" },
            { "pbDefaultDSE", "2clicked()", "Options", "1setDefaultDSE()" },
            { "pbDefaultAPF_2", "2clicked()", "Options", "1setDefaultSsbAPF()" },
            { "pbDspRxFilterTaps39khz", "2clicked()", "Options", "1setDefaultFilter39kHz()" },
            { "sbVoxThresholdMic1", "2valueChanged(double)", "Options", "1changedVoxMic1(double)" },
            { "sbVoxThresholdMic2", "2valueChanged(double)", "Options", "1changedVoxMic2(double)" },
            { "sbVoxThresholdMicPC", "2valueChanged(double)", "Options", "1changedVoxMicPC(double)" },
            { "hsVoxThresholdMic1", "2valueChanged(int)", "Options", "1changedVoxMic1(int)" },
            { "hsVoxThresholdMic2", "2valueChanged(int)", "Options", "1changedVoxMic2(int)" },
            { "hsVoxThresholdMicPC", "2valueChanged(int)", "Options", "1changedVoxMicPC(int)" },
        };
        QCOMPARE(calls.size(), 30);
        // Matching the sender alone would not do, as several rows share one; both ends, both
        // signatures and the order are compared.
        for (int i = 0; i < 30; ++i) {
            const tq::CheckedCall& c = calls[i];
            QCOMPARE(c.kind, tq::CheckedCall::Connect);
            QVERIFY(c.made);
            QVERIFY2(c.file.endsWith(QLatin1String(kOptionsFile)), qPrintable(c.file));
            QCOMPARE(c.sender, QLatin1String(table[i].sender));
            QCOMPARE(c.signal, QByteArray(table[i].signal));
            QCOMPARE(c.receiver, QLatin1String(table[i].receiver));
            QCOMPARE(c.method, QByteArray(table[i].method));
        }
        QCOMPARE(recorder.calls().size(), 30); // and nothing else of the panel is checked
    }

    void missingTwinConnectionIsFatal_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QString>("function");
        // One box and one slider, so that the double and the int form of the slot are each reached
        // once. The macros give the strings with the leading digit that disconnect expects.
        QTest::newRow("Mic 1 box") << "sbVoxThresholdMic1" << QByteArray(SIGNAL(valueChanged(double)))
                                   << QByteArray(SLOT(changedVoxMic1(double)))
                                   << "void Options::changedVoxMic1(double)";
        QTest::newRow("PC slider") << "hsVoxThresholdMicPC" << QByteArray(SIGNAL(valueChanged(int)))
                                   << QByteArray(SLOT(changedVoxMicPC(int)))
                                   << "void Options::changedVoxMicPC(int)";
    }

    // A twin slot reached while its own connection is missing stops the process.
    void missingTwinConnectionIsFatal()
    {
        QFETCH(QString, sender);
        QFETCH(QByteArray, signal);
        QFETCH(QByteArray, slot);
        QFETCH(QString, function);
        PanelUnderTest panel;
        QObject* from = member(*panel, sender);
        // Strips the SLOT digit and the parameter list, since invokeMethod takes the bare name:
        // "1changedVoxMic1(double)" has its parenthesis at index 15, and the 14 characters from
        // index 1 are "changedVoxMic1".
        const QByteArray slotName = slot.mid(1, slot.indexOf('(') - 1);
        const bool isInt = signal.contains("(int)");
        // Runs in a child process, because the failure ends the process it happens in. The
        // disconnect is done there too, so this process's panel keeps its connection for the
        // second run.
        const zvtest::DeathResult death = zvtest::runInChild([&] {
            QObject::disconnect(from, signal.constData(), panel.get(), slot.constData());
            // The bare name fits two overloads; the type of the argument chooses the one under
            // test.
            if (isInt)
                QMetaObject::invokeMethod(panel.get(), slotName.constData(), Q_ARG(int, -20));
            else
                QMetaObject::invokeMethod(panel.get(), slotName.constData(), Q_ARG(double, -20.0));
        });
        QVERIFY2(death.died, qPrintable(death.stderrText));
        // The slot begins by taking its own connection down, checked. With the connection already
        // gone that step fails, and the message has to name the slot and the source file.
        QVERIFY2(death.stderrText.contains(QLatin1String("CHECKED_DISCONNECT failed")),
            qPrintable(death.stderrText));
        QVERIFY2(
            withoutBlanks(death.stderrText).contains(withoutBlanks(function)), qPrintable(death.stderrText));
        QVERIFY2(death.stderrText.contains(QLatin1String(kOptionsFile)), qPrintable(death.stderrText));

        // With the connection in place the same call lives.
        const zvtest::DeathResult life = zvtest::runInChild([&] {
            if (isInt)
                QMetaObject::invokeMethod(panel.get(), slotName.constData(), Q_ARG(int, -20));
            else
                QMetaObject::invokeMethod(panel.get(), slotName.constData(), Q_ARG(double, -20.0));
        });
        // A child that never finishes counts as a failure too; without the hung flag it could pass
        // for one that survived.
        QVERIFY2(!life.died && !life.hung, qPrintable(life.stderrText));
    }

    // ---- enable boxes ------------------------------------------------------------------------

    void enableBoxesLockTheirInputs_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("locked");
        // One row for each enable box, with the inputs it locks. The first entry of each list is
        // the port box, and the secondary boxes lock two line selectors as well.
        QTest::newRow("RX 1 additional")
            << "chbEnableAddKey" << QStringList { "cbPortNameAdd", "cbDashDotMode" };
        QTest::newRow("RX 1 secondary")
            << "chbEnableSecondKey" << QStringList { "cbPortNameSecond", "cbPttLine", "cbKeyLine" };
        QTest::newRow("RX2 additional")
            << "chbEnableAddKey_2" << QStringList { "cbPortNameAdd_2", "cbDashDotMode_2" };
        QTest::newRow("RX2 secondary")
            << "chbEnableSecondKey_2" << QStringList { "cbPortNameSecond_2", "cbPttLine_2", "cbKeyLine_2" };
    }

    void enableBoxesLockTheirInputs()
    {
        QFETCH(QString, box);
        QFETCH(QStringList, locked);
        PanelUnderTest panel;
        // Every named widget is recorded, not just the expected ones, so a box that also locked
        // something in the other receiver's group would fail the test.
        const QMap<QString, bool> before = enabledSnapshot(panel->ui);
        qobject_cast<QCheckBox*>(member(*panel, box))->setChecked(true);
        const QMap<QString, bool> after = enabledSnapshot(panel->ui);
        QStringList changed;
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (before.value(it.key()) != it.value())
                changed << it.key();
        }
        // The changed names come out of a sorted map, so the expected list is sorted before the
        // two are compared.
        std::sort(locked.begin(), locked.end());
        QCOMPARE(changed, locked);
        // Checking the box disables its inputs. This direction is tested separately, because the
        // list of changes alone would also fit the opposite one.
        for (const QString& name : locked)
            QVERIFY(!after.value(name));
        qobject_cast<QCheckBox*>(member(*panel, box))->setChecked(false);
        // Unchecking must restore the whole form, not only the locked inputs.
        QCOMPARE(enabledSnapshot(panel->ui), before);
    }

    void extCtrlGridsFollowEnable()
    {
        PanelUnderTest panel;
        const QMap<QString, bool> before = enabledSnapshot(panel->ui);
        panel->ui.chbExtCtrlEnable->setChecked(true);
        QVERIFY(panel->ui.gbExtCtrlRx->isEnabled());
        QVERIFY(panel->ui.gbExtCtrlTx->isEnabled());
        // One box from each grid. They are enabled through their group box, as isEnabled takes the
        // parents into account.
        QVERIFY(panel->ui.chbExtCtrlRx160_1->isEnabled());
        QVERIFY(panel->ui.chbExtCtrlTxGen_7->isEnabled());
        panel->ui.chbExtCtrlEnable->setChecked(false);
        QVERIFY(!panel->ui.gbExtCtrlRx->isEnabled());
        QVERIFY(!panel->ui.gbExtCtrlTx->isEnabled());
        QCOMPARE(enabledSnapshot(panel->ui), before);
    }

    // ---- lifetime of the device menu ---------------------------------------------------------

    void menuOutlivesThePanel()
    {
        // Built by hand because this test deletes the panel first and then works with the menu;
        // PanelUnderTest would hold on to the panel until the end.
        auto* panel = new Options(nullptr);
        QPointer<QMenu> menu = panel->menu();
        // Guarded pointers, so that survival after the panel's end and removal with the menu can
        // both be seen without touching freed memory.
        QPointer<QWidgetAction> action = qobject_cast<QWidgetAction*>(menu->actions().first());
        QPointer<DeviceMenuZavrin2> widget = deviceMenuOf(*panel);
        delete panel;
        QVERIFY(menu && action && widget);

        QSignalSpy changed(widget.data(), &DeviceMenuZavrin2::sampleRateChanged);
        widget->cbSampleRate->setCurrentIndex(3); // would write into the destroyed rate box
        QCOMPARE(changed.count(), 1);
        // These two would reach the panel's filter box and info button. Nothing is compared: the
        // point is that the calls return although the panel is gone.
        widget->chbLpf->setChecked(!widget->chbLpf->isChecked());
        emit widget->info();

        delete menu.data();
        // Deleting the menu alone has to free the action and the widget, since no one else owns
        // them.
        QVERIFY(!action);
        QVERIFY(!widget);
    }

    void panelOutlivesTheMenu()
    {
        PanelUnderTest panel;
        QPointer<QMenu> menu = panel->menu();
        QPointer<DeviceMenuZavrin2> widget = panel.deviceMenu();
        // The menu goes first here, the reverse of what PanelUnderTest does; its destructor then
        // finds a null pointer and deletes only the panel.
        delete menu.data();
        QVERIFY(!widget);
        // The panel has to report the loss as null, so that callers and its own slots can tell
        // that the menu is gone.
        QVERIFY(!panel->menu());
        QSignalSpy boxChanged(panel->ui.cbSampleRate, qOverload<int>(&QComboBox::currentIndexChanged));
        panel->ui.cbSampleRate->setCurrentIndex(3); // would call the freed menu widget
        QCOMPARE(boxChanged.count(), 1);
        // From here on, each call changes something the menu normally mirrors: a flag, the
        // address, the port, the transceiver and the texts. None may touch the deleted widget, and
        // the panel's own values must still be updated.
        panel->ui.chbLpf->setChecked(false);
        panel->ui.leSdrAddr->setText(QStringLiteral("198.18.0.4"));
        panel->ui.sbPort->setValue(50003);
        TransceiverZavrin2 trx;
        trx.serial = QStringLiteral("TQD0600");
        trx.address = QHostAddress(QStringLiteral("198.18.0.5"));
        trx.port = 50005;
        panel->setCurrent(trx);
        panel->set4k(true);
        QCOMPARE(panel->address(), QStringLiteral("198.18.0.5:50005"));
    }

    // ---- slots ---------------------------------------------------------------------------------

    void addressJoinsFieldAndPort()
    {
        PanelUnderTest panel;
        panel->ui.leSdrAddr->setText(QStringLiteral("10.0.0.7"));
        panel->ui.sbPort->setValue(50001);
        QCOMPARE(panel->address(), QStringLiteral("10.0.0.7:50001"));
    }

    void setCurrentTakesTheTransceiver()
    {
        PanelUnderTest panel;
        panel->ui.leSdrAddr->setText(QStringLiteral("10.0.0.7"));
        DeviceMenuZavrin2* menu = panel.deviceMenu();
        // The first transceiver has the port already shown, so the port box stays silent. The menu
        // must get the new address all the same, and not only as an effect of a port change.
        QSignalSpy port(panel->ui.sbPort, qOverload<int>(&QSpinBox::valueChanged));
        TransceiverZavrin2 trx;
        trx.model = QStringLiteral("Zavrin2DX");
        trx.serial = QStringLiteral("TQD06002101234");
        trx.address = QHostAddress(QStringLiteral("10.0.0.9"));
        trx.port = 50001;
        panel->setCurrent(trx);
        QCOMPARE(port.count(), 0);
        QCOMPARE(panel->ui.leSdrAddr->text(), QStringLiteral("10.0.0.9"));
        QCOMPARE(menu->serial().toString(), trx.serial);
        QCOMPARE(menu->address().toString(), QStringLiteral("10.0.0.9:50001"));

        trx.port = 50011;
        panel->setCurrent(trx);
        // The second differs in the port alone, which gives one change of the box and the new port
        // in the menu.
        QCOMPARE(port.count(), 1);
        QCOMPARE(menu->address().toString(), QStringLiteral("10.0.0.9:50011"));

        // Through the meta-object, as a queued or string call would reach it.
        trx.address = QHostAddress(QStringLiteral("10.0.0.8"));
        // This passes the transceiver by its registered type name, which initTestCase has set up.
        QVERIFY(QMetaObject::invokeMethod(panel.get(), "setCurrent", Q_ARG(TransceiverZavrin2, trx)));
        QCOMPARE(menu->address().toString(), QStringLiteral("10.0.0.8:50011"));

        // A transceiver without an IPv4 address leaves the strip as it is, with a warning.
        zvtest::MessageCapture messages;
        trx.address = QHostAddress(QStringLiteral("fe80::1"));
        panel->setCurrent(trx);
        QCOMPARE(panel->address(), QStringLiteral("10.0.0.8:50011"));
        // Exactly one warning, and it has to name the slot. The address and port both keep the
        // values of the last usable transceiver.
        QCOMPARE(messages.warnings().size(), 1);
        QVERIFY(
            messages.containsIgnoringBlanks(QStringLiteral("void Options::setCurrent(TransceiverZavrin2)")));
    }

    void atuStatusShowsTheWord()
    {
        PanelUnderTest panel;
        panel->setAtuStatus(5);
        // The check mark follows the lowest bit: 5 is 101 in binary and checks the box, 6 is 110
        // and clears it. The caption shows the whole word.
        QVERIFY(panel->ui.chbAtuIndicator->isChecked());
        QCOMPARE(panel->ui.chbAtuIndicator->text(), QStringLiteral("5"));
        panel->setAtuStatus(6);
        QVERIFY(!panel->ui.chbAtuIndicator->isChecked());
        QCOMPARE(panel->ui.chbAtuIndicator->text(), QStringLiteral("6"));
        panel->setAtuStatus(4294967295u);
        QVERIFY(panel->ui.chbAtuIndicator->isChecked());
        // The largest 32-bit value, which would read -1 if the word were treated as signed on its
        // way to the caption.
        QCOMPARE(panel->ui.chbAtuIndicator->text(), QStringLiteral("4294967295"));
    }

    void set4kKeepsEverything()
    {
        PanelUnderTest panel;
        QComboBox* const combos[] = { panel->ui.cbSampleRate, panel->ui.cbDspMode, panel->ui.cbPortNameAdd,
            panel->ui.cbDashDotMode, panel->ui.cbPortNameSecond, panel->ui.cbPttLine, panel->ui.cbKeyLine,
            panel->ui.cbPortNameAdd_2, panel->ui.cbDashDotMode_2, panel->ui.cbPortNameSecond_2,
            panel->ui.cbPttLine_2, panel->ui.cbKeyLine_2 };
        // Every combo box gets its last item selected and a mark in its first item's data. A box
        // that was cleared and refilled would lose both, even if its texts came back the same.
        for (QComboBox* c : combos) {
            if (c->count() == 0)
                c->addItems({ QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0") });
            c->setItemData(0, QStringLiteral("data of ") + c->objectName(), Qt::UserRole);
            c->setCurrentIndex(c->count() - 1);
        }
        panel->ui.tabWidget->setCurrentIndex(3);
        panel->ui.cbSampleRate->setCurrentIndex(2);
        // Collects texts, user data, index and count of all the boxes and the tab titles in one
        // list, so that a single comparison covers everything set4k could disturb.
        const auto state = [&] {
            QVariantList s;
            for (QComboBox* c : combos) {
                for (int i = 0; i < c->count(); ++i)
                    s << c->itemText(i) << c->itemData(i, Qt::UserRole) << c->itemData(i, Qt::DisplayRole);
                s << c->currentIndex() << c->count();
            }
            for (int i = 0; i < panel->ui.tabWidget->count(); ++i)
                s << panel->ui.tabWidget->tabText(i);
            s << panel->ui.tabWidget->currentIndex();
            return s;
        };
        const QVariantList before = state();
        QList<QSharedPointer<QSignalSpy>> rewritten;
        // Attached after the preparations, so that only what set4k writes is counted. A QSignalSpy
        // cannot be copied, hence the shared pointers in the list.
        for (QComboBox* c : combos)
            rewritten << QSharedPointer<QSignalSpy>::create(c->model(), &QAbstractItemModel::dataChanged);
        DeviceMenuZavrin2* menu = panel.deviceMenu();
        QSignalSpy menuRewritten(menu->cbSampleRate->model(), &QAbstractItemModel::dataChanged);
        QSignalSpy indexChanged(panel->ui.cbSampleRate, qOverload<int>(&QComboBox::currentIndexChanged));
        QSignalSpy tabChanged(panel->ui.tabWidget, &QTabWidget::currentChanged);

        panel->set4k(false);
        QCOMPARE(state(), before);
        // The texts have to be written even though they come out the same: two data changes per
        // item, so eight for a box with four items.
        for (int i = 0; i < rewritten.size(); ++i)
            QCOMPARE(rewritten[i]->count(), 2 * combos[i]->count());
        // The rate box in the menu is rewritten in the same way, and it keeps its selection as
        // well.
        QCOMPARE(menuRewritten.count(), 2 * menu->cbSampleRate->count());
        QCOMPARE(menu->cbSampleRate->currentIndex(), 2);
        QCOMPARE(indexChanged.count(), 0);
        QCOMPARE(tabChanged.count(), 0);
    }

    void retranslateSetsTheExpertMessage()
    {
        PanelUnderTest panel;
        // A text that neither call would produce, so that the comparison shows it was really
        // replaced.
        panel->ui.pLabelExpertMessage->setText(QStringLiteral("x"));
        panel->retranslate();
        QCOMPARE(panel->ui.pLabelExpertMessage->text(),
            QStringLiteral("Push WRITE button after changing coefficients."));

        class Marking : public QTranslator
        {
        public:
            // A QTranslator with no file loaded reports itself as empty; this override makes Qt
            // take it as one that has content.
            bool isEmpty() const override { return false; }
            QString translate(const char* context, const char* source, const char*, int) const override
            {
                // Only texts of the panel's own context are marked. The null string for any other
                // context means no translation, and Qt then goes on to the source text.
                return QLatin1String(context) == QLatin1String("Options")
                    ? optionsform::wrapped(QString::fromUtf8(source))
                    : QString();
            }
        } marking;
        QCoreApplication::installTranslator(&marking);
        panel->retranslate();
        // Taken out before the comparison, because a failing comparison leaves the test at once.
        QCoreApplication::removeTranslator(&marking);
        QCOMPARE(panel->ui.pLabelExpertMessage->text(),
            optionsform::wrapped(QStringLiteral("Push WRITE button after changing coefficients.")));
    }

    // ---- presets -------------------------------------------------------------------------------

    void presets_data()
    {
        // Values stand in the order of the controls, whole numbers and reals mixed. They are
        // compared as doubles, so the type written here need not match the kind of spin box.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("controls");
        QTest::addColumn<QVariantList>("values");
        QTest::newRow("AGC Long") << "pbDspRxAgcDefaultLong"
                                  << QStringList { "sbDspRxAgcAttackLong", "sbDspRxAgcDecayLong",
                                         "sbDspRxAgcHangTimeLong" }
                                  << QVariantList { 2.5, 800.0, 800 };
        QTest::newRow("AGC Slow") << "pbDspRxAgcDefaultSlow"
                                  << QStringList { "sbDspRxAgcAttackSlow", "sbDspRxAgcDecaySlow",
                                         "sbDspRxAgcHangTimeSlow" }
                                  << QVariantList { 2.0, 500.0, 500 };
        QTest::newRow("AGC Med") << "pbDspRxAgcDefaultMed"
                                 << QStringList { "sbDspRxAgcAttackMed", "sbDspRxAgcDecayMed",
                                        "sbDspRxAgcHangTimeMed" }
                                 << QVariantList { 1.7, 250.0, 250 };
        QTest::newRow("AGC Fast") << "pbDspRxAgcDefaultFast"
                                  << QStringList { "sbDspRxAgcAttackFast", "sbDspRxAgcDecayFast",
                                         "sbDspRxAgcHangTimeFast" }
                                  << QVariantList { 1.2, 100.0, 100 };
        QTest::newRow("NR") << "pbDefaultNR"
                            << QStringList { "sbDspRxNrTaps", "sbDspRxNrDelay", "sbDspRxNrGain",
                                   "sbDspRxNrLeak" }
                            << QVariantList { 98, 20, 0.0001, 0.00002 };
        QTest::newRow("ANF") << "pbDefaultANF"
                             << QStringList { "sbDspRxAnfTaps", "sbDspRxAnfDelay", "sbDspRxAnfGain",
                                    "sbDspRxAnfLeak" }
                             << QVariantList { 65, 64, 0.0007, 0.00001 };
        QTest::newRow("CW APF") << "pbDefaultAPF" << QStringList { "sbDspApfSupression", "sbDspApfQuality" }
                                << QVariantList { 30, 5 };
        QTest::newRow("SSB APF") << "pbDefaultAPF_2"
                                 << QStringList { "sbDspSsbApfSupression", "sbDspSsbApfQuality",
                                        "sbDspSsbApfFreq" }
                                 << QVariantList { 20, 0.8, 550 };
        QTest::newRow("NB1") << "pbDefaultNB1" << QStringList { "sbDspRxNb1Threshold" }
                             << QVariantList { 2.65 };
        QTest::newRow("NB2") << "pbDefaultNB2" << QStringList { "sbDspRxNb2Threshold" }
                             << QVariantList { 2.48 };
        QTest::newRow("DSE") << "pbDefaultDSE" << QStringList { "sbDspDseQuality" } << QVariantList { 140 };
        QTest::newRow("filter taps") << "pbDspRxFilterTaps39khz"
                                     << QStringList { "sbDsp39kHzFilterTapsSSB", "sbDsp39kHzFilterTapsAM",
                                            "sbDsp39kHzFilterTapsCW", "sbDsp39kHzFilterTapsDIG" }
                                     << QVariantList { 1537, 1537, 1537, 1537 };
    }

    // Each button loads its values, in the listed order, into a form whose values all differ
    // from them, and changes nothing else.
    void presets()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, controls);
        QFETCH(QVariantList, values);
        PanelUnderTest panel;
        // Move every spin box of the DSP page off its preset: the other AGC tabs too.
        for (QAbstractSpinBox* spin : panel->ui.tabWidget->widget(1)->findChildren<QAbstractSpinBox*>()) {
            // One above the minimum for whole numbers, one step above it for reals. This relies on
            // no preset having that value; a preset that did would be missing from the changes
            // expected below.
            if (auto* s = qobject_cast<QSpinBox*>(spin))
                s->setValue(s->minimum() + 1);
            else if (auto* d = qobject_cast<QDoubleSpinBox*>(spin))
                d->setValue(d->minimum() + d->singleStep());
        }
        // Filled by observers on the listed controls. Each captures its name by copy, since the
        // loop variable is gone by the time the signals arrive.
        QStringList order;
        for (const QString& name : controls) {
            QWidget* w = member(*panel, name);
            if (auto* s = qobject_cast<QSpinBox*>(w))
                connect(s, qOverload<int>(&QSpinBox::valueChanged), this, [&order, name] { order << name; });
            else if (auto* d = qobject_cast<QDoubleSpinBox*>(w))
                connect(d, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                    [&order, name] { order << name; });
        }
        // Taken after the spin boxes were moved, so the difference holds only what the click did.
        const QMap<QString, QVariant> before = valueSnapshot(panel->ui);
        qobject_cast<QPushButton*>(member(*panel, button))->click();
        const QMap<QString, QVariant> after = valueSnapshot(panel->ui);
        QStringList expectedChanged = controls;
        std::sort(expectedChanged.begin(), expectedChanged.end());
        // Sorted for this comparison alone; the list of controls itself keeps its order for the
        // check of the sequence further down.
        QCOMPARE(changedNames(before, after), expectedChanged);
        for (int i = 0; i < controls.size(); ++i)
            QCOMPARE(after.value(controls[i]).toDouble(), values[i].toDouble());
        // Equal lists also mean that each control changed exactly once, without an intermediate
        // value.
        QCOMPARE(order, controls);

        // Invoked without a sender, the AGC slot changes nothing.
        QVERIFY(QMetaObject::invokeMethod(panel.get(), "setDefaultRxAgc"));
        QCOMPARE(valueSnapshot(panel->ui), after);
    }

    // ---- VOX twins -----------------------------------------------------------------------------

    void voxTwins_data()
    {
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<QString>("sliderName");
        QTest::addColumn<double>("startBox"); // set on the box; the slider follows
        // Chooses the control that moves to the value in the next column: the slider when true,
        // the box when false.
        QTest::addColumn<bool>("moveSlider");
        QTest::addColumn<double>("to");
        QTest::addColumn<double>("endBox");
        QTest::addColumn<int>("endSlider");
        const QStringList pairs[] = { { "sbVoxThresholdMic1", "hsVoxThresholdMic1", "Mic 1" },
            { "sbVoxThresholdMic2", "hsVoxThresholdMic2", "Mic 2" },
            { "sbVoxThresholdMicPC", "hsVoxThresholdMicPC", "Mic PC" } };
        for (const QStringList& p : pairs) {
            const auto row = [&](const char* what) -> QTestData& {
                return QTest::newRow(qPrintable(p[2] + QLatin1String(what))) << p[0] << p[1];
            };
            // The slider follows the box's whole part, taken towards zero, and a slider that moves
            // sets the box to its own whole value. From -31.0 to -30.9 the whole part goes from
            // -31 to -30, so the slider moves and the box ends at -30.0. From -30.0 to -30.1 it
            // stays -30, the slider does not move, and the box keeps -30.1.
            row(": slider to -42") << -30.0 << true << -42.0 << -42.0 << -42;
            row(": box up to -30.9") << -31.0 << false << -30.9 << -30.0 << -30;
            row(": box down to -30.1") << -30.0 << false << -30.1 << -30.1 << -30;
            row(": box to the maximum") << -30.0 << false << -5.0 << -5.0 << -5;
            row(": box to the minimum") << -30.0 << false << -70.0 << -70.0 << -70;
        }
    }

    void voxTwins()
    {
        QFETCH(QString, boxName);
        QFETCH(QString, sliderName);
        QFETCH(double, startBox);
        QFETCH(bool, moveSlider);
        QFETCH(double, to);
        QFETCH(double, endBox);
        QFETCH(int, endSlider);
        PanelUnderTest panel;
        auto* box = qobject_cast<QDoubleSpinBox*>(member(*panel, boxName));
        auto* slider = qobject_cast<QSlider*>(member(*panel, sliderName));
        box->setValue(startBox);
        // The start values are whole numbers, so both controls begin in agreement and the cast to
        // int loses nothing.
        QCOMPARE(slider->value(), int(startBox));
        QCOMPARE(box->value(), startBox);

        // Created after the start value is set, so that only the calls caused by the move under
        // test are counted.
        tq::CheckedCallRecorder recorder;
        if (moveSlider)
            slider->setValue(int(to));
        else
            box->setValue(to);
        QCOMPARE(box->value(), endBox);
        QCOMPARE(slider->value(), endSlider);

        // Each slot call takes its own connection down and puts it back, checked; a twin that
        // answers does so inside, so the calls nest.
        const QVector<tq::CheckedCall> calls = recorder.calls();
        // A slot makes two checked calls, one down and one up. When the other control moves too,
        // its slot adds two more. So -31.0 to -30.9 gives four, while -30.0 to -30.1 gives two
        // because the slider stays.
        QCOMPARE(calls.size(), moveSlider || int(to) != int(startBox) ? 4 : 2);
        // Used as a stack of connections that are down at the moment.
        QVector<tq::CheckedCall> open;
        for (const tq::CheckedCall& c : calls) {
            QVERIFY(c.made);
            QVERIFY(c.file.endsWith(QLatin1String(kOptionsFile)));
            QVERIFY(c.sender == boxName || c.sender == sliderName);
            QVERIFY2(withoutBlanks(c.function).startsWith(QLatin1String("voidOptions::changedVoxMic")),
                qPrintable(c.function));
            if (c.kind == tq::CheckedCall::Disconnect) {
                open << c;
                continue;
            }
            QVERIFY(!open.isEmpty());
            // The last one taken down must be the first one restored, with the same function,
            // sender, signal and slot; any other pairing would leave a twin connected wrongly.
            const tq::CheckedCall down = open.takeLast();
            QCOMPARE(c.function, down.function);
            QCOMPARE(c.sender, down.sender);
            QCOMPARE(c.signal, down.signal);
            QCOMPARE(c.method, down.method);
        }
        // Anything left here would be a connection that was never put back, and the pair would
        // then work in one direction only.
        QVERIFY(open.isEmpty());
        // The first slot is the one of the control that moved.
        QCOMPARE(calls.first().sender, moveSlider ? sliderName : boxName);

        // The pair still works both ways.
        slider->setValue(-20);
        QCOMPARE(box->value(), -20.0);
        box->setValue(-25.0);
        QCOMPARE(slider->value(), -25);
    }

    // The reconnected twin is the box's last receiver from then on.
    void reconnectedTwinComesLast()
    {
        PanelUnderTest panel;
        QDoubleSpinBox* box = panel->ui.sbVoxThresholdMic1;
        QSlider* slider = panel->ui.hsVoxThresholdMic1;
        QList<int> sliderSeen;
        // Connected after the constructor's own connections, so at first it runs after the twin
        // slot. It notes where the slider stands at the moment the box reports its change.
        connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [&] { sliderSeen << slider->value(); });
        box->setValue(-35.0); // the twin, connected first, has moved the slider already
        // The first value seen is already the new one. During this change the twin slot removed
        // and renewed its connection, which moved it behind the observer.
        QCOMPARE(sliderSeen.first(), -35);
        sliderSeen.clear();
        box->setValue(-36.0); // now the twin comes after the observer
        // The observer now runs first and still sees the slider at -35; only afterwards does the
        // twin take it to -36. Code that listens to a threshold box must therefore not count on
        // the slider being up to date.
        QCOMPARE(sliderSeen.first(), -35);
        QCOMPARE(slider->value(), -36);
    }

private:
    // Filled once by initTestCase and read when the hidden controls are checked.
    QVector<optionsform::ControlRow> m_rows;
};

// Provides the main function and a QApplication, without which no widget can be created.
QTEST_MAIN(TestOptionsPanel)
#include "test_options_panel.moc"
