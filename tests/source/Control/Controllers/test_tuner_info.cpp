// The information window and the address change against the simulated transceiver.
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

#include "TunerRig.h"
#include "support/TimingCheck.h"

using namespace tunertest;

namespace
{
// The application's main window as the host announces it, before the control object is made.
struct AppMainWindow {
    // The window's address travels as a number in an application property. widget is a member, so
    // it exists before the constructor body publishes it, and the destructor body withdraws the
    // property before widget is destroyed: the property does not outlive the window it names.
    AppMainWindow() { qApp->setProperty("AppMainWindow", quint64(quintptr(&widget))); }
    ~AppMainWindow() { qApp->setProperty("AppMainWindow", QVariant()); }
    QWidget widget;
};

const QString kAddressQuestion = QStringLiteral("Do you want to change the IP address and port?");

// The end of the text when clock is 1: the PLL is there, but each lock and status is reported as
// NO. With clock 0 the text ends in a single "PLL: NO" instead.
QString clockAllNo()
{
    return QStringLiteral("\nPLL: OK\n\tReference mode: External\n\tInternal reference: NO\n\tExternal reference: NO\n"
                          "\tPLL1 Lock: NO\n\tPLL2 Lock: NO\n\tPLL2 REF clock: NO\n\tPLL2 FB  clock: NO\n"
                          "\tVCXO status: NO\n");
}
} // namespace

// The tests press the buttons of the form and check the boxes, the requests in the simulator's log
// and the state left behind: whether the channel is open, what the form holds and whether
// forceClose came. That signal is expected only where a stream was running.
class TestTunerInfo : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void information_data();
    void information();
    void informationUnanswered_data();
    void informationUnanswered();
    void addressRefused_data();
    void addressRefused();
    void addressSamePort_data();
    void addressSamePort();
    void addressNewPort();

private:
    std::unique_ptr<zvsim::SimControl> sim;
};

void TestTunerInfo::init()
{
    sim = freshSimulator();
    QVERIFY2(sim, "no simulator beside the test");
}

// In the first row the model's hex digits 12a3f stand in lower case before the serial 1234, while
// the plain model shows its serial alone. A silent PA is no failure here: its version and PCB
// revision are shown as 0.
void TestTunerInfo::information_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address"); // the field's text; empty: the simulator's, plain
    QTest::newRow("series model, PA, PLL good")
        << "model 0x00012A3F;serial 1234;clock 1;pcb 5;pa 3 0 14 0 2"
        << "Transceiver Zavrin2DX \nSN: TQD0612a3f1234\nVersion: 72.8\nPCB revision: 5\nPA firmware version: 14"
           "\nPA PCB revision: 2"
            + clockAllNo()
        << QString();
    QTest::newRow("plain model, PA silent, no PLL")
        << "serial 4711;clock 0;drop 0x54 100"
        << "Transceiver Zavrin2DX \nSN: 4711\nVersion: 72.8\nPCB revision: 3\nPA firmware version: 0"
           "\nPA PCB revision: 0\nPLL: NO"
        << QString();
    // As the field's mask lets a user type it: decimal, where the general parser reads octal.
    QTest::newRow("zero-padded address")
        << "serial 4711;clock 0;drop 0x54 100"
        << "Transceiver Zavrin2DX \nSN: 4711\nVersion: 72.8\nPCB revision: 3\nPA firmware version: 0"
           "\nPA PCB revision: 0\nPLL: NO"
        << "198.018.000.002";
}

void TestTunerInfo::information()
{
    QFETCH(QString, setup);
    QFETCH(QString, text);
    QFETCH(QString, address);
    for (const QString& r : setup.split(QLatin1Char(';')))
        QVERIFY2(sim->request(r.toStdString()), qPrintable(r));
    // Declared before the rig, so the window is announced when the control object is made and is
    // destroyed after it.
    AppMainWindow app;
    ControlRig rig;
    if (!address.isEmpty())
        rig.ui().leSdrAddr->setText(address);
    // The box is matched by its fixed main text, and the tabs are part of the match. The
    // information itself stands in the informative text, which answers collects.
    const QString info = QStringLiteral("Information.\t\t\t\t\t");
    Boxes boxes({ { info, QMessageBox::Ok } });
    BoxDetails answers(boxes);
    rig.ui().pbZavrin2Info->click();
    QCOMPARE(boxes.texts(), QStringList { info });
    QCOMPARE(answers.informative, QStringList { text });
    QCOMPARE(boxes.icons(), QList<int> { int(QMessageBox::NoIcon) });
    QCOMPARE(boxes.parents(), QList<QWidget*> { &app.widget });
    QVERIFY(!rig.c().isOpened());
    const QList<Sent> all = sent(*sim);
    // The PA is asked first and the device second, even when the PA stays silent. For the
    // zero-padded address these codes also prove that the requests reached the simulator.
    QCOMPARE(codeList(all), QStringLiteral("54 1a"));
    QCOMPARE(ofCode(all, 0x1A).first().size, 18);
    // The answer also leaves the main version with the control object: 72 from the 72.8 in the
    // text.
    QVERIFY(A::mainVersionValid(rig.c()));
    QCOMPARE(A::mainVersion(rig.c()), quint16(72));
}

void TestTunerInfo::informationUnanswered_data()
{
    QTest::addColumn<bool>("streaming");
    QTest::newRow("closed") << false;
    QTest::newRow("streaming") << true;
}

void TestTunerInfo::informationUnanswered()
{
    QFETCH(bool, streaming);
    AppMainWindow app;
    ControlRig rig;
    if (streaming) {
        // The stream has to run before the answers are dropped. The spy is made after the start,
        // so it counts only what the failed request causes.
        QVERIFY(openAndStart(rig, *sim));
    }
    QVERIFY(sim->dropFirst(0x1A, 100));
    QSignalSpy closes(&rig.c(), &ControlZavrin2::forceClose);
    const QString noInfo = QStringLiteral("Failed to get information about Zavrin2DX!");
    Boxes boxes({ { noInfo, QMessageBox::Ok } });
    BoxDetails answers(boxes);
    rig.ui().pbZavrin2Info->click();
    QCOMPARE(boxes.texts(), QStringList { noInfo });
    QCOMPARE(answers.titles, QStringList { "Orvex2" });
    QCOMPARE(boxes.icons(), QList<int> { int(QMessageBox::Critical) });
    QCOMPARE(boxes.parents(), QList<QWidget*> { &app.widget });
    // A missing answer closes the channel even if it was open and streaming before the click.
    QVERIFY(!rig.c().isOpened());
    // The wait gives late signals time to arrive, so a second forceClose would be caught as well.
    QTest::qWait(100);
    // The host hears once that the stream went with the channel.
    QCOMPARE(closes.count(), streaming ? 1 : 0);
    QVERIFY(!A::mainVersionValid(rig.c()));
}

void TestTunerInfo::addressRefused_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("box"); // empty: only the question
    QTest::newRow("no") << "198.18.0.3" << 50011 << int(QMessageBox::No) << "";
    QTest::newRow("three fields") << "10.0.0" << 50001 << int(QMessageBox::Yes) << "Incorrect IP address!";
    QTest::newRow("above 255") << "256.1.1.1" << 50001 << int(QMessageBox::Yes) << "Incorrect IP address!";
    QTest::newRow("host name") << "transceiver" << 50001 << int(QMessageBox::Yes) << "Incorrect IP address!";
    QTest::newRow("port 0") << "198.18.0.3" << 0 << int(QMessageBox::Yes) << "Incorrect port!";
    // The request carries the port and the one after it, as the payload in addressSamePort shows.
    // After 65535 there is no further 16-bit port.
    QTest::newRow("port 65535") << "198.18.0.3" << 65535 << int(QMessageBox::Yes) << "Incorrect port!";
}

void TestTunerInfo::addressRefused()
{
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(int, answer);
    const auto button = QMessageBox::StandardButton(answer);
    QFETCH(QString, box);
    ControlRig rig;
    rig.ui().leSdrWrAddr->setText(address);
    rig.ui().sbWrPort->setValue(port);
    // The question always comes first; the box with the refusal follows only in the rows that name
    // one.
    std::vector<zvtest::BoxAnswer> named { { kAddressQuestion, button } };
    QStringList expected { kAddressQuestion };
    if (!box.isEmpty()) {
        named.push_back({ box, QMessageBox::Ok });
        expected << box;
    }
    Boxes boxes(named);
    BoxDetails answers(boxes);
    rig.ui().pbWrIpAddr->click();
    QCOMPARE(boxes.texts(), expected);
    // The form's mask keeps digits and dots only: what the question shows is what the form holds.
    QCOMPARE(answers.informative.value(0),
        QStringLiteral("Current IP: 198.18.0.2  current port: 50001\nNew IP: %1  new port: %2")
            .arg(rig.ui().leSdrWrAddr->text())
            .arg(port));
    QCOMPARE(boxes.parents().value(0), &rig.mainWindow);
    if (!box.isEmpty())
        QCOMPARE(boxes.icons().value(1), int(QMessageBox::Critical));
    // Whatever the reason for the refusal, no address request goes out and the form keeps the
    // address and port in use.
    QVERIFY(ofCode(sent(*sim), 0x12).isEmpty());
    QCOMPARE(rig.ui().leSdrAddr->text(), simAddressText());
    QCOMPARE(rig.ui().sbPort->value(), int(kPort));
    // The channel opened for the question stays open.
    QVERIFY(rig.c().isOpened());
}

void TestTunerInfo::addressSamePort_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("taken");
    QTest::newRow("confirmed") << "ok" << true;
    QTest::newRow("refused") << "refuse" << false;
    QTest::newRow("silent") << "silent" << false;
}

void TestTunerInfo::addressSamePort()
{
    QFETCH(QString, reply);
    QFETCH(bool, taken);
    QVERIFY(sim->controller("address-reply " + reply.toStdString()));
    ControlRig rig;
    QVERIFY(openAndStart(rig, *sim));
    QSignalSpy closes(&rig.c(), &ControlZavrin2::forceClose);
    // The padded 010 must be read as decimal 10, which the payload shows as 0x0A; read as octal it
    // would be 8.
    rig.ui().leSdrWrAddr->setText(QStringLiteral("010.1.2.3"));
    rig.ui().sbWrPort->setValue(int(kPort));
    QElapsedTimer clock;
    qint64 boxAt = -1;
    const QString notSet = QStringLiteral("Can't set IP address!");
    std::vector<zvtest::BoxAnswer> named { { kAddressQuestion, QMessageBox::Yes } };
    if (!taken)
        named.push_back({ notSet, QMessageBox::Ok });
    Boxes boxes(named);
    // This runs while the box is up and before it is answered, so boxAt is the time it appeared.
    // It stays at -1 if the box never comes, which fails the lower bound below.
    boxes.setBeforeAnswer([&](const QString& text) {
        if (text == notSet)
            boxAt = clock.elapsed();
    });
    // Removes the commands that opened the channel and started the stream, so the log begins with
    // the click.
    QVERIFY(sim->clearLog());
    clock.start();
    rig.ui().pbWrIpAddr->click();
    const QList<Sent> requests = ofCode(sent(*sim), 0x12);
    // An unanswered request may be sent more than once, so the number is left open and only the
    // first is examined.
    QVERIFY(!requests.isEmpty());
    QCOMPARE(requests.first().size, 26);
    QCOMPARE(requests.first().field, 1ull);
    // The four address bytes come in written order, then two little-endian ports: 51 C3 is 0xC351,
    // or 50001, and 52 C3 is 50002. These 8 bytes and the 18 of the header make the 26 checked
    // above.
    QCOMPARE(requests.first().payload, QByteArray("\x0A\x01\x02\x03\x51\xC3\x52\xC3", 8));
    // The channel closes whether the change was confirmed, refused or not answered. Only a
    // confirmation changes the address in the form, which then shows it without the padding.
    QVERIFY(!rig.c().isOpened());
    QTest::qWait(100);
    QCOMPARE(closes.count(), 1);
    if (taken) {
        QCOMPARE(boxes.texts(), QStringList { kAddressQuestion });
        QCOMPARE(rig.ui().leSdrAddr->text(), QStringLiteral("10.1.2.3"));
    } else {
        QCOMPARE(boxes.texts().value(1), notSet);
        QCOMPARE(rig.ui().leSdrAddr->text(), simAddressText());
        // The clock started before the click: no load brings the box sooner.
        if (reply == QLatin1String("silent")) {
            QVERIFY2(boxAt >= 450, qPrintable(QString::number(boxAt)));
            ZV_TIMING_VERIFY(boxAt < 1500, qPrintable(QString::number(boxAt)));
        }
    }
    QCOMPARE(rig.ui().sbPort->value(), int(kPort));
}

// With a new port the outcome does not depend on an answer: the simulator stays silent, yet no
// failure box comes and the form takes both the address and the port. In addressSamePort the same
// silence leaves the form unchanged.
void TestTunerInfo::addressNewPort()
{
    QVERIFY(sim->controller("address-reply silent"));
    ControlRig rig;
    QSignalSpy closes(&rig.c(), &ControlZavrin2::forceClose);
    rig.ui().leSdrWrAddr->setText(QStringLiteral("198.18.0.3"));
    rig.ui().sbWrPort->setValue(50011);
    Boxes boxes({ { kAddressQuestion, QMessageBox::Yes } });
    QElapsedTimer clock;
    clock.start();
    rig.ui().pbWrIpAddr->click();
    const qint64 took = clock.elapsed();
    QCOMPARE(boxes.texts().size(), 1);
    const QList<Sent> requests = ofCode(sent(*sim), 0x12);
    QVERIFY(!requests.isEmpty());
    QCOMPARE(requests.first().payload, QByteArray("\xC6\x12\x00\x03\x5B\xC3\x5C\xC3", 8));
    QVERIFY(!rig.c().isOpened());
    QCOMPARE(rig.ui().leSdrAddr->text(), QStringLiteral("198.18.0.3"));
    QCOMPARE(rig.ui().sbPort->value(), 50011);
    // Nothing waited for the outcome beyond the short window, and nothing streamed.
    ZV_TIMING_VERIFY(took < 450, qPrintable(QString::number(took)));
    QCOMPARE(closes.count(), 0);
}

QTEST_MAIN(TestTunerInfo)
#include "test_tuner_info.moc"
