// The device menu alone and inside the options panel that builds it: both directions of every
// control, the clamped sample rate, the labels, the wheel guard and the two buttons.
#include <QElapsedTimer>
#include <QMenu>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QWheelEvent>
#include <QWidgetAction>
#include <QtTest>

#include "Control/driver/DeviceMenuZavrin2.h"
#include "Control/driver/SdrSearcher.h"
#include "Options/Options.h"
#include "interfaces/Zavrin2Defaults.h"
#include "support/MessageCapture.h"

namespace
{
// The rich text a label holds once a setter has written it. Comparisons are exact, so the markup
// here has to match the menu's character for character.
QString richLeft(const QString& text)
{
    return QStringLiteral("<html><head/><body><p align=\"left\">") + text
        + QStringLiteral("</p></body></html>");
}

// The options panel with the device menu it builds. Nothing hands the menu on here, so it is
// deleted after the panel, as the host deletes the menu it holds.
struct PanelWithMenu {
    // The initialisers run in the order the members are declared: holder is read from panel, and
    // menu from holder's first action, which must be a QWidgetAction carrying the device menu.
    PanelWithMenu()
        : panel(new Options(nullptr))
        , holder(panel->menu())
        , menu(qobject_cast<DeviceMenuZavrin2*>(
              qobject_cast<QWidgetAction*>(holder->actions().value(0))->defaultWidget()))
    {
    }
    // menu is not deleted here, because a QWidgetAction owns its default widget.
    ~PanelWithMenu()
    {
        delete panel;
        delete holder;
    }
    Options* panel;
    QMenu* holder;
    DeviceMenuZavrin2* menu;
};

// Delivers one wheel event to the middle of the widget. sendEvent() returns after the event is
// handled, so the event can live on the stack and the result can be checked on the next line.
void sendWheel(QWidget* target, int delta)
{
    const QPointF pos(target->width() / 2.0, target->height() / 2.0);
    // The turn goes into the angle delta, where 120 is one notch of an ordinary wheel and a
    // negative value turns towards the user. The pixel delta stays empty.
    QWheelEvent wheel(pos, target->mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}
} // namespace

// Each test builds its own menu, alone or inside a PanelWithMenu, so no state passes from one test
// or data row to the next.
class TestDeviceMenu : public QObject
{
    Q_OBJECT
private slots:
    // QSignalSpy keeps signal arguments as QVariant, so the enum has to be a registered type
    // before the first spy on sampleRateChanged() is made.
    void initTestCase() { qRegisterMetaType<SampleRateId>("SampleRateId"); }

    // Checks the state before any setter has run, which the other tests take as their starting
    // point: rate index 0 and all four flags off.
    void form()
    {
        DeviceMenuZavrin2 menu(nullptr);
        QCOMPARE(menu.objectName(), QStringLiteral("DeviceMenuZavrin2"));
        const QStringList rates { "39 kHz", "78 kHz", "156 kHz", "312 kHz" };
        QCOMPARE(menu.cbSampleRate->count(), rates.size());
        for (int i = 0; i < rates.size(); ++i)
            QCOMPARE(menu.cbSampleRate->itemText(i), rates[i]);
        QCOMPARE(menu.cbSampleRate->currentIndex(), 0);
        // A fresh label holds plain text. The wrapping of richLeft() appears only after the setter
        // has stored a new address.
        QCOMPARE(
            menu.lbAddress->text(), QStringLiteral("%1:50001").arg(QLatin1String(zavrin2::kDefaultAddress)));
        QVERIFY(menu.lbSerial->text().isEmpty());
        QCOMPARE(menu.pbDiscover->text(), QStringLiteral("Discover"));
        QCOMPARE(menu.pbInfo->text(), QStringLiteral("INFO"));
        QCOMPARE(menu.label_7->text(), QStringLiteral("External reference:"));
        // The boxes carry no caption of their own; a text such as "External reference:" sits in a
        // separate label.
        for (QCheckBox* box : { menu.chbLpf, menu.chbLpfAuto, menu.chbVhfLna, menu.chbPll }) {
            QVERIFY(!box->isChecked());
            QVERIFY(box->text().isEmpty());
        }
        QCOMPARE(menu.sampleRate(), SampleRate39kHz);
        QVERIFY(!menu.lpf() && !menu.lpfAuto() && !menu.vhfLna() && !menu.pll());
    }

    // The panel connects to these by name; their order is the class's interface.
    void metaObjectOrder()
    {
        const QMetaObject& mo = DeviceMenuZavrin2::staticMetaObject;
        QStringList methods;
        // Starting at methodOffset() skips what is inherited from the base classes, so the list
        // holds only the menu's own signals and slots.
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
            methods << QString::fromLatin1(mo.method(i).methodSignature());
        // moc puts signals before slots, so the nine signals come first and the seven setters
        // follow. A signal or slot that is added, renamed or moved has to be changed here too.
        const QStringList expected { "serialChanged(QStringView)", "addressChanged(QStringView)",
            "sampleRateChanged(SampleRateId)", "lpfChanged(bool)", "lpfAutoChanged(bool)",
            "vhfLnaChanged(bool)", "pllChanged(bool)", "discover()", "info()", "setSerial(QStringView)",
            "setAddress(QStringView)", "setSampleRate(SampleRateId)", "setLpf(bool)", "setLpfAuto(bool)",
            "setVhfLna(bool)", "setPll(bool)" };
        QCOMPARE(methods, expected);
    }

    // The object names can differ between the two sides, as with chbLpfAuto and chbAuto, so each
    // row names both. The signal text serves the spy and also yields the setter's name at the end
    // of the test.
    void flagsMirrorThePanel_data()
    {
        QTest::addColumn<QString>("menuBox");
        QTest::addColumn<QString>("panelBox");
        QTest::addColumn<QByteArray>("signal");
        QTest::newRow("wide filter") << "chbLpf"
                                     << "chbLpf" << QByteArray(SIGNAL(lpfChanged(bool)));
        QTest::newRow("auto BPF/LPF") << "chbLpfAuto"
                                      << "chbAuto" << QByteArray(SIGNAL(lpfAutoChanged(bool)));
        QTest::newRow("VHF LNA") << "chbVhfLna"
                                 << "cbVhfLna" << QByteArray(SIGNAL(vhfLnaChanged(bool)));
        QTest::newRow("external reference") << "chbPll"
                                            << "chbPll" << QByteArray(SIGNAL(pllChanged(bool)));
    }

    // Flips one flag from the menu and flips it back from the panel. Both boxes and the menu's
    // signal are counted, so an echo that did not stop would show as a count that is too high.
    void flagsMirrorThePanel()
    {
        QFETCH(QString, menuBox);
        QFETCH(QString, panelBox);
        QFETCH(QByteArray, signal);
        PanelWithMenu p;
        DeviceMenuZavrin2& menu = *p.menu;
        // findChild() gives null for a misspelt name or another widget type, which the check below
        // turns into a failure instead of a crash.
        auto* mine = menu.findChild<QCheckBox*>(menuBox);
        auto* theirs = p.panel->findChild<QCheckBox*>(panelBox);
        QVERIFY(mine && theirs);
        // Working from the state found here keeps the test independent of the flag the panel
        // happens to start with.
        const bool start = theirs->isChecked(); // the panel hands its states over first
        QCOMPARE(mine->isChecked(), start);
        QSignalSpy changed(&menu, signal.constData());
        QSignalSpy panelToggled(theirs, &QCheckBox::toggled);
        QSignalSpy menuToggled(mine, &QCheckBox::toggled);

        // The change runs from the menu's box through the menu's signal to the panel's box. That
        // box's own toggled() comes back to a menu that already holds the value, so each count
        // stays at one.
        mine->setChecked(!start); // as a click in the menu does
        QCOMPARE(theirs->isChecked(), !start);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toBool(), !start);
        QCOMPARE(panelToggled.count(), 1);
        QCOMPARE(menuToggled.count(), 1);

        // The same path in the other direction. The spies are not cleared, so the counts go on to
        // two and the second entry carries the new value.
        theirs->setChecked(start); // and back from the panel
        QCOMPARE(mine->isChecked(), start);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1).at(0).toBool(), start);
        QCOMPARE(panelToggled.count(), 2);
        QCOMPARE(menuToggled.count(), 2);

        // A setter with the stored value is silent.
        QByteArray setter = signal.mid(1, signal.indexOf("Changed") - 1);
        // SIGNAL() puts a code digit before the signature, which mid(1, ...) drops. From
        // "2lpfAutoChanged(bool)" the search finds "Changed" at 8, seven characters from 1 give
        // "lpfAuto", and the capital makes it "setLpfAuto". invokeMethod() returns false if no
        // such slot exists.
        setter[0] = QChar::toUpper(uint(setter[0]));
        QVERIFY(QMetaObject::invokeMethod(&menu, QByteArray("set" + setter).constData(), Q_ARG(bool, start)));
        QCOMPARE(changed.count(), 2);
    }

    // Valid indexes are 0 to 3. The columns are plain ints so that -1 and 5 can be written down as
    // well.
    void setSampleRateClamps_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("argument");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("emits");
        QTest::newRow("above the range") << 0 << 5 << 3 << true;
        QTest::newRow("below the range") << 2 << -1 << 0 << true;
        QTest::newRow("in range") << 0 << 1 << 1 << true;
        // The clamped value is what counts for the comparison: 5 differs from the stored 3 but
        // becomes 3, so nothing is emitted.
        QTest::newRow("clamps to the stored 3") << 3 << 5 << 3 << false;
        QTest::newRow("clamps to the stored 0") << 0 << -1 << 0 << false;
        QTest::newRow("same value") << 2 << 2 << 2 << false;
    }

    void setSampleRateClamps()
    {
        QFETCH(int, stored);
        QFETCH(int, argument);
        QFETCH(int, index);
        QFETCH(bool, emits);
        DeviceMenuZavrin2 menu(nullptr);
        // The starting rate is set before the spies exist, so its own signal is not counted.
        menu.setSampleRate(SampleRateId(stored));
        QSignalSpy changed(&menu, &DeviceMenuZavrin2::sampleRateChanged);
        QSignalSpy comboChanged(menu.cbSampleRate, qOverload<int>(&QComboBox::currentIndexChanged));
        menu.setSampleRate(SampleRateId(argument));
        QCOMPARE(menu.cbSampleRate->currentIndex(), index);
        QCOMPARE(int(menu.sampleRate()), index);
        QCOMPARE(changed.count(), emits ? 1 : 0);
        // One signal from the box means that it went straight to the final index, with no stop in
        // between.
        QCOMPARE(comboChanged.count(), emits ? 1 : 0);
        if (emits)
            QCOMPARE(changed.at(0).at(0).value<SampleRateId>(), SampleRateId(index));
    }

    // Changes the rate first from the panel and then from the menu. The item texts of the two
    // boxes may differ, since only the index passes between them.
    void sampleRateMirrorsThePanel()
    {
        PanelWithMenu p;
        DeviceMenuZavrin2& menu = *p.menu;
        Ui_Options& panel = p.panel->ui;
        QSignalSpy changed(&menu, &DeviceMenuZavrin2::sampleRateChanged);
        QSignalSpy panelChanged(panel.cbSampleRate, qOverload<int>(&QComboBox::currentIndexChanged));

        panel.cbSampleRate->setCurrentIndex(2);
        QCOMPARE(menu.cbSampleRate->currentText(), QStringLiteral("156 kHz"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<SampleRateId>(), SampleRate156kHz);
        // The menu answers with the index the panel already shows. QComboBox emits nothing for
        // that, so the round ends after one change.
        QCOMPARE(panelChanged.count(), 1);

        menu.cbSampleRate->setCurrentIndex(3); // as the user's choice in the menu
        QCOMPARE(panel.cbSampleRate->currentIndex(), 3);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(panelChanged.count(), 2);
    }

    // Turns the wheel over the rate box and over an ordinary combo box. The second is the control:
    // without it the test would also pass if the made-up events had no effect at all.
    void wheelOverTheRateChangesNothing()
    {
        DeviceMenuZavrin2 menu(nullptr);
        menu.show();
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        menu.setSampleRate(SampleRate78kHz);
        QSignalSpy changed(&menu, &DeviceMenuZavrin2::sampleRateChanged);
        // The same wheel turns an unguarded combo box.
        QComboBox plain;
        plain.addItems({ "a", "b", "c", "d" });
        plain.setCurrentIndex(1);
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        // A negative delta moves to the next item, so the plain box goes from 1 to 2.
        sendWheel(&plain, -120);
        QVERIFY2(plain.currentIndex() != 1, "the wheel event reaches an unguarded combo box");

        // One step down and two up do not cancel out. A box that followed the wheel would go from
        // 1 to 2, 1 and 0, and the final index would show it.
        sendWheel(menu.cbSampleRate, -120);
        sendWheel(menu.cbSampleRate, 120);
        sendWheel(menu.cbSampleRate, 120);
        QCOMPARE(menu.cbSampleRate->currentIndex(), 1);
        QCOMPARE(changed.count(), 0);
    }

    void labels_data()
    {
        QTest::addColumn<bool>("serialLabel");
        QTest::newRow("serial") << true;
        QTest::newRow("address") << false;
    }

    // Runs the same steps for the serial and the address label: store a value, store it again,
    // then store another. The setters do not check the format, so a serial number is accepted as
    // an address and the other way round.
    void labels()
    {
        QFETCH(bool, serialLabel);
        DeviceMenuZavrin2 menu(nullptr);
        QLabel* label = serialLabel ? menu.lbSerial : menu.lbAddress;
        QStringList emitted;
        // A QStringView does not own its characters and may not outlive the call that emits it.
        // The text is therefore copied while the signal is being delivered, which a spy would not
        // do.
        auto record = [&emitted](QStringView text) { emitted << text.toString(); };
        if (serialLabel)
            connect(&menu, &DeviceMenuZavrin2::serialChanged, this, record);
        else
            connect(&menu, &DeviceMenuZavrin2::addressChanged, this, record);
        auto set = [&](const QString& text) {
            if (serialLabel)
                menu.setSerial(text);
            else
                menu.setAddress(text);
        };
        auto stored = [&] { return (serialLabel ? menu.serial() : menu.address()).toString(); };

        set(QStringLiteral("TQD06002101234"));
        QCOMPARE(label->text(), richLeft(QStringLiteral("TQD06002101234")));
        QCOMPARE(emitted, QStringList { "TQD06002101234" });
        QCOMPARE(stored(), QStringLiteral("TQD06002101234"));

        // Writing over the label by hand makes a needless rewrite visible: had the setter written
        // the unchanged value again, this text would be gone.
        label->setText(QStringLiteral("untouched"));
        set(QStringLiteral("TQD06002101234"));
        QCOMPARE(label->text(), QStringLiteral("untouched"));
        QCOMPARE(emitted.size(), 1);

        set(QStringLiteral("198.18.0.2:50001"));
        QCOMPARE(label->text(), richLeft(QStringLiteral("198.18.0.2:50001")));
        QCOMPARE(emitted, (QStringList { "TQD06002101234", "198.18.0.2:50001" }));
    }

    // The menu shows address and port as one text, so a change of either has to send both. The
    // last step checks that a new address keeps the port 50011 set before it.
    void addressFollowsThePanel()
    {
        PanelWithMenu p;
        DeviceMenuZavrin2& menu = *p.menu;
        Ui_Options& panel = p.panel->ui;
        // The address is read from the panel because its starting value is not fixed here; the
        // port is expected to start at 50001.
        QCOMPARE(menu.lbAddress->text(), richLeft(panel.leSdrAddr->text() + QStringLiteral(":50001")));
        panel.leSdrAddr->setText(QStringLiteral("198.18.0.2"));
        QCOMPARE(menu.lbAddress->text(), richLeft(QStringLiteral("198.18.0.2:50001")));
        panel.sbPort->setValue(50011);
        QCOMPARE(menu.address().toString(), QStringLiteral("198.18.0.2:50011"));
        panel.leSdrAddr->setText(QStringLiteral("198.18.0.3"));
        QCOMPARE(menu.lbAddress->text(), richLeft(QStringLiteral("198.18.0.3:50011")));
    }

    void switchDpiKeepsTheItems()
    {
        DeviceMenuZavrin2 menu(nullptr);
        // Index 2 rather than 0, because a list that was emptied and filled again would start at 0
        // and give itself away.
        menu.setSampleRate(SampleRate156kHz);
        QStringList before;
        for (int i = 0; i < menu.cbSampleRate->count(); ++i)
            before << menu.cbSampleRate->itemText(i);
        QSignalSpy changed(&menu, &DeviceMenuZavrin2::sampleRateChanged);
        menu.switchDpi();
        QStringList after;
        for (int i = 0; i < menu.cbSampleRate->count(); ++i)
            after << menu.cbSampleRate->itemText(i);
        QCOMPARE(after, before);
        QCOMPARE(menu.cbSampleRate->currentIndex(), 2);
        QCOMPARE(changed.count(), 0);
    }

    // Clicks each menu button and checks both panel buttons, so two swapped connections would fail
    // here.
    void buttonsClickThePanels()
    {
        PanelWithMenu p;
        DeviceMenuZavrin2& menu = *p.menu;
        Ui_Options& panel = p.panel->ui;
        QSignalSpy search(panel.pbSearch, &QPushButton::clicked);
        QSignalSpy info(panel.pbZavrin2Info, &QPushButton::clicked);
        QTest::mouseClick(menu.pbDiscover, Qt::LeftButton);
        QCOMPARE(search.count(), 1);
        QCOMPARE(info.count(), 0);
        QTest::mouseClick(menu.pbInfo, Qt::LeftButton);
        QCOMPARE(search.count(), 1);
        QCOMPARE(info.count(), 1);
    }

    // A second "Discover" while the first search waits for replies is refused; the first
    // search ends normally. No broadcast address is given, so nothing leaves the process.
    void discoverDuringASearchIsRefused()
    {
        PanelWithMenu p;
        DeviceMenuZavrin2& menu = *p.menu;
        Ui_Options& panel = p.panel->ui;
        SdrSearcher searcher;
        // With an empty list the search has no target to send to, but it still waits its full
        // time, and the test needs that wait.
        searcher.setBroadcastSource([] { return QList<QHostAddress>(); });
        QList<qint64> durations;
        // Stands in for what the panel's search button sets off. It runs once per click, and the
        // second run starts while the first is still inside search().
        connect(panel.pbSearch, &QPushButton::clicked, this, [&] {
            QElapsedTimer t;
            t.start();
            QUdpSocket probe; // a free port for this run
            // Port 0 lets the system choose a free port. The probe has to be closed again before
            // the search, which binds the port itself.
            QVERIFY(probe.bind(QHostAddress(QHostAddress::AnyIPv4), 0));
            const quint16 port = probe.localPort();
            probe.close();
            searcher.search(port);
            durations << t.elapsed();
        });
        zvtest::MessageCapture messages;
        // Has to be queued before the direct click below, which returns only when the first search
        // is over. The timer fires from the event loop that runs during that wait.
        QTimer::singleShot(60, menu.pbDiscover, &QPushButton::click);
        menu.pbDiscover->click();
        // The runs are nested, so the second click finishes first and is appended first:
        // durations[0] is the refused search and durations[1] the one that waited.
        QCOMPARE(durations.size(), 2);
        // The refused one returned at once, inside the first one's wait.
        QVERIFY2(durations[0] < 100, qPrintable(QString::number(durations[0])));
        QVERIFY2(durations[1] >= 250, qPrintable(QString::number(durations[1])));
        QVERIFY(messages.contains(
            QStringLiteral("SdrSearcher::search(): a search is already waiting for replies")));
        // The refusal must leave the searcher idle once the first search has ended, or later
        // searches would be refused too.
        QVERIFY(!searcher.isSearching());
    }
};

// The tests create widgets, so they need the full application object that this macro sets up.
QTEST_MAIN(TestDeviceMenu)
#include "test_device_menu.moc"
