// The receive road: a frame of the stream through blanker, notches, the host's IQ taps,
// the panorama and the receivers, then the receivers' audio mixed into the replies and the
// host's outputs. Chains are compared bit for bit with references built here from the same
// blocks in the documented order.
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

#include "Control/audio/voiceRecorder.h"
#include "HubAccess.h"
#include "host/fake/FakeServers.h"
#include "source/Control/audio/VoiceFixture.h"
#include "support/MessageCapture.h"

using namespace hubtest;

namespace {
constexpr double kVoiceGain = 1.9;
constexpr double kVoiceBack = 1.0 / 1.9;
constexpr double kMixGain = 0.7;

void scaled(std::vector<Cplx>& x, double g)
{
    for (Cplx& v : x) {
        v.re *= g;
        v.im *= g;
    }
}

// A band with impulses (for the blanker) and a carrier 2 kHz above the centre (for the notch)
// under a tone 1 kHz below it, as receiver 0 hears it in LSB.
std::vector<Cplx> band(int n, unsigned seed)
{
    auto x = zvtest::complexTone(-1000.0 / kRate, n, 0.01);
    const auto carrier = zvtest::complexTone(2000.0 / kRate, n, 0.02);
    const auto noise = zvtest::randomBlock(n, seed);
    for (int k = 0; k < n; ++k) {
        x[std::size_t(k)].re += carrier[std::size_t(k)].re + 1e-4 * noise[std::size_t(k)].re;
        x[std::size_t(k)].im += carrier[std::size_t(k)].im + 1e-4 * noise[std::size_t(k)].im;
        if (k % 173 == 5)
            x[std::size_t(k)] = { 0.8, -0.7 };
    }
    return x;
}

void placeNotch(IQNotchFilter& bank)
{
    bank.setFrequency(0, 1900000.0 + 2000.0);
    bank.setWidth(0, 100.0);
    bank.setEnable(0, true);
    bank.setActive(true);
}

std::vector<Cplx> read(CircularBuffer<COMPLEX>& ring)
{
    std::vector<Cplx> out(ring.readAvailable());
    if (!out.empty())
        ring.read(out.data(), int(out.size()));
    return out;
}
} // namespace

class TestHubRxRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(voicetest::setVoiceDir(true)); }

    void shortOrMisnumberedFramesTouchNothing_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("count");
        QTest::newRow("199 samples") << 199 << 1;
        QTest::newRow("empty block") << 0 << 2;
        QTest::newRow("no receiver") << 200 << 0;
        QTest::newRow("three receivers") << 200 << 3;
    }

    void shortOrMisnumberedFramesTouchNothing()
    {
        QFETCH(int, size);
        QFETCH(int, count);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        fakehost::FakeIqServer iq;
        hub.setIqServer(&iq);
        A::setInlineReceivers(hub, true);
        placeNotch(*A::notchBanks(hub)[0].get_for_write());
        A::audioRing(hub, 0).write(constant(300, 0.1, 0.1).data(), 300);
        A::audioRing(hub, 1).write(constant(300, 0.1, 0.1).data(), 300);
        QVector<Cplx> blocks[3];
        const auto x = band(size > 0 ? size : 1, 1);
        for (auto& b : blocks)
            for (int k = 0; k < size; ++k)
                b.append(x[std::size_t(k)]);
        const QVector<Cplx> before = blocks[0];
        QVector<Cplx> audio(200, Cplx { 9.0, 9.0 });

        QVERIFY(!hub.processRx(blocks, audio, unsigned(count), unsigned(count)));
        QCOMPARE(iq.calls().count("writeIq"), 0);
        QCOMPARE(A::iqRing(hub, 0).readAvailable(), 0u);
        QCOMPARE(blocks[0].size(), before.size());
        for (int k = 0; k < before.size(); ++k)
            QVERIFY2(blocks[0][k].re == before[k].re && blocks[0][k].im == before[k].im, "the frame is left as it was");
        QCOMPARE(A::audioRing(hub, 0).readAvailable(), 300u);
        QCOMPARE(A::audioRing(hub, 1).readAvailable(), 300u);
        QCOMPARE(A::mixedRing(hub).readAvailable(), 0u);
        QCOMPARE(audio.first().re, 9.0);
        hub.setIqServer(nullptr);
    }

    void roadInItsOrder()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        fakehost::FakeIqServer iq;
        hub.setIqServer(&iq);
        A::setInlineReceivers(hub, true);
        auto recorder = std::make_shared<voiceRecorder>(0);
        QVERIFY(recorder->open());
        hub.setVoices({ recorder });
        QVERIFY(recorder->onRec(true));
        {
            auto nb = A::blankers(hub)[0].get_for_write();
            nb->onNb1(true);
            nb->onNb2(true);
        }
        placeNotch(*A::notchBanks(hub)[0].get_for_write());
        A::rxSpectra(hub)[0].get_for_write()->setSendSpectrum(true);

        // The references: the same blocks, in the documented order, built here. Receiver 1
        // of the hub is built exactly as receiver 0 and gets the cleaned block directly.
        NoiseBlanker blanker;
        blanker.init(true, true, 2.65, 2.48);
        IQNotchFilter bank(8);
        placeNotch(bank);
        PanSpectrumZavrin2 spectrum(0, rig.bridge.threadPool());
        spectrum.init(4096, Window::WINDOW::BlackmanNuttall);
        spectrum.setAverSpectrNum(12);
        spectrum.setAverSpectrType(0);
        spectrum.setSendSpectrum(true);
        orvxMixerZavrin2 mixer;
        const auto& reference = A::receivers(hub)[1];

        const int frames = 60;
        const auto x = band(kBlock * frames, 2);
        Frame f;
        std::vector<Cplx> cleanedAll;
        std::vector<Cplx> recordedWant;
        std::vector<Cplx> mixedWant;
        std::vector<Cplx> mixedGot;
        int audioBlocks = 0;
        for (int b = 0; b < frames; ++b) {
            f.fill(0, x, std::size_t(b) * kBlock);
            std::vector<Cplx> cleaned(x.begin() + b * kBlock, x.begin() + (b + 1) * kBlock);
            blanker.process(cleaned.data(), kBlock);
            bank.process(cleaned.data(), kBlock);
            spectrum.addBuffer(cleaned.data(), kBlock);
            cleanedAll.insert(cleanedAll.end(), cleaned.begin(), cleaned.end());
            std::vector<Cplx> audio(kBlock);
            const bool got = reference.get_for_write()->processInline(cleaned.data(), audio.data(), kBlock);
            if (got) {
                ++audioBlocks;
                scaled(audio, kVoiceGain);
                for (Cplx& v : audio)
                    v.im = v.re;
                recordedWant.insert(recordedWant.end(), audio.begin(), audio.end());
                scaled(audio, kVoiceBack);
                std::vector<Cplx> mixed(kBlock);
                Cplx* in[] = { audio.data() };
                mixer.process(in, mixed.data(), kBlock, 1);
                scaled(mixed, kMixGain);
                mixedWant.insert(mixedWant.end(), mixed.begin(), mixed.end());
            }

            if (hub.processRx(f.blocks, f.audio, 1, 1))
                mixedGot.insert(mixedGot.end(), f.audio.begin(), f.audio.end());
            // In place: the frame now holds the cleaned block.
            for (int k = 0; k < kBlock; ++k)
                QVERIFY(f.blocks[0][k].re == cleaned[std::size_t(k)].re && f.blocks[0][k].im == cleaned[std::size_t(k)].im);
            QCOMPARE(iq.calls().count("writeIq"), b + 1);
            const auto call = iq.calls().last("writeIq");
            QCOMPARE(call.args.value(0).toULongLong(), 0ull);
            QCOMPARE(call.args.value(1).toULongLong(), 200ull);
            QCOMPARE(call.args.value(2).toDouble(), cleaned[0].re);
        }
        QVERIFY2(audioBlocks > 20, "the receiver gave audio for most frames");
        QVERIFY(recorder->onRec(false));

        QVERIFY(zvtest::bitIdentical(read(A::iqRing(hub, 0)), cleanedAll));
        // What the mixer made of the receiver's audio: the blocks processRx returned, then
        // what is left in the mixed ring.
        const auto left = read(A::mixedRing(hub));
        mixedGot.insert(mixedGot.end(), left.begin(), left.end());
        QVERIFY(zvtest::bitIdentical(mixedGot, mixedWant));

        // The panorama saw the cleaned blocks: its newest window gives the reference's
        // waterfall line (the averaged line also counts the passes the pool ran meanwhile).
        QThread::msleep(100);
        std::vector<float> got, want, averaged;
        {
            auto s = A::rxSpectra(hub)[0].get_for_write();
            s->process();
            s->getSpectrum(averaged, got);
        }
        spectrum.process();
        spectrum.getSpectrum(averaged, want);
        QCOMPARE(want.size(), std::size_t(4096));
        QVERIFY(got == want);

        // The recorder took the audio at 1.9 times the receiver's level.
        const QByteArray file = voicetest::readFile(voicetest::voicePath(0));
        QVERIFY(file.size() >= 72);
        const int samples = (file.size() - 72) / 16;
        QCOMPARE(samples, int(recordedWant.size()));
        for (int k = 0; k < samples; k += 37) {
            const Cplx s = voicetest::sampleAt(file, k);
            QCOMPARE(s.re, recordedWant[std::size_t(k)].re);
            QCOMPARE(s.im, recordedWant[std::size_t(k)].im);
        }
        hub.setIqServer(nullptr);
    }

    void fullIqRingLetsTheRestHaveTheBlock()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        A::setInlineReceivers(hub, true);
        // 100 places free: fewer than a block, so nothing of it goes in.
        const auto filler = constant(16384 - 100, 0.5, 0.5);
        A::iqRing(hub, 0).write(filler.data(), int(filler.size()));
        A::rxSpectra(hub)[0].get_for_write()->setSendSpectrum(true);
        QSignalSpy lines(A::rxSpectra(hub)[0].unsafe_get(), &PanSpectrumZavrin2::spectrum);
        Frame f;
        const auto x = band(kBlock * 40, 3);
        int returned = 0;
        for (int b = 0; b < 40; ++b) {
            f.fill(0, x, std::size_t(b) * kBlock);
            if (hub.processRx(f.blocks, f.audio, 1, 1))
                ++returned;
        }
        QCOMPARE(A::iqRing(hub, 0).readAvailable(), 16384u - 100u);
        // The spectrum still filled: a pass (this one or one the pool ran) showed a window.
        QThread::msleep(50);
        A::rxSpectra(hub)[0].get_for_write()->process();
        QVERIFY(lines.count() >= 1);
        QVERIFY2(returned > 10, "the receiver's audio came back although the host's ring was full");
    }

    void mixingTakesTheLeastFill()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        Frame f;
        // Receiver 1 silent: nothing mixed, receiver 0 keeps its audio up to the ring's size.
        const auto ahead = zvtest::randomBlock(4000, 5);
        QVERIFY(A::audioRing(hub, 0).write(ahead.data(), 4000));
        QVERIFY(!hub.processRx(f.blocks, f.audio, 2, 2));
        QCOMPARE(A::audioRing(hub, 0).readAvailable(), 4000u);
        QCOMPARE(A::mixedRing(hub).readAvailable(), 0u);
        QVERIFY(!A::audioRing(hub, 0).write(ahead.data(), 200));
        QVERIFY(A::audioRing(hub, 0).write(ahead.data(), 96));
        QCOMPARE(A::audioRing(hub, 0).readAvailable(), 4096u);

        // Receiver 1 catches up with 1000: exactly 1000 of each are mixed, the oldest.
        const auto behind = zvtest::randomBlock(1000, 6);
        QVERIFY(A::audioRing(hub, 1).write(behind.data(), 1000));
        QVERIFY(hub.processRx(f.blocks, f.audio, 2, 2));
        QCOMPARE(A::audioRing(hub, 0).readAvailable(), 3096u);
        QCOMPARE(A::audioRing(hub, 1).readAvailable(), 0u);
        orvxMixerZavrin2 mixer;
        std::vector<Cplx> want(1000);
        {
            std::vector<Cplx> a(ahead.begin(), ahead.begin() + 1000);
            std::vector<Cplx> b = behind;
            Cplx* in[] = { a.data(), b.data() };
            mixer.process(in, want.data(), 1000, 2);
            scaled(want, kMixGain);
        }
        std::vector<Cplx> got(f.audio.begin(), f.audio.end());
        const auto rest = read(A::mixedRing(hub));
        got.insert(got.end(), rest.begin(), rest.end());
        QVERIFY(zvtest::bitIdentical(got, want));

        // The backlog of receiver 0 mixed alone later: all 3096 at once, from the hub's own
        // buffers, not from the stream's 200-sample blocks.
        std::vector<Cplx> backlog(ahead.begin() + 1000, ahead.end());
        backlog.insert(backlog.end(), ahead.begin(), ahead.begin() + 96);
        QVERIFY(hub.processRx(f.blocks, f.audio, 1, 1));
        QCOMPARE(A::audioRing(hub, 0).readAvailable(), 0u);
        QCOMPARE(A::mixedRing(hub).readAvailable(), 3096u - 200u);
        QCOMPARE(f.blocks[0].size(), 200);
        std::vector<Cplx> wantBacklog(3096);
        {
            Cplx* in[] = { backlog.data() };
            mixer.process(in, wantBacklog.data(), 3096, 1);
            scaled(wantBacklog, kMixGain);
        }
        got.assign(f.audio.begin(), f.audio.end());
        const auto rest2 = read(A::mixedRing(hub));
        got.insert(got.end(), rest2.begin(), rest2.end());
        QVERIFY(zvtest::bitIdentical(got, wantBacklog));
    }

    void seventeenSilentBlocksAfterAStart()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        // Armed by a start; stopped again so that no receiver adds audio of its own.
        hub.Start(true);
        hub.Start(false);
        Frame f;
        const auto level = constant(200, 0.01, -0.01);
        for (int block = 1; block <= 19; ++block) {
            A::audioRing(hub, 0).write(level.data(), 200);
            A::audioRing(hub, 1).write(level.data(), 200);
            QVERIFY(hub.processRx(f.blocks, f.audio, 2, 2));
            double peak = 0.0;
            for (const Cplx& v : f.audio)
                peak = std::max(peak, std::abs(v.re) + std::abs(v.im));
            if (block <= 17)
                QVERIFY2(peak == 0.0, qPrintable(QString("block %1 must be silent").arg(block)));
            else
                QVERIFY2(peak > 0.0, qPrintable(QString("block %1 must carry audio").arg(block)));
        }
    }

    void mixedAudioReachesTheOpenResamplers()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        Frame f;
        const auto level = constant(200, 0.01, -0.005);
        // Closed: nothing goes in.
        for (int b = 0; b < 5; ++b) {
            A::audioRing(hub, 0).write(level.data(), 200);
            A::audioRing(hub, 1).write(level.data(), 200);
            hub.processRx(f.blocks, f.audio, 2, 2);
        }
        hub.soundCardOpen();
        A::notifier(hub)->setEnable(true);
        QVERIFY(A::soundCardResampler(hub).isOpen() && A::pcStreamResampler(hub).isOpen());
        QCOMPARE(A::soundCardResampler(hub).buffer()->readAvailable(), 0u);
        // Open: the mixed level, 0.7 times the sum of the two receivers, once the mixer's
        // volume has glided up. The blocks come far faster than the stream's pace, so each
        // waits until both converters took the one before: the road never waits for a
        // converter, and a block that finds one's input still full is dropped, as is a
        // conversion that finds its output full.
        for (int b = 0; b < 200; ++b) {
            A::audioRing(hub, 0).write(level.data(), 200);
            A::audioRing(hub, 1).write(level.data(), 200);
            hub.processRx(f.blocks, f.audio, 2, 2);
            for (orvxResamplerThread* r : { &A::soundCardResampler(hub), &A::pcStreamResampler(hub) }) {
                QVERIFY2(waitUntil([&] { return r->waiting() < orvxResamplerThread::kMinimumChunk; }, 20000),
                    qPrintable(QString("block %1 waits unconverted").arg(b)));
                auto out = r->buffer();
                if (out->readAvailable() > 3000) {
                    std::vector<Cplx> drop(2000);
                    out->read(drop.data(), 2000);
                }
            }
        }
        for (orvxResamplerThread* r : { &A::soundCardResampler(hub), &A::pcStreamResampler(hub) }) {
            QVERIFY(waitUntil([&] { return r->buffer()->readAvailable() >= 100; }));
            const auto out = read(*r->buffer());
            const Cplx last = out.back();
            QVERIFY2(std::fabs(last.re - 0.014) < 0.014 * 0.01, qPrintable(QString::number(last.re)));
            QVERIFY2(std::fabs(last.im + 0.007) < 0.007 * 0.01, qPrintable(QString::number(last.im)));
        }
        hub.soundCardClose();
        A::notifier(hub)->setEnable(false);
    }

    void processRxReturnsWholeBlocksOnly()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        Frame f;
        const auto ramp = voicetest::ramp(250, 0.001);
        A::mixedRing(hub).write(ramp.data(), 150);
        f.audio.fill(Cplx { 5.0, 5.0 });
        QVERIFY(!hub.processRx(f.blocks, f.audio, 1, 1));
        QCOMPARE(f.audio.first().re, 5.0);
        QCOMPARE(A::mixedRing(hub).readAvailable(), 150u);
        A::mixedRing(hub).write(ramp.data() + 150, 100);
        QVERIFY(hub.streamDsp()->processRx(f.blocks, f.audio, 1, 1));
        QCOMPARE(A::mixedRing(hub).readAvailable(), 50u);
        for (int k = 0; k < 200; ++k)
            QCOMPARE(f.audio[k].re, ramp[std::size_t(k)].re);
    }
};

QTEST_MAIN(TestHubRxRoad)
#include "test_hub_rxroad.moc"
