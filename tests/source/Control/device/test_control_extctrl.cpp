// The external outputs on the wire: the state the Ext Ctrl page emits reaching the transceiver
// as 0x0007, while open, at the start, at the stop and from restored settings.
#include <QCheckBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "ControlWire.h"
#include "support/TimingCheck.h"

using namespace controltest;

namespace
{
QCheckBox* box(ControlRig& rig, const char* name)
{
    return rig.options.findChild<QCheckBox*>(QString::fromLatin1(name));
}

QByteArray bytes(const QVector<quint8>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.constData()), v.size());
}
} // namespace

class TestControlExtCtrl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void toggleWhileOpen();
    void closedKeepsCopy();
    void startAndStop();
    void stopBeforeAnyState();
    void restoredWhileOpen();

private:
    std::unique_ptr<zvsim::SimControl> m_sim;
};

void TestControlExtCtrl::initTestCase()
{
    QVERIFY2(zvsim::SimControl::fromEnvironment(), "runs only inside the namespace runner");
}

void TestControlExtCtrl::init()
{
    m_sim = freshSimulator();
    QVERIFY2(m_sim, "the simulator did not take the fresh state");
}

void TestControlExtCtrl::toggleWhileOpen()
{
    ControlRig rig;
    box(rig, "chbExtCtrlEnable")->setChecked(true);
    rig.c().Open(true);
    QVERIFY(m_sim->clearLog());
    const std::int64_t began = zvtest::steadyNowNs();
    box(rig, "chbExtCtrlRx20_1")->setChecked(!box(rig, "chbExtCtrlRx20_1")->isChecked());
    QTest::qWait(150);
    std::vector<zvsim::Record> sent;
    std::int64_t replyLeftNs = std::numeric_limits<std::int64_t>::max();
    for (const zvsim::Record& r : m_sim->records()) {
        if (r.direction == zvsim::Record::Direction::In && r.localPort == kPort)
            sent.push_back(r);
        else if (!sent.empty() && r.localPort == kPort && r.code() == 0x07
            && replyLeftNs == std::numeric_limits<std::int64_t>::max())
            replyLeftNs = r.sentNs > 0 ? r.sentNs : r.steadyNs;
    }
    // One datagram, answered at once: no resend. A copy of it comes only as a resend, which
    // leaves more than 40 ms after the one before it (the channel's clock starts once a copy
    // has left, after this test's clock): a copy sooner, or another datagram, is a fault
    // whatever the load. That a copy came at all is the machine's doing only where the reply
    // reached the channel after the 40 ms: where it had left the transceiver before then, the
    // channel read it before any resend was due, however late its thread ran.
    constexpr std::int64_t kResendNs = 40 * 1000000;
    const bool answeredInTime = replyLeftNs < began + kResendNs;
    QVERIFY(!sent.empty());
    QStringList at;
    for (std::size_t k = 0; k < sent.size(); ++k)
        at << QString::number(double(sent[k].steadyNs - began) / 1e6, 'f', 1);
    const QString copies
        = QStringLiteral("%1 copies within 150 ms, at %2 ms").arg(sent.size()).arg(at.join(' '));
    for (std::size_t k = 1; k < sent.size(); ++k) {
        QVERIFY2(sent[k].bytes == sent[0].bytes, "a datagram other than the first's copy");
        QVERIFY2(sent[k].steadyNs >= began + std::int64_t(k) * kResendNs, qPrintable(copies));
    }
    const QString reply = replyLeftNs == std::numeric_limits<std::int64_t>::max()
        ? QStringLiteral("; no reply")
        : QStringLiteral("; the reply left %1 ms after the toggle")
              .arg(double(replyLeftNs - began) / 1e6, 0, 'f', 1);
    const QByteArray d(reinterpret_cast<const char*>(sent[0].bytes.data()), int(sent[0].bytes.size()));
    QCOMPARE(d.size(), 44);
    QCOMPARE(d.left(18).toHex(' '), QByteArray("32 ff 07 00 1a 00 00 00 00 00 01 00 00 00 00 00 00 00"));
    QCOMPARE(d.mid(18), bytes(A::extControl(rig.c()).currentState()));
    ZV_VERIFY_PACED(sent.size() == 1, answeredInTime, qPrintable(copies + reply));
    rig.c().Open(false);
}

void TestControlExtCtrl::closedKeepsCopy()
{
    ControlRig rig;
    box(rig, "chbExtCtrlEnable")->setChecked(true);
    box(rig, "chbExtCtrlTx40_2")->setChecked(true);
    QVERIFY(received(*m_sim).empty());
    QCOMPARE(A::extState(rig.c()), A::extControl(rig.c()).currentState());
}

void TestControlExtCtrl::startAndStop()
{
    ControlRig rig;
    Boxes boxes;
    box(rig, "chbExtCtrlEnable")->setChecked(true);
    box(rig, "chbExtCtrlRx80_1")->setChecked(true);
    const QVector<quint8> grid = A::extControl(rig.c()).currentState();
    QVERIFY(grid != QVector<quint8>(26, 0));
    QVERIFY(openAndStart(rig, *m_sim));
    std::vector<Received> got = received(*m_sim);
    QCOMPARE(int(got.back().code), 0x07);
    QCOMPARE(got.back().payload, bytes(grid));

    QVERIFY(m_sim->clearLog());
    rig.c().Start(false);
    got = received(*m_sim);
    QCOMPARE(codes(got), QStringLiteral("7 2"));
    QCOMPARE(got[0].payload, zeros(26));
    QVERIFY(box(rig, "chbExtCtrlRx80_1")->isChecked());
    QCOMPARE(A::extControl(rig.c()).currentState(), grid);

    QVERIFY(m_sim->clearLog());
    QVERIFY(openAndStart(rig, *m_sim));
    got = received(*m_sim);
    QCOMPARE(got.back().payload, bytes(grid));
    rig.c().Start(false);
    rig.c().Open(false);
}

void TestControlExtCtrl::stopBeforeAnyState()
{
    ControlRig rig;
    rig.c().Open(true);
    // A start that ended before its last step kept no state.
    A::setStarted(rig.c(), true);
    QVERIFY(m_sim->clearLog());
    rig.c().Start(false);
    const std::vector<Received> got = received(*m_sim);
    QCOMPARE(codes(got), QStringLiteral("7 2"));
    QCOMPARE(got[0].payload, zeros(26));
    for (const Received& r : ofCode(received(*m_sim), 0x07))
        QVERIFY(r.payload.size() != 24);
    rig.c().Open(false);
}

void TestControlExtCtrl::restoredWhileOpen()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QSettings store(dir.filePath(QStringLiteral("host.ini")), QSettings::IniFormat);
    QVector<quint8> written;
    {
        ControlRig source;
        box(source, "chbExtCtrlEnable")->setChecked(true);
        box(source, "chbExtCtrlRx17_1")->setChecked(true);
        box(source, "chbExtCtrlTx60_6")->setChecked(true);
        written = A::extControl(source.c()).currentState();
        source.options.writeSettings(&store);
        store.sync();
    }
    ControlRig rig;
    rig.c().Open(true);
    rig.options.readSettings(&store);
    QTest::qWait(100);
    zvsim::Bytes last;
    QVERIFY(m_sim->lastPayload(0x07, last));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(last.data()), int(last.size())), bytes(written));
    rig.c().Open(false);
}

QTEST_MAIN(TestControlExtCtrl)
#include "test_control_extctrl.moc"
