// A remote station: the built plug-in, loaded as the host loads it, against the simulated
// transceiver over a long internet path on the command link (100 ms each way with up to 20 ms of
// jitter, 2 % of the datagrams lost each way, some overtaken). A keying run at 30 words a minute,
// MOX on and off, a frequency sweep and a drive change: once the link has carried what it will,
// the transceiver holds the plug-in's last values, whatever the link lost, for every seed of
// its losses.
#include <QtTest>

#include "RadioRig.h"
#include "host/testhost/EndState.h"
#include "host/testhost/Soak.h"
#include "interfaces/DeviceAbstract.h"
#include "interfaces/DeviceFunctionsAbstract.h"

using namespace roadtest;

namespace
{
// A dot at 30 words a minute.
constexpr int kDotMs = 40;
// "PARIS", the word a speed is counted by, as dots (1) and dashes (3) with their letter gaps.
const char kParis[] = ".--. .- .-. .. ...";
constexpr double kSweepFromHz = 14000000.0;
constexpr double kSweepStepHz = 5000.0;
constexpr int kSweepSteps = 20;
} // namespace

class TestRoadRemote : public QObject
{
    Q_OBJECT
    std::unique_ptr<zvsim::SimControl> m_sim;
    std::unique_ptr<RadioRig> m_rig;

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
        zvsim::ImpairmentSettings path = zvroad::remoteStationLink(seed);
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
        // plug-in sends may turn the transceiver away from its last values: the key up, receive,
        // receiver 0's frequency and the drive, as the transceiver holds them.
        zvroad::HostLast last;
        last.rxHz[0] = lastHz;
        last.drivePercent = drivePercent;
        const zvroad::EndState end = zvroad::settledEndState(*m_sim, last);
        zvsim::ImpairmentCounts in;
        zvsim::ImpairmentCounts out;
        QVERIFY(m_sim->impairmentCounts(zvsim::SimControl::Link::In, in));
        QVERIFY(m_sim->impairmentCounts(zvsim::SimControl::Link::Out, out));
        qInfo("the link to the transceiver: %s", in.format().c_str());
        qInfo("the link from it: %s", out.format().c_str());
        QVERIFY(m_sim->impairOff(zvsim::SimControl::Link::In) && m_sim->impairOff(zvsim::SimControl::Link::Out));
        QVERIFY2(in.offered > 100, "the plug-in's commands did not cross the impaired link");
        QVERIFY2(end.agrees(), qPrintable(end.line()));
        QVERIFY2(m_rig->boxes().isEmpty(), qPrintable(m_rig->boxes().join(QStringLiteral(" | "))));
    }
};

QTEST_MAIN(TestRoadRemote)
#include "test_road_remote.moc"
