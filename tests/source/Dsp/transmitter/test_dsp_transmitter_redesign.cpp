// Passband and tap-count changes in three steps (plan, build, install): the modulators'
// output across a change is bit for bit what the modulators give when designed again in
// place, so the convolution tail carries over; the owner's lock is held only for the
// exchange; the other settings of a modulator stay.
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "TransmitterProbe.h"
#include "support/DspMeasure.h"
#include "support/TimingCheck.h"
#include "thread/tq_thread_safe_ptr.h"

using namespace txtest;

namespace
{
using Run = std::function<void(COMPLEX*, unsigned)>;

// One change of the table: the modulator it is seen through, the same modulator built
// apart as the transmitter builds its own, the change in place on that one, and the change
// through the transmitter.
struct Case {
    const char* name;
    std::function<Run(orvxTransmitterProbe&)> live;
    std::function<Run()> reference;
    std::function<void(orvxTransmitter&)> change;
};

// Runs m on blocks; a call with no samples changes it by `then`, in place.
template <typename M> Run changedInPlace(std::shared_ptr<M> m, std::function<void(M&)> then)
{
    return [m, then](COMPLEX* x, unsigned n) {
        if (n == 0)
            then(*m);
        else
            m->process(x, n);
    };
}

// Each modulator as the transmitter's constructor leaves it.
Run sideband(double lowHz, double highHz, std::function<void(ModulatorSSB&)> then)
{
    auto m = std::make_shared<ModulatorSSB>();
    m->setBandwidth(lowHz / kRate, highHz / kRate);
    return changedInPlace(m, then);
}

Run envelope(std::function<void(ModulatorAM&)> then)
{
    auto m = std::make_shared<ModulatorAM>();
    m->setBandwidth(-3000 / kRate, 3000 / kRate);
    return changedInPlace(m, then);
}

Run fm(std::function<void(ModulatorNFM&)> then)
{
    auto m = std::make_shared<ModulatorNFM>();
    m->setSampleRate(kRate);
    m->setBandwidth(-8000 / kRate, 8000 / kRate);
    m->setDiviation(12500);
    return changedInPlace(m, then);
}

template <typename M> Run through(M& m)
{
    return [&m](COMPLEX* x, unsigned n) { m.process(x, n); };
}

const std::vector<Case>& cases()
{
    using P = orvxTransmitterProbe;
    using T = orvxTransmitter;
    static const std::vector<Case> all {
        { "ssb taps 7681, usb", [](P& p) { return through(p.usb()); },
            [] { return sideband(60, 3000, [](ModulatorSSB& m) { m.setTaps(7681); }); },
            [](T& t) { t.setFilterTapsSSB(7681); } },
        { "ssb taps 601, lsb", [](P& p) { return through(p.lsb()); },
            [] { return sideband(-3000, -60, [](ModulatorSSB& m) { m.setTaps(601); }); },
            [](T& t) { t.setFilterTapsSSB(601); } },
        { "ssb edges, usb", [](P& p) { return through(p.usb()); },
            [] {
                return sideband(60, 3000, [](ModulatorSSB& m) { m.setBandwidth(150 / kRate, 2400 / kRate); });
            },
            [](T& t) { t.setBandwidthSSB(150, 2400); } },
        { "ssb edges, lsb", [](P& p) { return through(p.lsb()); },
            [] {
                return sideband(
                    -3000, -60, [](ModulatorSSB& m) { m.setBandwidth(-2400 / kRate, -150 / kRate); });
            },
            [](T& t) { t.setBandwidthSSB(150, 2400); } },
        { "am taps, am", [](P& p) { return through(p.am()); },
            [] { return envelope([](ModulatorAM& m) { m.setTaps(3001); }); },
            [](T& t) { t.setFilterTapsAM(3001); } },
        { "am taps, dsb", [](P& p) { return through(p.dsb()); },
            [] { return sideband(-3000, 3000, [](ModulatorSSB& m) { m.setTaps(3001); }); },
            [](T& t) { t.setFilterTapsAM(3001); } },
        { "am taps, nfm", [](P& p) { return through(p.nfm()); },
            [] { return fm([](ModulatorNFM& m) { m.setTaps(3001); }); },
            [](T& t) { t.setFilterTapsAM(3001); } },
        { "am band, am", [](P& p) { return through(p.am()); },
            [] { return envelope([](ModulatorAM& m) { m.setBandwidth(-2000 / kRate, 2000 / kRate); }); },
            [](T& t) { t.setBandwidthAM(2000); } },
        { "am band, dsb", [](P& p) { return through(p.dsb()); },
            [] {
                return sideband(
                    -3000, 3000, [](ModulatorSSB& m) { m.setBandwidth(-2000 / kRate, 2000 / kRate); });
            },
            [](T& t) { t.setBandwidthAM(2000); } },
        { "nfm band", [](P& p) { return through(p.nfm()); },
            [] { return fm([](ModulatorNFM& m) { m.setBandwidth(-5000 / kRate, 5000 / kRate); }); },
            [](T& t) { t.setBandwidthNFM(5000); } },
        { "dig taps, digl", [](P& p) { return through(p.digl()); },
            [] { return sideband(-3000, -60, [](ModulatorSSB& m) { m.setTaps(2049); }); },
            [](T& t) { t.setFilterTapsDIG(2049); } },
        { "dig taps, digu", [](P& p) { return through(p.digu()); },
            [] { return sideband(60, 3000, [](ModulatorSSB& m) { m.setTaps(2049); }); },
            [](T& t) { t.setFilterTapsDIG(2049); } },
        { "digl edges", [](P& p) { return through(p.digl()); },
            [] {
                return sideband(
                    -3000, -60, [](ModulatorSSB& m) { m.setBandwidth(-2500 / kRate, -300 / kRate); });
            },
            [](T& t) { t.setBandwidthDIGL(300, 2500); } },
        { "digu edges", [](P& p) { return through(p.digu()); },
            [] {
                return sideband(60, 3000, [](ModulatorSSB& m) { m.setBandwidth(300 / kRate, 2500 / kRate); });
            },
            [](T& t) { t.setBandwidthDIGU(300, 2500); } },
        { "taps too many: inactive", [](P& p) { return through(p.usb()); },
            [] { return sideband(60, 3000, [](ModulatorSSB& m) { m.setTaps(20000); }); },
            [](T& t) { t.setFilterTapsSSB(20000); } },
    };
    return all;
}
} // namespace

class TestDspTransmitterRedesign : public QObject
{
    Q_OBJECT
private slots:
    // Blocks before and after the change, through the transmitter's modulator and through a
    // twin changed in place: the same bits, the tail of the old design included.
    void acrossAChange_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(cases().size()); ++i)
            QTest::newRow(cases()[std::size_t(i)].name) << i;
    }
    void acrossAChange()
    {
        QFETCH(int, index);
        const Case& c = cases()[std::size_t(index)];
        orvxTransmitter t;
        orvxTransmitterProbe p { t };
        Run live = c.live(p);
        Run reference = c.reference();
        const auto x = speechLike(200 * 40, 7);
        std::vector<COMPLEX> got;
        std::vector<COMPLEX> want;
        for (unsigned b = 0; b < 40; ++b) {
            if (b == 17) {
                c.change(t);
                reference(nullptr, 0);
            }
            std::vector<COMPLEX> a(x.begin() + b * 200, x.begin() + (b + 1) * 200);
            std::vector<COMPLEX> r = a;
            live(a.data(), 200);
            reference(r.data(), 200);
            got.insert(got.end(), a.begin(), a.end());
            want.insert(want.end(), r.begin(), r.end());
        }
        QVERIFY(zvtest::bitIdentical(got, want));
    }

    // The stored passbands follow at install, and the monitor low-pass of the current mode.
    void passbandsAndMonitor()
    {
        orvxTransmitter t;
        orvxTransmitterProbe p { t };
        t.setMode(DeviceFunctionsAbstract::USB);
        orvxTransmitter::Redesign plan = t.prepareBandwidthSSB(200, 2200);
        QCOMPARE(p.edgesUSB(), (std::array<double, 2> { 60.0, 3000.0 }));
        plan.build();
        QCOMPARE(p.edgesUSB(), (std::array<double, 2> { 60.0, 3000.0 }));
        t.install(plan);
        QCOMPARE(p.edgesUSB(), (std::array<double, 2> { 200.0, 2200.0 }));
        QCOMPARE(p.edgesLSB(), (std::array<double, 2> { -2200.0, -200.0 }));
        orvxIirFilter monitor;
        monitor.init(orvxIirFilter::Filter::Chebyshev, orvxIirFilter::Type::LowPass, 2200, kRate, 8, 1.0);
        const auto a
            = impulseResponse([&](COMPLEX* x, unsigned n) { p.monitorLowPass().process(x, int(n)); }, 600);
        const auto b = impulseResponse([&](COMPLEX* x, unsigned n) { monitor.process(x, int(n)); }, 600);
        QVERIFY(zvtest::bitIdentical(a, b));
        // A second install of the same plan exchanges nothing back.
        t.install(plan);
        QCOMPARE(p.edgesUSB(), (std::array<double, 2> { 200.0, 2200.0 }));
        ModulatorSSB reference;
        reference.setBandwidth(200 / kRate, 2200 / kRate, 1537);
        const auto u = impulseResponse([&](COMPLEX* x, unsigned n) { p.usb().process(x, n); }, 2400);
        const auto v = impulseResponse([&](COMPLEX* x, unsigned n) { reference.process(x, n); }, 2400);
        QVERIFY(zvtest::bitIdentical(u, v));
        // Not in an envelope mode: the AM band leaves the monitor where it is.
        t.setBandwidthAM(1500);
        QCOMPARE(p.bandwidthAM(), 1500.0);
        p.monitorLowPass().clear();
        const auto c
            = impulseResponse([&](COMPLEX* x, unsigned n) { p.monitorLowPass().process(x, int(n)); }, 600);
        monitor.clear();
        const auto d = impulseResponse([&](COMPLEX* x, unsigned n) { monitor.process(x, int(n)); }, 600);
        QVERIFY(zvtest::bitIdentical(c, d));
    }

    // The NFM band limit changes alone: CTCSS and burst tone settings stay.
    void nfmKeepsItsTones()
    {
        orvxTransmitter t;
        orvxTransmitterProbe p { t };
        t.setEnableCTCSS(true);
        t.setToneCTCSS(20);
        t.setLevelCTCSS(40);
        t.setBurstToneFreq(2000);
        t.setFilterTapsAM(4001);
        t.setBandwidthNFM(7000);
        QVERIFY(p.nfm().ctcssEnabled());
        QCOMPARE(p.nfm().ctcssLevel(), 0.4);
        QCOMPARE(p.nfm().burstFrequency(), 2000.0);
        QCOMPARE(p.nfm().bandTaps(), 4001);
        QCOMPARE(p.nfm().bandHigh(), 7000 / kRate);
    }

    // With the owner's arrangement (plan and install under the lock, build without it) the
    // lock is held for a small part of a design; a design in one call holds it throughout.
    // Counted over the waits of a thread that takes the lock all along: one preemption of the
    // busy machine may make one wait long, a design in the lock makes one per design.
    void lockHeldOnlyForTheExchange()
    {
        using Clock = std::chrono::steady_clock;
        auto tx = tq::memory::make_safe_ptr<orvxTransmitter>();
        std::atomic<bool> stop { false };
        std::atomic<int> phase { 0 };
        std::mutex waitsMutex;
        std::vector<double> waits[2];
        std::thread watcher([&] {
            while (!stop) {
                const int now = phase.load();
                const auto t0 = Clock::now();
                {
                    auto locked = tx.get_for_write();
                }
                const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
                {
                    std::lock_guard<std::mutex> lock(waitsMutex);
                    waits[now].push_back(us);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        });
        std::vector<double> designs;
        for (int i = 0; i < 6; ++i) {
            const int taps = i % 2 ? 1537 : 7681;
            orvxTransmitter::Redesign plan = tx.get_for_write()->prepareFilterTapsSSB(taps);
            const auto t0 = Clock::now();
            plan.build();
            if (taps == 7681)
                designs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            tx.get_for_write()->install(plan);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        phase = 1;
        // The watcher's next wait is counted in the new phase.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (int i = 0; i < 6; ++i) {
            tx.get_for_write()->setFilterTapsSSB(i % 2 ? 1537 : 7681);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        stop = true;
        watcher.join();
        std::sort(designs.begin(), designs.end());
        const double designUs = designs[designs.size() / 2];
        const auto over = [&](int p, double bound) {
            return std::count_if(waits[p].begin(), waits[p].end(), [bound](double us) { return us > bound; });
        };
        const auto longest = [&](int p) {
            return waits[p].empty() ? 0.0 : *std::max_element(waits[p].begin(), waits[p].end());
        };
        const QString times
            = QString("7681-tap design %1 us (median); staged: longest wait %2 us, %3 over a quarter "
                      "design; in one call: longest %4 us, %5 over half a design")
                  .arg(designUs)
                  .arg(longest(0))
                  .arg(over(0, designUs / 4))
                  .arg(longest(1))
                  .arg(over(1, designUs / 2));
        qInfo().noquote() << times;
        ZV_TIMING_VERIFY(over(0, designUs / 4) <= 1, qPrintable(times));
        ZV_TIMING_VERIFY(over(1, designUs / 2) >= 2, qPrintable(times));
    }
};

QTEST_MAIN(TestDspTransmitterRedesign)
#include "test_dsp_transmitter_redesign.moc"
