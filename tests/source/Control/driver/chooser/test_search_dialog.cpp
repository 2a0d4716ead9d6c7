// The chooser of found transceivers: rows, their texts, choosing and closing.
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include "Control/driver/SdrSearcher.h"
#include "Control/driver/SearchDialog.h"
#include "Control/driver/SearchDialogItem.h"
#include "Control/driver/StringColor.h"
#include "support/ModalAnswerer.h"

namespace
{
// The model is the same for each record; the serial is what useRow() tells them apart by, so it
// has to be unique within a list.
TransceiverZavrin2 record(const char* serial, const char* address, quint16 port, bool statusClear = true)
{
    TransceiverZavrin2 r;
    r.statusClear = statusClear;
    r.model = QStringLiteral("Zavrin2DX");
    r.serial = QString::fromLatin1(serial);
    r.address = QHostAddress(QString::fromLatin1(address));
    r.port = port;
    return r;
}

// In the order found. The second differs in statusClear and the third has a short serial, so a
// mixed-up or altered record is noticed when whole records are compared.
const QList<TransceiverZavrin2> kThree { record("TQD06002100001", "198.18.0.7", 50001),
    record("TQD06002100002", "198.18.0.8", 50003, false), record("1234", "198.18.0.9", 50005) };

// Rows from top to bottom as the layout holds them.
QList<SearchDialogItem*> shownRows(SearchDialog& d)
{
    QList<SearchDialogItem*> rows;
    for (int i = 0; i < d.rxLayout->count(); ++i) {
        // The spacer item has no widget, so the cast yields null and it is passed over.
        if (auto* row = qobject_cast<SearchDialogItem*>(d.rxLayout->itemAt(i)->widget()))
            rows << row;
    }
    return rows;
}

// The chooser's title.
const QString kChooser = QStringLiteral("Orvex2");

// Builds the action that the answerer runs on the open dialog: it presses the button of the row
// with this serial and returns true, or false when there is no such row.
zvtest::ModalAnswerer::Answer useRow(const QString& serial)
{
    // The serial is captured by value because the lambda runs after this function has returned.
    return [serial](QWidget* modal) {
        const auto rows = modal->findChildren<SearchDialogItem*>();
        for (SearchDialogItem* row : rows) {
            if (row->record().serial == serial) {
                row->pushButton->click();
                return true;
            }
        }
        return false;
    };
}
} // namespace

class TestSearchDialog : public QObject
{
    Q_OBJECT
private slots:
    void form()
    {
        SearchDialog d;
        QCOMPARE(d.objectName(), QStringLiteral("SearchDialog"));
        QCOMPARE(d.windowTitle(), QStringLiteral("Orvex2"));
        QCOMPARE(d.windowType(), Qt::Drawer);
        QCOMPARE(d.label->text(), QStringLiteral("Found Zavrin2DX transceivers"));
        QCOMPARE(d.label->font().pointSize(), 13);
        QVERIFY(d.scrollArea->widgetResizable());
        // Before any list is given the layout holds one item, the spacer that later keeps the rows
        // at the top.
        QCOMPARE(d.rxLayout->count(), 1);
        QVERIFY(d.rxLayout->itemAt(0)->spacerItem() != nullptr);
        // Looked up by name, as queued connections do for their arguments; an unregistered type
        // would come back as UnknownType.
        QVERIFY(QMetaType::type("TransceiverZavrin2") != QMetaType::UnknownType);
    }

    // Lists each class's own methods as moc numbers them: signals first, then slots, each in order
    // of declaration. Moving or adding one in a header changes the list.
    void metaObjectOrder_data()
    {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QStringList>("methods");
        QTest::newRow("dialog") << "SearchDialog"
                                << QStringList { "transceiver(TransceiverZavrin2)",
                                       "chooseTransceiver(TransceiverZavrin2)" };
        QTest::newRow("row") << "SearchDialogItem"
                             << QStringList { "transceiver(TransceiverZavrin2)", "use()" };
        QTest::newRow("searcher") << "SdrSearcher"
                                  << QStringList { "sendBroadcastPacket(ushort)",
                                         "receiveBroadcastPacket()" };
    }

    void metaObjectOrder()
    {
        QFETCH(QString, className);
        QFETCH(QStringList, methods);
        // A name that matches neither of the first two falls through to SdrSearcher; the
        // className() comparison below catches a misspelt row.
        const QMetaObject* meta = className == QLatin1String("SearchDialog") ? &SearchDialog::staticMetaObject
            : className == QLatin1String("SearchDialogItem") ? &SearchDialogItem::staticMetaObject
                                                             : &SdrSearcher::staticMetaObject;
        QCOMPARE(QString::fromLatin1(meta->className()), className);
        QStringList found;
        // Starting at methodOffset() leaves out what is inherited from QObject, QWidget and
        // QDialog.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
            found << QString::fromLatin1(meta->method(i).methodSignature());
        QCOMPARE(found, methods);
    }

    void rowsShowTheLastFoundFirst()
    {
        SearchDialog d;
        // A copy, so that initList() cannot touch the constant list the other tests share.
        QList<TransceiverZavrin2> list = kThree;
        d.initList(list);
        const auto rows = shownRows(d);
        QCOMPARE(rows.size(), 3);
        // The list is turned round: index 2, the last found, stands on top and index 0 at the
        // bottom.
        QCOMPARE(rows[0]->record(), kThree[2]);
        QCOMPARE(rows[1]->record(), kThree[1]);
        QCOMPARE(rows[2]->record(), kThree[0]);
        // The spacer stays below the rows.
        QVERIFY(d.rxLayout->itemAt(d.rxLayout->count() - 1)->spacerItem() != nullptr);
        // Rows have to be children of the scrolled widget to move with it and to be deleted with
        // it.
        for (SearchDialogItem* row : rows)
            QCOMPARE(row->parentWidget(), d.scrollAreaWidgetContents);
    }

    void secondListReplacesTheRows()
    {
        SearchDialog d;
        QList<TransceiverZavrin2> list = kThree;
        d.initList(list);
        // A QPointer turns null when its object is destroyed, so the old rows can be checked
        // without touching freed memory.
        QList<QPointer<SearchDialogItem>> old;
        for (SearchDialogItem* row : d.items())
            old << row;
        QList<TransceiverZavrin2> one { kThree[1] };
        d.initList(one);
        // No events are processed between initList() and this check, so the rows must be gone when
        // the call returns; deleteLater() would fail here.
        for (const auto& p : old)
            QVERIFY2(p.isNull(), "every row of the first list is deleted");
        QCOMPARE(shownRows(d).size(), 1);
        QCOMPARE(shownRows(d)[0]->record(), kThree[1]);

        // An empty list clears the rows and brings the layout back to the spacer alone, the state
        // form() starts from.
        QList<TransceiverZavrin2> none;
        d.initList(none);
        QVERIFY(d.items().isEmpty());
        QCOMPARE(d.rxLayout->count(), 1);
        QVERIFY(d.scrollAreaWidgetContents->findChildren<SearchDialogItem*>().isEmpty());
        QCOMPARE(d.scrollAreaWidgetContents->styleSheet(), QStringLiteral("background-color: rgb(0, 0, 0);"));
    }

    // The number is an index into kThree, not a row position: 0 is the record shown at the bottom.
    void useEmitsThatRecord_data()
    {
        QTest::addColumn<int>("chosen");
        QTest::newRow("first found") << 0;
        // Index 1 is the record with statusClear false; it can be chosen like the others.
        QTest::newRow("status set") << 1;
        QTest::newRow("last found") << 2;
    }

    void useEmitsThatRecord()
    {
        QFETCH(int, chosen);
        SearchDialog d;
        QSignalSpy spy(&d, &SearchDialog::transceiver);
        // Has to be in place before setList(), which shows the dialog and comes back only once it
        // is closed. Without an answerer the test would hang there.
        zvtest::ModalAnswerer answer(kChooser, useRow(kThree[chosen].serial));
        d.setList(kThree);
        QVERIFY(answer.answered());
        QVERIFY(answer.acted());
        QCOMPARE(answer.title(), kChooser);
        QVERIFY(answer.text().contains(QStringLiteral("Found Zavrin2DX transceivers")));
        QVERIFY(!d.isVisible());
        // Both the row and the dialog have a transceiver signal; one click must leave the dialog
        // exactly once.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<TransceiverZavrin2>(), kThree[chosen]);
        // Choosing keeps the rows until the next list.
        QCOMPARE(d.items().size(), 3);
    }

    void escapeEmitsNothing()
    {
        SearchDialog d;
        QSignalSpy spy(&d, &SearchDialog::transceiver);
        zvtest::ModalAnswerer answer(kChooser, zvtest::ModalAnswerer::pressKey(Qt::Key_Escape));
        // An empty list still opens the dialog, which then waits to be closed.
        d.setList({});
        QVERIFY(answer.answered());
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(spy.count(), 0);
    }

    // Pins the row's exact markup: three separate html pieces for model and serial, address, and
    // port. Only the first is bold and ends with a line break, which puts address and port
    // together on the second line.
    void rowText()
    {
        const TransceiverZavrin2 r = record("TQD06002101234", "198.18.0.7", 50001);
        SearchDialogItem row(r);
        QCOMPARE(row.label->text(),
            QStringLiteral("<html><span style=\" font-size:10pt; font-weight:600; color:rgb( 255,255,255);\">"
                           "Zavrin2DX&nbsp;&nbsp;SN:&nbsp;TQD06002101234<br/></span></html>"
                           "<html><span style=\" font-size:8pt; color:rgb( 200,200,200);\">"
                           "Address:198.18.0.7   </span></html>"
                           "<html><span style=\" font-size:8pt; color:rgb( 200,200,200);\">"
                           "&nbsp;&nbsp;Port:50001</span></html>"));
        QCOMPARE(row.pushButton->text(), QStringLiteral("Use"));
        QCOMPARE(row.pushButton->size(), QSize(70, 23));
        // Equal minimum and maximum fix the height, so the layout cannot stretch a row when only a
        // few are shown.
        QCOMPARE(row.minimumHeight(), 50);
        QCOMPARE(row.maximumHeight(), 50);
    }

    void stringColor_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("lineBreak");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain")
            << "a<b>" << QColor(1, 2, 3) << 8 << false << false
            << "<html><span style=\" font-size:8pt; color:rgb( 1,2,3);\">a<b></span></html>";
        // Empty text shows the frame alone: the weight stands between size and colour, and the
        // break comes inside the span, after the text.
        QTest::newRow("bold, break") << "" << QColor(255, 0, 10) << 12 << true << true
                                     << "<html><span style=\" font-size:12pt; font-weight:600; color:rgb( "
                                        "255,0,10);\"><br/></span></html>";
    }

    void stringColor()
    {
        QFETCH(QString, text);
        QFETCH(QColor, color);
        QFETCH(int, points);
        QFETCH(bool, bold);
        QFETCH(bool, lineBreak);
        QFETCH(QString, expected);
        // The whole string is compared, so even the space after the bracket in rgb( is part of
        // what must stay.
        QCOMPARE(StringColor::string(text, color, points, bold, lineBreak), expected);
    }
};

// The test class has Q_OBJECT in a .cpp file, so its moc output must be included below for the
// test to link.
QTEST_MAIN(TestSearchDialog)
#include "test_search_dialog.moc"
