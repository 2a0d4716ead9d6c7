// What each pass hands to the host: channel A to the audio server, the meters to the sensors,
// the audio to the output ring.
#include <QtTest>
#include <atomic>

#include "Dsp/receiver/orvxRxMeter.h"
#include "ReceiverScene.h"
#include "host/fake/FakeSensors.h"
#include "host/fake/FakeServers.h"
#include "vector/FpuGuard.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

using namespace rxtest;
using A = ReceiverTestAccess;
using Mode = DeviceFunctionsAbstract::Mode;
using zvtest::SceneSignal;

namespace
{
// Records the first sample handed over and whether the calling thread flushes denormals.
class ProbeAudioServer : public fakehost::FakeAudioServer
{
public:
    // Runs on whichever thread processes the receiver's audio. It keeps only the first sample of
    // the latest non-empty block, so after a loop of packets it belongs to the last one.
    void writeRx(unsigned int receiver, Tamrel::complex<double>* data, unsigned int count) override
    {
        // An empty block has no data[0] to read, so the previous sample stays.
        if (count > 0)
            first = data[0];
#if defined(__SSE__) || defined(__x86_64__)
        // In the SSE control register 0x8000 is flush-to-zero and 0x0040 is denormals-are-zero.
        // Comparing with the full pair requires both bits, so one alone stores false.
        flushToZero.store((_mm_getcsr() & 0x8040u) == 0x8040u);
#endif
        // Passing the call on keeps it in the fake's record, which the tests count and inspect.
        FakeAudioServer::writeRx(receiver, data, count);
    }
    Cplx first {};
    // Atomic because the receiver's thread stores it while the test thread loads it.
    std::atomic<bool> flushToZero { false };
};

std::vector<Cplx> packet(zvtest::RxScene& scene)
{
    return scene.generate(kPacket);
}
} // namespace

class TestReceiverWiring : public QObject
{
    Q_OBJECT

private slots:
    void audioServerQuery_data()
    {
        QTest::addColumn<bool>("active");
        QTest::newRow("active") << true;
        QTest::newRow("inactive") << false;
    }
    // Asking whether the server is active must cost one query per pass, and only a positive answer
    // may lead to a block being handed over.
    void audioServerQuery()
    {
        QFETCH(bool, active);
        R r(1);
        ProbeAudioServer server;
        server.setActive(active);
        r.setAudioServer(&server);
        zvtest::RxScene scene(39062.5, 2);
        scene.add(SceneSignal::am(0, -20));
        for (int i = 0; i < 5; ++i) {
            auto in = packet(scene);
            // A null output pointer means that nothing is read back; the pass and its calls to the
            // server still take place.
            r.processInline(in.data(), nullptr, kPacket);
        }
        QCOMPARE(server.calls().count("isActive"), 5);
        // The query carries 0 although the receiver was built with 1, while the block handed over
        // below carries the receiver's own number.
        QCOMPARE(server.calls().last("isActive").args.at(0).toUInt(), 0u);
        QCOMPARE(server.calls().count("writeRx"), active ? 5 : 0);
        if (active) {
            QCOMPARE(server.calls().last("writeRx").args.at(0).toUInt(), 1u);
            QCOMPARE(server.calls().last("writeRx").args.at(1).toUInt(), unsigned(kPacket));
        }
    }

    // LSB with BIN on leaves the output as the exchanged pair: the server's left value is
    // the output's right one, and channel B's mix does not reach the server.
    void audioServerGetsChannelABeforeStereo()
    {
        Cplx handed[2];
        Cplx output[2];
        // Each round builds its own receiver and an identical scene, so channel B is the sole
        // difference between the two sets of results.
        for (int withB = 0; withB < 2; ++withB) {
            R r(0);
            ProbeAudioServer server;
            server.setActive(true);
            r.setAudioServer(&server);
            r.setAgcGain(0, 0);
            r.setAgcParam(1, 100, 100, false);
            r.setEnableBIN(true);
            r.setBandFilter(0, -2900, -100);
            r.setDownConvert(1, 1500);
            r.setEnableChannelB(withB == 1);
            r.setMode(Mode::LSB);
            r.clear();
            zvtest::RxScene scene(39062.5, 2);
            scene.add(SceneSignal::tone(-1000, -20));
            scene.add(SceneSignal::tone(-2000, -20));
            std::vector<Cplx> out(kPacket);
            // Both the probe's sample and the output vector are overwritten by each packet, so the
            // comparison uses the last of the 40, at the same position in both.
            for (int i = 0; i < 40; ++i) {
                auto in = packet(scene);
                QVERIFY(r.processInline(in.data(), out.data(), kPacket));
            }
            handed[withB] = server.first;
            output[withB] = out[0];
        }
        QCOMPARE(handed[0].re, output[0].im);
        // Compared with QCOMPARE rather than a loose tolerance, because channel B must leave the
        // server's samples alone.
        QCOMPARE(handed[1].re, handed[0].re);
        // Shows that channel B really was in the output; without it the check above would also
        // pass if B had never been mixed in.
        QVERIFY(std::fabs(output[1].im - output[0].im) > 1e-4);
    }

    // Fixes the order of the sensor calls as well as their number: 3 passes of 4 calls each give
    // the 12 expected, and index modulo 4 gives the place within a pass.
    void sensorsAfterEveryPass()
    {
        R r(0);
        fakehost::FakeSensors sensors;
        r.setSensors(&sensors);
        zvtest::RxScene scene(39062.5, 2);
        scene.add(SceneSignal::am(0, -20));
        for (int i = 0; i < 3; ++i) {
            auto in = packet(scene);
            r.processInline(in.data(), nullptr, kPacket);
        }
        const auto calls = sensors.calls().all();
        QCOMPARE(calls.size(), 12);
        const QStringList order { "setRxAdc", "setRxDbm", "setRxDbm", "setWfmStereo" };
        for (int i = 0; i < calls.size(); ++i)
            QCOMPARE(calls[i].name, order[i % 4]);
        QCOMPARE(calls[1].args.at(1).toUInt(), 0u);
        QCOMPARE(calls[2].args.at(1).toUInt(), 1u);
        QCOMPARE(calls[3].args.at(1).toBool(), false);
        double levelA = 0;
        A::channel(r, 0).meter->getDbm(&levelA);
        // Index 9 is 2 * 4 + 1, the first setRxDbm of the third pass. No pass has run since, so
        // channel A's meter still holds the level that was reported, narrowed here to float as the
        // sensor received it.
        QCOMPARE(calls[9].args.at(2).toFloat(), float(levelA));

        // Null detaches the sensors: another pass still runs, and the record stays at 12.
        r.setSensors(nullptr);
        auto in = packet(scene);
        r.processInline(in.data(), nullptr, kPacket);
        QCOMPARE(sensors.calls().all().size(), 12);
    }

    // With nobody reading the output, the ring takes 81 packets and then its fill stops growing.
    // The meters must not depend on there being room for audio.
    void fullOutputRingDropsAudioKeepsMeters()
    {
        R r(0);
        fakehost::FakeSensors sensors;
        r.setSensors(&sensors);
        zvtest::RxScene scene(39062.5, 2);
        scene.add(SceneSignal::am(0, -20));
        for (int i = 0; i < 81; ++i) {
            auto in = packet(scene);
            r.processInline(in.data(), nullptr, kPacket); // nothing read back
        }
        QCOMPARE(A::outputStored(r), 81u * kPacket);
        // Forgets the calls of the filling phase, so the 6 expected below are 3 passes times 2
        // channels.
        sensors.calls().clear();
        for (int i = 0; i < 3; ++i) {
            auto in = packet(scene);
            r.processInline(in.data(), nullptr, kPacket);
        }
        QCOMPARE(A::outputStored(r), 81u * kPacket);
        QCOMPARE(sensors.calls().count("setRxDbm"), 6);
    }

    // Uses Start rather than processInline, so that the probe reads the control register of the
    // receiver's own thread; that register is separate for each thread.
    void runFlushesDenormals()
    {
        R r(0);
        ProbeAudioServer server;
        server.setActive(true);
        r.setAudioServer(&server);
        r.Start();
        QVERIFY(A::settle(r));
        QVERIFY(server.flushToZero.load());
        r.Stop();
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the class.
QTEST_GUILESS_MAIN(TestReceiverWiring)
#include "test_dsp_receiver_wiring.moc"
