// A remote station: the built plug-in, loaded as the host loads it, against the simulated
// transceiver over a long internet path on the command link (100 ms each way with up to 20 ms of
// jitter, 2 % of the datagrams lost each way, some overtaken). A keying run at 30 words a minute,
// MOX on and off, a frequency sweep and a drive change: once the link has carried what it will,
// the transceiver holds the plug-in's last values, whatever the link lost, for every seed of
// its losses.
#include <QtTest>

#include <cmath>
#include <optional>

#include "RadioRig.h"
#include "interfaces/DeviceAbstract.h"
#include "interfaces/DeviceFunctionsAbstract.h"

using namespace roadtest;

namespace
{
constexpr quint16 kRxFreq = 0x0008;
constexpr quint16 kDrive = 0x0017;
constexpr quint16 kKeyer = 0x0023;
// A dot at 30 words a minute.
constexpr int kDotMs = 40;
// "PARIS", the word a speed is counted by, as dots (1) and dashes (3) with their letter gaps.
const char kParis[] = ".--. .- .-. .. ...";
constexpr double kSweepFromHz = 14000000.0;
constexpr double kSweepStepHz = 5000.0;
constexpr int kSweepSteps = 20;

quint32 frequencyWord(double hz)
{
    return quint32(std::trunc(hz * 10.0));
}

quint32 driveWord(int percent)
{
    return quint32(std::trunc(double(percent) / 100.0 * 255.0));
}

// The last command of that code (and argument) the transceiver heard.
std::optional<Command> lastHeard(const std::vector<Command>& all, quint32 argument = 0)
{
    std::optional<Command> last;
    for (const Command& c : all)
        if (c.argument == argument)
            last = c;
    return last;
}
} // namespace

class TestRoadRemote : public QObject
{
    Q_OBJECT
    std::unique_ptr<zvsim::SimControl> m_sim;
    std::unique_ptr<RadioRig> m_rig;

    // What the transceiver holds against what the plug-in last sent; "" when they agree.
    QString disagreement(double lastHz, int lastDrivePercent)
    {
        QStringList wrong;
        const auto word = [](const std::optional<Command>& c) {
            return c ? QString::number(c->word()) : QStringLiteral("none");
        };
        const std::optional<Command> key = lastHeard(commands(*m_sim, kKeyer));
        if (!key || key->word() != 0)
            wrong << QStringLiteral("key %1, not up").arg(word(key));
        const std::optional<Command> trx = lastHeard(commands(*m_sim, kTrxMode));
        if (!trx || trx->word() != 0)
            wrong << QStringLiteral("transmit/receive %1, not receive").arg(word(trx));
        const std::optional<Command> rx = lastHeard(commands(*m_sim, kRxFreq));
        if (!rx || rx->word() != frequencyWord(lastHz))
            wrong << QStringLiteral("frequency %1, not %2").arg(word(rx)).arg(frequencyWord(lastHz));
        const std::optional<Command> drive = lastHeard(commands(*m_sim, kDrive));
        if (!drive || drive->word() != driveWord(lastDrivePercent))
            wrong << QStringLiteral("drive %1, not %2").arg(word(drive)).arg(driveWord(lastDrivePercent));
        return wrong.join(QStringLiteral("; "));
    }

private slots:
    void initTestCase()
    {
        m_sim = zvsim::SimControl::fromEnvironment();
        QVERIFY2(m_sim, "runs only inside the namespace runner");
        QVERIFY(m_sim->resetFaults() && m_sim->resetDevice() && m_sim->setVersions(72, 8) && m_sim->clearLog());
        QVERIFY(m_sim->streamMicSilence());
        m_rig = std::make_unique<RadioRig>(*m_sim);
        QString why;
        QVERIFY2(m_rig->load(0, why), qPrintable(why));
        // Started over the local link: the start's waits are a local network's.
        QVERIFY(m_rig->start());
        DeviceAbstract& d = m_rig->device();
        QVERIFY(d.setRxFreq(0, kSweepFromHz));
    }

    void cleanupTestCase()
    {
        if (m_sim)
            m_sim->resetFaults();
        m_rig.reset();
    }

    void theTransceiverEndsAtThePluginsLastValues_data()
    {
        QTest::addColumn<quint64>("seed");
        QTest::newRow("seed 1") << quint64(1);
        QTest::newRow("seed 2") << quint64(2);
        QTest::newRow("seed 3") << quint64(3);
    }

    void theTransceiverEndsAtThePluginsLastValues()
    {
        QFETCH(quint64, seed);
        DeviceAbstract& d = m_rig->device();
        QVERIFY(m_sim->clearLog());
        zvsim::ImpairmentSettings path;
        path.delayMs = 100;
        path.jitterMs = 20;
        path.loss = 0.02;
        path.reorder = 0.05;
        path.reorderDepth = 2;
        path.only = "command";
        path.seed = seed;
        QVERIFY(m_sim->impair(zvsim::SimControl::Link::In, path));
        path.seed = seed + 100;
        QVERIFY(m_sim->impair(zvsim::SimControl::Link::Out, path));

        // Keying: "PARIS" twice at 30 words a minute in CW.
        d.setDspMode(0, 0, DeviceFunctionsAbstract::CW);
        for (int word = 0; word < 2; ++word) {
            for (const char* p = kParis; *p; ++p) {
                if (*p == ' ') {
                    RadioRig::run(2 * kDotMs); // with the element gap, a letter's three dots
                    continue;
                }
                d.setKeyer(0u, 2u, true);
                RadioRig::run(*p == '.' ? kDotMs : 3 * kDotMs);
                d.setKeyer(0u, 2u, false);
                RadioRig::run(kDotMs);
            }
            RadioRig::run(6 * kDotMs);
        }
        d.setDspMode(0, 0, DeviceFunctionsAbstract::USB);
        // MOX on and off.
        d.setTrxMode(0, 0, true);
        RadioRig::run(300);
        d.setTrxMode(0, 0, false);
        RadioRig::run(100);
        // A sweep, a step every 50 ms, and a drive change.
        double lastHz = kSweepFromHz;
        for (int step = 1; step <= kSweepSteps; ++step) {
            lastHz = kSweepFromHz + step * kSweepStepHz;
            QVERIFY(d.setRxFreq(0, lastHz));
            RadioRig::run(50);
        }
        const int drivePercent = 40 + int(seed) * 10;
        QVERIFY(d.setDrive(0, unsigned(drivePercent)));

        // What the link still holds arrives, the last copies' replies with it; then nothing the
        // plug-in sends may turn the transceiver away from its last values.
        QString wrong;
        RadioRig::waitFor([&] { return (wrong = disagreement(lastHz, drivePercent)).isEmpty(); }, 5000);
        RadioRig::run(1500);
        wrong = disagreement(lastHz, drivePercent);
        zvsim::ImpairmentCounts in;
        zvsim::ImpairmentCounts out;
        QVERIFY(m_sim->impairmentCounts(zvsim::SimControl::Link::In, in));
        QVERIFY(m_sim->impairmentCounts(zvsim::SimControl::Link::Out, out));
        qInfo("the link to the transceiver: %s", in.format().c_str());
        qInfo("the link from it: %s", out.format().c_str());
        QVERIFY(m_sim->impairOff(zvsim::SimControl::Link::In) && m_sim->impairOff(zvsim::SimControl::Link::Out));
        QVERIFY2(in.offered > 100, "the plug-in's commands did not cross the impaired link");
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("the transceiver holds: ") + wrong));
        QVERIFY2(m_rig->boxes().isEmpty(), qPrintable(m_rig->boxes().join(QStringLiteral(" | "))));
    }
};

QTEST_MAIN(TestRoadRemote)
#include "test_road_remote.moc"
