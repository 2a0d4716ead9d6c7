// The IQ notch bank on its own and the hub's slots that apply the host's per-band lists.
#include <QtTest>

#include <cmath>

#include "HubAccess.h"
#include "support/MessageCapture.h"

using namespace hubtest;

namespace {
constexpr double kDds = 7000000.0;

// Level (dB) of a tone at offsetHz after the bank, over the last half of 8000 samples.
double levelThrough(IQNotchFilter& bank, double offsetHz)
{
    auto x = zvtest::complexTone(offsetHz / kRate, 8000, 0.1);
    for (int k = 0; k < 8000; k += 200)
        bank.process(x.data() + k, 200);
    return zvtest::toneLevelDb(x.data() + 4000, 4000, offsetHz / kRate);
}

std::size_t bandOf(double hz)
{
    return std::size_t(capabilities()->getBandFromFreq(hz));
}
} // namespace

class TestHubNotch : public QObject
{
    Q_OBJECT

private slots:
    void freshBankPassesBlocks()
    {
        IQNotchFilter bank(8);
        QVERIFY(!bank.active());
        QCOMPARE(bank.dds(), 1900000.0);
        QCOMPARE(bank.sampleRate(), 39062.5);
        for (std::size_t i = 0; i < 8; ++i) {
            QCOMPARE(bank.frequency(i), 0.0);
            QVERIFY(!bank.enable(i));
            QCOMPARE(bank.notch(i)->frequency(), -1900000.0);
            QCOMPARE(bank.notch(i)->sampleRate(), 39062.5);
        }
        const auto x = zvtest::randomBlock(400, 1);
        auto y = x;
        bank.process(y.data(), 400);
        QVERIFY(zvtest::bitIdentical(x, y));
        bank.setActive(true);
        bank.process(y.data(), 400);
        QVERIFY2(zvtest::bitIdentical(x, y), "every notch is off and far outside the band");
    }

    void notchFollowsItsCarrier()
    {
        IQNotchFilter bank(8);
        bank.setDds(kDds);
        bank.setFrequency(3, kDds + 1000.0);
        bank.setWidth(3, 100.0);
        bank.setEnable(3, true);
        bank.setActive(true);
        QCOMPARE(bank.notch(3)->frequency(), 1000.0);
        QCOMPARE(bank.width(3), 50.0);
        QVERIFY2(levelThrough(bank, 1000.0) < -20.0 - 30.0, "the carrier at +1 kHz is removed");

        bank.setDds(kDds + 10000.0);
        QCOMPARE(bank.notch(3)->frequency(), -9000.0);
        QVERIFY(levelThrough(bank, -9000.0) < -50.0);
        QVERIFY2(std::fabs(levelThrough(bank, 1000.0) + 20.0) < 0.5, "+1 kHz passes now");

        // 1 MHz higher the carrier is outside the received band: the notch stops acting.
        bank.setDds(kDds + 1000000.0 + 10000.0);
        QCOMPARE(bank.notch(3)->frequency(), -1009000.0);
        const auto x = zvtest::randomBlock(400, 2);
        auto y = x;
        bank.process(y.data(), 400);
        QVERIFY(zvtest::bitIdentical(x, y));
    }

    void fuzzyEqualValuesChangeNothing()
    {
        IQNotchFilter bank(8);
        IQNotchFilter twin(8);
        for (IQNotchFilter* b : { &bank, &twin }) {
            b->setDds(kDds);
            b->setFrequency(0, kDds + 500.0);
            b->setEnable(0, true);
            b->setActive(true);
        }
        auto x = zvtest::complexTone(500.0 / kRate, 2000, 0.1);
        auto y = x;
        bank.process(x.data(), 1000);
        twin.process(y.data(), 1000);
        // Equal within 1e-12: no move, so no restart of the notch (which a setter brings).
        bank.setDds(kDds * (1.0 + 1e-13));
        bank.setFrequency(0, (kDds + 500.0) * (1.0 + 1e-13));
        bank.setFrequency(1, 0.0);
        bank.setSampleRate(39062.5 * (1.0 + 1e-13));
        QCOMPARE(bank.dds(), kDds);
        QCOMPARE(bank.frequency(1), 0.0);
        bank.process(x.data() + 1000, 1000);
        twin.process(y.data() + 1000, 1000);
        QVERIFY(zvtest::bitIdentical(x, y));
        // A real change does restart it.
        bank.setFrequency(0, kDds + 500.0 + 1.0);
        QCOMPARE(bank.notch(0)->frequency(), 501.0);
        bank.setSampleRate(78125.0);
        for (std::size_t i = 0; i < 8; ++i)
            QCOMPARE(bank.notch(i)->sampleRate(), 78125.0);
        bank.update();
        QCOMPARE(bank.notch(0)->frequency(), 501.0);
    }

    void indexBeyondTheBankIsIgnored()
    {
        IQNotchFilter bank(8);
        bank.setFrequency(8, 1.0);
        bank.setEnable(8, true);
        bank.setWidth(8, 500.0);
        bank.setEnable(1000, true);
        QCOMPARE(bank.frequency(8), 0.0);
        QVERIFY(!bank.enable(8));
        QCOMPARE(bank.width(8), 0.0);
        QVERIFY(bank.notch(8) == nullptr);
    }

    void hubAppliesTheBandsList()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        const std::size_t band160 = bandOf(1900000.0);
        const std::size_t band20 = bandOf(14100000.0);
        QVERIFY2(band160 != band20 && band160 != std::size_t(-1), "the default plan has both bands");
        QCOMPARE(hub.currentBand(0), band160);
        QCOMPARE(hub.currentBand(1), band160);
        QVERIFY_EXCEPTION_THROWN(hub.currentBand(2), std::out_of_range);

        // Both banks sit at 1.9 MHz after construction: a 160 m entry reaches both.
        hub.onRnfParam(band160, 2, true, 1901000.0, 200.0);
        hub.onRnfEnabled(band160, true);
        for (const auto& b : A::notchBanks(hub)) {
            auto bank = b.get_for_read();
            QVERIFY(bank->active());
            QVERIFY(bank->enable(2));
            QCOMPARE(bank->frequency(2), 1901000.0);
            QCOMPARE(bank->width(2), 100.0);
            QCOMPARE(bank->notch(2)->frequency(), 1000.0);
        }
        // A band neither listens to changes nothing.
        hub.onRnfParam(band20, 2, false, 14100000.0, 400.0);
        hub.onRnfEnabled(band20, false);
        for (const auto& b : A::notchBanks(hub)) {
            auto bank = b.get_for_read();
            QVERIFY(bank->active() && bank->enable(2));
            QCOMPARE(bank->frequency(2), 1901000.0);
        }
        // The band of the main channel counts: receiver 1's offset moves it out of 160 m.
        A::receivers(hub)[1].get_for_write()->setDownConvert(0, 200000.0);
        QVERIFY(hub.currentBand(1) != band160);
        hub.onRnfParam(band160, 4, true, 1950000.0, 300.0);
        QVERIFY(A::notchBanks(hub)[0].get_for_read()->enable(4));
        QVERIFY(!A::notchBanks(hub)[1].get_for_read()->enable(4));
        // An id beyond the bank's eight notches is ignored, and nothing ends.
        hub.onRnfParam(band160, 8, true, 1902000.0, 100.0);
        hub.onRnfParam(band160, 1000000, true, 1902000.0, 100.0);
        for (std::size_t i = 0; i < 8; ++i)
            QVERIFY(A::notchBanks(hub)[0].get_for_read()->frequency(i) != 1902000.0);
    }

    void noBandMatchesNothing()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        // 0.4 MHz lies in no amateur band: no band number of the host's list matches it.
        A::receivers(hub)[0].get_for_write()->setDownConvert(0, -1500000.0);
        QCOMPARE(hub.currentBand(0), std::size_t(-1));
        const std::size_t bands = std::size_t(capabilities()->listAmatureBands().size());
        QVERIFY(bands > 0);
        for (std::size_t b = 0; b < bands; ++b)
            hub.onRnfEnabled(b, true);
        QVERIFY(!A::notchBanks(hub)[0].get_for_read()->active());
        QVERIFY(A::notchBanks(hub)[1].get_for_read()->active());
    }
};

QTEST_MAIN(TestHubNotch)
#include "test_hub_notch.moc"
