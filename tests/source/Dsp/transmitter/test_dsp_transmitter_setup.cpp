/*
 * Checks what a new orvxTransmitter contains and what its setters do to the signal blocks inside
 * it. Two tables drive most of the tests: one pairs a read-back with an expected construction
 * value, the other pairs a setter call with a check on the block it configures. Both go through a
 * probe wrapped around a transmitter built fresh for each row, so no row sees another's settings.
 * Filters are compared by impulse response against a reference block designed on the spot, since
 * their coefficients are not read directly. The remaining tests cover the meta-object, the soft
 * start, the warning for a bad filter index and a run of two transmitters side by side.
 */
#include <QtTest>

#include <QMetaMethod>
#include <functional>
#include <vector>

#include "TransmitterProbe.h"
#include "support/DspMeasure.h"
#include "support/MessageCapture.h"

using namespace txtest;
using Mode = DeviceFunctionsAbstract::Mode;

namespace
{
// The impulse responses of two blocks agree bit for bit: the block under test was designed
// as the reference was.
template <typename A, typename B> bool sameDesign(A& a, B& b, unsigned n = 2400)
{
    // The samples go through the block itself, not a copy, so its memories move on with each
    // comparison. A match also needs the block at rest beforehand, as the fresh reference is; one
    // that had already carried signal could differ although its design is right. The default of
    // 2400 samples is longer than the longest filter compared here, 2049 taps, so the tail of the
    // response is included.
    const auto ra = impulseResponse([&](COMPLEX* x, unsigned k) { a.process(x, k); }, n);
    const auto rb = impulseResponse([&](COMPLEX* x, unsigned k) { b.process(x, k); }, n);
    return zvtest::bitIdentical(ra, rb);
}

// Edges are signed audio frequencies in Hz and are divided by the sample rate before the design. A
// lower sideband therefore has both edges negative, with the larger magnitude first: -3000 and -60
// at 39062.5 Hz become -0.0768 and -0.001536. Swapping or mirroring the edges describes a
// different filter.
bool sidebandDesign(ModulatorSSB& m, double lowHz, double highHz, unsigned taps = 1537)
{
    ModulatorSSB reference;
    reference.setBandwidth(lowHz / kRate, highHz / kRate, taps);
    return sameDesign(m, reference);
}

// The AM filter is symmetric around zero, so one bandwidth gives both edges. The tap count is set
// before the bandwidth, and the band is then designed at that length.
bool amDesign(ModulatorAM& m, double hz, int taps = 1537)
{
    ModulatorAM reference;
    reference.setTaps(taps);
    reference.setBandwidth(-hz / kRate, hz / kRate);
    return sameDesign(m, reference);
}

// The enabled flag and the order are tested first, and the short-circuit keeps a disabled filter
// from being run at all. This is a recursive filter whose response has no last sample, so 600
// samples are a chosen window and not the full length as with the tapped filters. A false result
// can thus mean switched off, wrong order or wrong edge.
bool monitorAt(orvxIirFilter& lp, double hz)
{
    orvxIirFilter reference;
    reference.init(orvxIirFilter::Filter::Chebyshev, orvxIirFilter::Type::LowPass, hz, kRate, 8, 1.0);
    return lp.enabled && lp.order() == 8 && sameDesign(lp, reference, 600);
}

// One row of the setter table. The callables capture nothing, so the rows can live in a static
// table and be run in whatever order the test framework picks.
struct SetterCase {
    const char* name;
    // Gets the probe as well as the transmitter, because some rows first plant a marker value in a
    // block to find out whether the setter overwrites it or leaves it alone.
    std::function<void(orvxTransmitter&, orvxTransmitterProbe&)> apply;
    // Runs after apply on the same transmitter and returns a plain bool, so a row with several
    // conditions fails as a whole under its name.
    std::function<bool(orvxTransmitterProbe&)> check;
};

// The table is a function-local static, built on the first call and shared afterwards. References
// to its rows stay valid until the program ends, and both the data function and the test rely on
// seeing the same order, because a row is passed between them as an index.
const std::vector<SetterCase>& setterCases()
{
    using P = orvxTransmitterProbe;
    using T = orvxTransmitter;
    // Most rows pass a value outside the accepted range and expect the nearest limit. The hang
    // time is an exception: 0 rises to the lower limit of 1, but -5 ends at the upper limit of
    // 3000, and 2999.5 loses its fraction instead of being rounded up.
    static const std::vector<SetterCase> cases {
        { "agc hang 0 -> 1 ms", [](T& t, P&) { t.setAgcHangTime(0); },
            [](P& p) { return p.speechAgc().hang == 1; } },
        { "agc hang -5 -> 3000 ms", [](T& t, P&) { t.setAgcHangTime(-5); },
            [](P& p) { return p.speechAgc().hang == 3000; } },
        { "agc hang 2999.5 -> 2999 ms", [](T& t, P&) { t.setAgcHangTime(2999.5); },
            [](P& p) { return p.speechAgc().hang == 2999; } },
        { "agc gain -40: max -19, fixed -40", [](T& t, P&) { t.setAgcGain(-40); },
            [](P& p) {
                // The two gains are limited differently. The maximum gain stops at -19 dB, one
                // above the -20 dB minimum gain this AGC is built with, while the fixed gain takes
                // -40 as it is. The linear value must follow the limited figure: 10^(-19/20) is
                // about 0.112.
                return p.speechAgc().maxGainDb == -19 && p.speechAgc().fixedGainDb == -40
                    && qFuzzyCompare(p.speechAgc().maxGain, std::pow(10.0, -19.0 / 20));
            } },
        { "agc gain 150: both 120", [](T& t, P&) { t.setAgcGain(150); },
            [](P& p) {
                // 120 dB is a linear factor of 10^(120/20), which is 1e6, so this checks the limit
                // and the conversion together.
                return p.speechAgc().maxGainDb == 120 && p.speechAgc().fixedGainDb == 120
                    && qFuzzyCompare(p.speechAgc().fixedGain, 1e6);
            } },
        { "agc max amplitude 10 -> 6", [](T& t, P&) { t.setAgcMaxAmplitude(10); },
            [](P& p) { return p.speechAgc().targetDb == 6; } },
        { "agc max amplitude -3 -> -2.5", [](T& t, P&) { t.setAgcMaxAmplitude(-3); },
            [](P& p) { return p.speechAgc().targetDb == -2.5; } },
        { "limiter ceiling 0 dB -> 0.707",
            [](T& t, P& p) {
                // The ceiling is 1.0 before the call, which proves that 0.707 comes from the
                // setter. The same 0 dB therefore stands for two different ceilings, depending on
                // whether the setter has run.
                QVERIFY(p.limiter().ceiling == 1.0);
                t.setLimiterMaxAmplitude(0);
            },
            [](P& p) { return p.limiter().ceiling == 0.707; } },
        { "limiter hold 0 -> 1 ms", [](T& t, P&) { t.setLimiterHangTime(0); },
            [](P& p) { return p.limiter().hold == 1; } },
        { "processor boost 41 -> 100", [](T& t, P&) { t.setPreProcBoost(41); },
            [](P& p) { return p.processor().inputGain == 100.0; } },
        { "processor boost -60 -> 0.01", [](T& t, P&) { t.setPreProcBoost(-60); },
            [](P& p) { return p.processor().inputGain == 0.01; } },
        { "processor attack 0 -> 0.1", [](T& t, P&) { t.setPreProcAttack(0); },
            [](P& p) { return p.processor().attack == 0.1; } },
        { "processor release 500 -> 100", [](T& t, P&) { t.setPreProcRelease(500); },
            [](P& p) { return p.processor().release == 100; } },
        { "compressor type 7 -> soft", [](T& t, P&) { t.setCompType(7); },
            [](P& p) { return p.compressor().knee == 1; } },
        { "compressor type all bits -> hard",
            [](T& t, P&) {
                // The knee is already 0 after construction, so it is first moved to 1; otherwise
                // the check would pass even if the second call did nothing. With all 32 bits set
                // the value ends at 0, whereas 7 in the row above ends at 1, so large arguments do
                // not all go to the same end.
                t.setCompType(1);
                t.setCompType(4294967295u);
            },
            [](P& p) { return p.compressor().knee == 0; } },
        { "compressor attack 20 -> 5", [](T& t, P&) { t.setCompAttack(20); },
            [](P& p) { return p.compressor().attack == 5; } },
        { "compressor release 5 -> 10", [](T& t, P&) { t.setCompRelease(5); },
            [](P& p) { return p.compressor().release == 10; } },
        { "gate threshold -120 -> -100", [](T& t, P&) { t.setNoiseGateThreshold(-120); },
            [](P& p) { return p.gate().threshold == -100; } },
        { "gate threshold 0 -> -10", [](T& t, P&) { t.setNoiseGateThreshold(0); },
            [](P& p) { return p.gate().threshold == -10; } },
        { "rotator taps 0 -> 1, memories zeroed",
            [](T& t, P& p) {
                // A new rotator already has one stage, so the stage count alone could not show
                // that the call did anything. The planted samples, one in an input memory and one
                // in an output memory of a later stage, must be gone afterwards.
                p.rotator().x1[0] = { 0.5, 0.5 };
                p.rotator().y1[3] = { 0.5, 0.5 };
                t.onRotatorTaps(0);
            },
            [](P& p) {
                return p.rotator().stages == 1 && p.rotator().x1[0].re == 0 && p.rotator().y1[3].re == 0;
            } },
        { "rotator taps 25 -> 20", [](T& t, P&) { t.onRotatorTaps(25); },
            [](P& p) { return p.rotator().stages == 20; } },
        // A redesign would overwrite the poked coefficient.
        { "shaping index 5 ignored",
            [](T& t, P& p) {
                // Valid indices are 0 to 4. An index of 5 wrapped around modulo five would land on
                // filter 0, and its redesign would replace the 42.
                p.shaping(0).b0 = 42;
                t.setFilterFreq(5, 1000);
                t.setFilterType(5, 2);
                t.setFilterQuality(7, 3);
                t.setFilterGain(5, 9);
                t.setFilterEnable(5, true);
            },
            [](P& p) {
                // Filters are built switched off, so one that is on here was reached by the enable
                // call with index 5.
                for (unsigned i = 0; i < 5; ++i) {
                    if (p.shaping(i).enable)
                        return false;
                }
                return p.shaping(0).b0 == 42;
            } },
        { "shaping type unchanged",
            [](T& t, P& p) {
                // Type 0 is what filter 1 already has. The setter must notice that nothing changed
                // and skip the redesign, which leaves the planted coefficient in place.
                p.shaping(1).b0 = 42;
                t.setFilterType(1, 0);
            },
            [](P& p) { return p.shaping(1).b0 == 42; } },
        { "shaping gain fuzzily equal",
            [](T& t, P& p) {
                // The stored gain is 3. Qt's fuzzy comparison treats doubles as equal when their
                // difference times 1e12 is no more than the smaller magnitude: here 1e-13 gives
                // 0.1, which is below 3, so the call counts as no change. The next row uses 1e-9,
                // which gives 1000 and forces a redesign.
                p.shaping(2).b0 = 42;
                t.setFilterGain(2, 3.0 + 1e-13);
            },
            [](P& p) { return p.shaping(2).b0 == 42; } },
        { "shaping gain changed redesigns",
            [](T& t, P& p) {
                p.shaping(2).b0 = 42;
                t.setFilterGain(2, 3.0 + 1e-9);
            },
            [](P& p) { return p.shaping(2).b0 != 42; } },
        { "digl offset repeated: shifter untouched",
            [](T& t, P& p) {
                // -2200 is the offset set at construction. Applying it again would put the
                // frequency back to 2200/39062.5, about 0.056, and could disturb the phase; the
                // planted values show that neither is written.
                p.shifter(1).phase = 1.25;
                p.shifter(1).frequency = 0.3;
                t.changedDiglOffset(-2200);
            },
            [](P& p) { return p.shifter(1).phase == 1.25 && p.shifter(1).frequency == 0.3; } },
        { "digu offset 30000 -> 0.5", [](T& t, P&) { t.changedDiguOffset(30000); },
            [](P& p) { return p.shifter(2).frequency == 0.5; } },
        { "cw tone 600", [](T& t, P&) { t.setCwTone(600); },
            [](P& p) {
                // Shifter frequencies are fractions of the sample rate from 0 to 1, and a downward
                // shift is written as one minus the fraction. For 600 Hz the upward value is
                // 0.01536 and the downward one 0.98464. One tone setting has to reach three
                // shifters, 0 and 3 downward and 4 upward.
                const double low = 1.0 - 600 / kRate;
                return p.shifter(0).frequency == low && p.shifter(3).frequency == low
                    && p.shifter(4).frequency == 600 / kRate;
            } },
        { "cw/wfm/drm: monitor off; lsb: at the usb edge",
            [](T& t, P& p) {
                // DRM comes last on purpose of the next step: the bandwidth call below is then
                // made in a mode whose monitor filter is off. It must store the edges without
                // switching the filter on, and the later change to LSB must pick up the stored
                // 2700.
                for (Mode m : { DeviceFunctionsAbstract::CW, DeviceFunctionsAbstract::WFM,
                         DeviceFunctionsAbstract::DRM }) {
                    t.setMode(m);
                    QVERIFY(!p.monitorLowPass().enabled);
                }
                t.setBandwidthSSB(100, 2700);
                QVERIFY(!p.monitorLowPass().enabled);
                t.setMode(DeviceFunctionsAbstract::LSB);
            },
            [](P& p) { return monitorAt(p.monitorLowPass(), 2700); } },
        { "am bandwidth 2000",
            [](T& t, P&) {
                // The mode is set first, so the bandwidth call has to move a monitor filter that
                // is already running at 3000 Hz. In the opposite order the row would only show
                // that a mode change reads the stored bandwidth.
                t.setMode(DeviceFunctionsAbstract::AM);
                t.setBandwidthAM(2000);
            },
            [](P& p) {
                // One AM bandwidth feeds four places: the monitor filter, the AM modulator, the
                // DSB modulator and the stored value. Leaving one behind would make the modes
                // disagree about their width.
                return monitorAt(p.monitorLowPass(), 2000) && amDesign(p.am(), 2000)
                    && sidebandDesign(p.dsb(), -2000, 2000) && p.bandwidthAM() == 2000;
            } },
        { "ssb bandwidth 100..2800 in usb",
            [](T& t, P&) {
                t.setMode(DeviceFunctionsAbstract::USB);
                t.setBandwidthSSB(100, 2800);
            },
            [](P& p) {
                // The call takes positive edges and sets both sidebands, whichever is selected.
                // LSB gets them negated and swapped, so 100 and 2800 become -2800 and -100, while
                // the monitor follows the upper edge alone.
                return monitorAt(p.monitorLowPass(), 2800) && sidebandDesign(p.lsb(), -2800, -100)
                    && sidebandDesign(p.usb(), 100, 2800);
            } },
        { "nfm bandwidth in nfm",
            [](T& t, P&) {
                t.setMode(DeviceFunctionsAbstract::NFM);
                t.setBandwidthNFM(6000);
                t.setDiviationNFM(5000);
            },
            [](P& p) {
                // The bandwidth sets both the monitor edge and the modulator band, mirrored around
                // zero. The deviation is a separate setting, and changing it afterwards must leave
                // the monitor at 6000 Hz.
                return monitorAt(p.monitorLowPass(), 6000) && p.nfm().bandLow() == -6000 / kRate
                    && p.nfm().bandHigh() == 6000 / kRate && p.nfm().deviation() == 5000;
            } },
        { "taps am 1001", [](T& t, P&) { t.setFilterTapsAM(1001); },
            [](P& p) {
                // The AM tap count is shared by the AM, DSB and NFM modulators. The last condition
                // shows where it stops: USB still matches a design of 1537 taps, the default of
                // the helper.
                return amDesign(p.am(), 3000, 1001) && sidebandDesign(p.dsb(), -3000, 3000, 1001)
                    && p.nfm().bandTaps() == 1001 && sidebandDesign(p.usb(), 60, 3000);
            } },
        { "taps ssb 2049", [](T& t, P&) { t.setFilterTapsSSB(2049); },
            [](P& p) {
                // Both SSB filters take the new length, while the digital ones have a tap count of
                // their own and stay at 1537.
                return sidebandDesign(p.usb(), 60, 3000, 2049) && sidebandDesign(p.lsb(), -3000, -60, 2049)
                    && sidebandDesign(p.digu(), 60, 3000);
            } },
        { "agc attack 10 -> 5, line follows",
            [](T& t, P& p) {
                // A planted count makes the reset visible, since a new AGC has nothing to clear.
                // Changing the attack also resizes the delay line, so a hang that was in progress
                // is dropped.
                p.speechAgc().hangCounter = 77;
                t.setAgcAttack(10);
            },
            [](P& p) {
                // The line length follows the limited attack of 5 and not the requested 10: 5 *
                // 39062.5 * 0.03 is 5859.375, rounded to 5859 samples.
                return p.speechAgc().attack == 5 && p.speechAgc().hangCounter == 0
                    && p.speechAgc().line.size() == std::size_t(std::lround(5 * kRate * 0.03));
            } },
        { "agc release 0 -> 1", [](T& t, P&) { t.setAgcRelease(0); },
            [](P& p) { return p.speechAgc().decay == 1; } },
        { "limiter attack 0 -> 0.01, hold counter reset",
            [](T& t, P& p) {
                p.limiter().holdCounter = 12;
                t.setLimiterAttack(0);
            },
            [](P& p) { return p.limiter().attack == 0.01 && p.limiter().holdCounter == 0; } },
        { "limiter release 500 -> 100", [](T& t, P&) { t.setLimiterRelease(500); },
            [](P& p) { return p.limiter().release == 100; } },
        { "limiter boost 200 -> 100 dB", [](T& t, P&) { t.setLimiterInputBoost(200); },
            [](P& p) { return qFuzzyCompare(p.limiter().inputGain, 1e5); } },
        { "gate ratio 20 -> 15, attack 0 -> 1, release 1000 -> 100",
            [](T& t, P&) {
                t.setNoiseGateRatio(20);
                t.setNoiseGateAttack(0);
                t.setNoiseGateRelease(1000);
            },
            [](P& p) { return p.gate().ratio == 15 && p.gate().attack == 1 && p.gate().release == 100; } },
        { "compressor knee 50 -> 40, ratio 0.5 -> 1",
            [](T& t, P&) {
                t.setCompKnee(50);
                t.setCompRatio(0.5);
            },
            [](P& p) { return p.compressor().kneeHalfWidth == 40 && p.compressor().ratio == 1; } },
        { "dc blocker tau in single precision", [](T& t, P&) { t.setDcBlockTau(0.1); },
            [](P& p) {
                // The time constant passes through a float, so 0.1 comes back as about
                // 0.1000000015 and an exact comparison with the double 0.1 would fail. The pole
                // has to be computed from the same narrowed value, which gives about 0.774.
                const double tau = static_cast<float>(0.1);
                return p.dcBlockTau() == tau && p.dcBlockPole() == std::exp(-1000.0 / (tau * kRate));
            } },
        { "processor curve 9 -> 5", [](T& t, P&) { t.setPreProcMode(9); },
            [](P& p) { return p.processor().curve == 5; } },
        { "processor curve -1 -> 0", [](T& t, P&) { t.setPreProcMode(-1); },
            [](P& p) { return p.processor().curve == 0; } },
        { "clipper threshold -6 dB, unclamped", [](T& t, P&) { t.setClipperThreshold(-6); },
            [](P& p) { return qFuzzyCompare(p.cessb().threshold, std::pow(10.0, -0.45)); } },
        { "ctcss forwarded",
            [](T& t, P&) {
                // The level is scaled by a hundredth, so 30 reads back as 0.3. The tone argument
                // is not a frequency: 50 reads back as 254.1 Hz.
                t.setLevelCTCSS(30);
                t.setToneCTCSS(50);
            },
            [](P& p) {
                return p.nfm().ctcssLevel() == 0.3 && std::fabs(p.nfm().ctcssFrequency() - 254.1) < 1e-3;
            } },
        // Built at 340/48000; the first rotator setter brings it to the stored 340/39062.5.
        { "rotator frequency joins the stored one",
            [](T& t, P& p) {
                // The guard shows that the block still has its built-in coefficient before the
                // call. One tap is what it already has, so a changed coefficient can only come
                // from the stored frequency being applied.
                Tamrel::CppDsp::Tq_PhaseRotator<double> built;
                QCOMPARE(p.rotator().b0, built.b0);
                t.onRotatorTaps(1);
            },
            [](P& p) {
                Tamrel::CppDsp::Tq_PhaseRotator<double> reference;
                reference.setParam(1, 340 / kRate);
                return p.rotator().b0 == reference.b0;
            } },
        { "rotator frequency 500", [](T& t, P&) { t.onRotatorFreq(500); },
            [](P& p) {
                Tamrel::CppDsp::Tq_PhaseRotator<double> reference;
                reference.setParam(1, 500 / kRate);
                return p.rotator().b0 == reference.b0;
            } },
        { "shaping type band-pass redesigns", [](T& t, P&) { t.setFilterType(3, 2); },
            [](P& p) {
                // Only the type is changed, so the reference uses the construction values of 5000
                // Hz, quality 0.7 and gain 3 for the rest. A setter that redesigned without these
                // stored settings would give other coefficients.
                Tamrel::CppDsp::Tq_Biquad<double> reference;
                reference.setParam(Tamrel::FilterType::BandPass, 5000 / kRate, 0.7, 3);
                return p.shaping(3).b0 == reference.b0 && p.shaping(3).a1 == reference.a1;
            } },
        { "taps dig 801, digital edges",
            [](T& t, P&) {
                // The length is set before the edges, so the two bandwidth calls must redesign
                // with the stored 801 taps instead of falling back to the default.
                t.setFilterTapsDIG(801);
                t.setBandwidthDIGL(200, 2500);
                t.setBandwidthDIGU(300, 2400);
            },
            [](P& p) {
                return sidebandDesign(p.digl(), -2500, -200, 801) && sidebandDesign(p.digu(), 300, 2400, 801);
            } },
    };
    return cases;
}
// One construction value: how to read it back, and the documented value.
struct DefaultCase {
    // A QString and not a literal, because the names of the AGC and shaping filter rows are put
    // together while the table is built.
    QString name;
    // Reads every kind of value as a double, so that flags, modes, times and design matches share
    // one comparison. Flags and matches become 0 or 1.
    std::function<double(orvxTransmitterProbe&)> read;
    double expected;
};

// Every construction value of the transmitter, transcribed from its documented table (times
// in ms, levels in dB, rates in Hz; a design reads 1 when it matches a block designed with the
// documented parameters, a coefficient pair by its keep value exp(-1000 / (ms * rate))).
std::vector<DefaultCase> defaultCases()
{
    using P = orvxTransmitterProbe;
    using Agc = Tamrel::CppDsp::Tq_Agc<double>;
    // The rate is written out here, so the plain numbers in this table do not follow kRate. The
    // rows that use the design helpers do, which means the two must agree for the table to hold.
    const double rate = 39062.5;
    // Turns a time constant in milliseconds into the share of the old value a one-pole filter
    // keeps per sample. For 10 ms the exponent is -1000 / (10 * 39062.5), or -0.00256, which gives
    // about 0.99744.
    const auto keep = [rate](double ms) { return std::exp(-1000.0 / (ms * rate)); };
    std::vector<DefaultCase> c {
        { "sample rate", [](P& p) { return p.sampleRate(); }, rate },
        { "mode LSB", [](P& p) { return double(p.t.mode()); }, 3 },
        { "AM bandwidth", [](P& p) { return p.bandwidthAM(); }, 3000 },
        { "NFM bandwidth", [](P& p) { return p.bandwidthNFM(); }, 8000 },
        { "NFM deviation", [](P& p) { return p.deviationNFM(); }, 12500 },
        { "initial DSB bandwidth", [](P& p) { return p.initialBandwidthDSB(); }, 3000 },
        { "LSB low edge", [](P& p) { return p.edgesLSB()[0]; }, -3000 },
        { "LSB high edge", [](P& p) { return p.edgesLSB()[1]; }, -60 },
        { "USB low edge", [](P& p) { return p.edgesUSB()[0]; }, 60 },
        { "USB high edge", [](P& p) { return p.edgesUSB()[1]; }, 3000 },
        { "DIGL low edge", [](P& p) { return p.edgesDIGL()[0]; }, -3000 },
        { "DIGL high edge", [](P& p) { return p.edgesDIGL()[1]; }, -60 },
        { "DIGU low edge", [](P& p) { return p.edgesDIGU()[0]; }, 60 },
        { "DIGU high edge", [](P& p) { return p.edgesDIGU()[1]; }, 3000 },
        { "CW tone", [](P& p) { return p.cwTone(); }, 700 },
        { "shifter CW", [](P& p) { return p.shifter(0).frequency.load(); }, 1 - 700 / rate },
        { "shifter DIGL", [](P& p) { return p.shifter(1).frequency.load(); }, 2200 / rate },
        { "shifter DIGU", [](P& p) { return p.shifter(2).frequency.load(); }, 1 - 1500 / rate },
        { "shifter CW low", [](P& p) { return p.shifter(3).frequency.load(); }, 1 - 700 / rate },
        { "shifter CW high", [](P& p) { return p.shifter(4).frequency.load(); }, 700 / rate },
        { "AM modulator: 1537 taps, +-3000 Hz", [](P& p) { return double(amDesign(p.am(), 3000)); }, 1 },
        { "NFM modulator deviation", [](P& p) { return p.nfm().deviation(); }, 12500 },
        { "NFM modulator band low", [](P& p) { return p.nfm().bandLow(); }, -8000 / rate },
        { "NFM modulator band high", [](P& p) { return p.nfm().bandHigh(); }, 8000 / rate },
        { "DSB modulator", [](P& p) { return double(sidebandDesign(p.dsb(), -3000, 3000)); }, 1 },
        { "USB modulator", [](P& p) { return double(sidebandDesign(p.usb(), 60, 3000)); }, 1 },
        { "LSB modulator", [](P& p) { return double(sidebandDesign(p.lsb(), -3000, -60)); }, 1 },
        { "DIGL modulator", [](P& p) { return double(sidebandDesign(p.digl(), -3000, -60)); }, 1 },
        { "DIGU modulator", [](P& p) { return double(sidebandDesign(p.digu(), 60, 3000)); }, 1 },
        { "output ramp target", [](P& p) { return p.rampTarget(); }, 1 },
        { "output ramp gain", [](P& p) { return p.rampGain(); }, 0 },
        { "CW in SSB", [](P& p) { return double(p.t.txCwInSsb()); }, 0 },
        { "DIGL offset", [](P& p) { return double(p.diglOffset()); }, -2200 },
        { "DIGU offset", [](P& p) { return double(p.diguOffset()); }, 1500 },
        { "CESSB on", [](P& p) { return double(p.cessb().enable); }, 1 },
        { "CESSB threshold", [](P& p) { return p.cessb().threshold; }, std::pow(10.0, -0.9) },
        { "band-limit filter: band-pass 0..5000 Hz, 500 taps",
            [](P& p) {
                // 0.128 is 5000 Hz divided by 39062.5. The window of 1200 samples is well past the
                // 500 taps of this filter.
                orvxFastFir band;
                band.init(orvxFastFir::FiterType::BandPass, 0.0, 0.128, 500);
                return double(sameDesign(p.bandLimit(), band, 1200));
            },
            1 },
        { "DC blocker on", [](P& p) { return double(p.dcBlockEnabled()); }, 1 },
        { "DC blocker tau", [](P& p) { return p.dcBlockTau(); }, 5 },
        { "DC blocker rate", [](P& p) { return p.dcBlockRate(); }, rate },
        { "DC blocker R", [](P& p) { return p.dcBlockPole(); }, keep(5) },
        { "gate off", [](P& p) { return double(p.gate().enable); }, 0 },
        { "gate attack", [](P& p) { return p.gate().attack; }, 10 },
        { "gate attack keep", [](P& p) { return p.gate().attackPair[1]; }, keep(10) },
        { "gate release", [](P& p) { return p.gate().release; }, 10 },
        { "gate release keep", [](P& p) { return p.gate().releasePair[1]; }, keep(10) },
        { "gate ratio", [](P& p) { return p.gate().ratio; }, 2 },
        { "gate threshold", [](P& p) { return p.gate().threshold; }, -45 },
        { "compressor off", [](P& p) { return double(p.compressor().enable); }, 0 },
        { "compressor ratio", [](P& p) { return p.compressor().ratio; }, 3 },
        { "compressor threshold", [](P& p) { return p.compressor().threshold; }, -40 },
        { "compressor knee half-width", [](P& p) { return p.compressor().kneeHalfWidth; }, 10 },
        { "compressor knee hard", [](P& p) { return double(p.compressor().knee); }, 0 },
        { "compressor attack", [](P& p) { return p.compressor().attack; }, 5 },
        { "compressor attack keep", [](P& p) { return p.compressor().attackPair[1]; }, keep(5) },
        { "compressor release", [](P& p) { return p.compressor().release; }, 10 },
        { "compressor release keep", [](P& p) { return p.compressor().releasePair[1]; }, keep(10) },
        { "limiter off", [](P& p) { return double(p.limiter().enable); }, 0 },
        { "limiter attack", [](P& p) { return p.limiter().attack; }, 10 },
        { "limiter attack keep", [](P& p) { return p.limiter().attackPair[1]; }, keep(10) },
        { "limiter release", [](P& p) { return p.limiter().release; }, 10 },
        { "limiter release keep", [](P& p) { return p.limiter().releasePair[1]; }, keep(10) },
        { "limiter hold", [](P& p) { return double(p.limiter().hold); }, 100 },
        { "limiter hold time", [](P& p) { return p.limiter().holdTime; }, 0.1 },
        { "limiter input gain", [](P& p) { return p.limiter().inputGain; }, 1 },
        { "limiter ceiling", [](P& p) { return p.limiter().ceiling; }, 1 },
        { "soft start coefficient", [](P& p) { return p.softStartCoefficient(); }, keep(50) },
        { "soft start time", [](P& p) { return p.softStartTime(); }, 50 },
        { "soft start rate", [](P& p) { return p.softStartRate(); }, rate },
        { "soft start gain", [](P& p) { return p.softStartGain(); }, 1e-7 },
        { "soft start target", [](P& p) { return p.softStartTarget(); }, 1 },
        { "equaliser off", [](P& p) { return double(p.equalizer().enable()); }, 0 },
        { "equaliser rate", [](P& p) { return p.equalizer().equalizer().rate; }, rate },
        { "rotator stages kept", [](P& p) { return double(p.rotatorStages()); }, 1 },
        { "rotator frequency kept", [](P& p) { return p.rotatorFrequency(); }, 0.008704 },
        { "rotator off", [](P& p) { return double(p.rotator().enable); }, 0 },
        { "rotator stages", [](P& p) { return double(p.rotator().stages); }, 1 },
        { "rotator coefficient at 340/48000",
            [](P& p) { return p.rotator().b0; },
            (std::tan(M_PI * 340 / 48000) - 1) / (std::tan(M_PI * 340 / 48000) + 1) },
        { "processor off", [](P& p) { return double(p.processor().enable); }, 0 },
        { "processor attack", [](P& p) { return p.processor().attack; }, 10 },
        { "processor attack keep", [](P& p) { return p.processor().attackPair[1]; }, keep(10) },
        { "processor release", [](P& p) { return p.processor().release; }, 10 },
        { "processor release keep", [](P& p) { return p.processor().releasePair[1]; }, keep(10) },
        { "processor input gain", [](P& p) { return p.processor().inputGain; }, 20 },
        { "processor curve", [](P& p) { return double(p.processor().curve); }, 1 },
        { "low-latency monitor", [](P& p) { return double(p.lowLatencyMon()); }, 1 },
        { "monitor low-pass: Chebyshev order 8, 1 dB, 3000 Hz",
            [](P& p) { return double(monitorAt(p.monitorLowPass(), 3000)); }, 1 },
        { "microphone meter", [](P& p) { return p.micMeterLevel(); }, -80 },
    };
    // Holds just the figures in which the four AGCs differ. What they share, such as the rate and
    // the maximum gain of 0 dB, is written directly in the rows below.
    struct AgcDefaults {
        const char* name;
        Agc& (P::*agc)();
        double attack, decay, hang, minDb, targetDb;
    };
    const AgcDefaults agcs[] = { { "line-input AGC", &P::lineAgc, 1, 400, 400, -60, 0 },
        { "speech AGC", &P::speechAgc, 0.5, 400, 400, -20, 0 },
        { "output AGC", &P::outputAgc, 0.2, 20, 20, -20, 0 },
        { "player AGC", &P::playerAgc, 1, 400, 400, -60, 3 } };
    for (const AgcDefaults& a : agcs) {
        // The member pointer is copied into a local so that the stored callables can capture it by
        // value. They outlive this loop, and a reference to the loop variable would dangle by the
        // time a row is read.
        const auto agc = a.agc;
        // The helper captures by reference because it is used within this pass only. The callable
        // it stores takes copies of the member pointer and the reader instead.
        const auto row = [&](const char* what, std::function<double(Agc&)> read, double expected) {
            c.push_back({ QString("%1 %2").arg(a.name, what), [agc, read](P& p) { return read((p.*agc)()); },
                expected });
        };
        row("on", [](Agc& g) { return double(g.enable); }, 1);
        row("rate", [](Agc& g) { return g.rate; }, rate);
        row("attack", [](Agc& g) { return g.attack; }, a.attack);
        row("attack keep", [](Agc& g) { return g.attackPair[1]; }, keep(a.attack));
        row("decay", [](Agc& g) { return g.decay; }, a.decay);
        row("decay keep", [](Agc& g) { return g.decayPair[1]; }, keep(a.decay));
        row("hang", [](Agc& g) { return double(g.hang); }, a.hang);
        row("minimum gain", [](Agc& g) { return g.minGainDb; }, a.minDb);
        row("maximum gain", [](Agc& g) { return g.maxGainDb; }, 0);
        row("target", [](Agc& g) { return g.targetDb; }, a.targetDb);
        row("fixed gain", [](Agc& g) { return g.fixedGainDb; }, 0);
    }
    for (unsigned i = 0; i < orvxTransmitter::kShapingFilters; ++i) {
        const QString f = QString("shaping filter %1 ").arg(i);
        c.push_back({ f + "low-pass", [i](P& p) { return double(p.shapingType(i)); }, 0 });
        c.push_back({ f + "frequency", [i](P& p) { return p.shapingFrequency(i); }, 5000 });
        c.push_back({ f + "quality", [i](P& p) { return p.shapingQuality(i); }, 0.7 });
        c.push_back({ f + "gain", [i](P& p) { return p.shapingGain(i); }, 3 });
        c.push_back({ f + "off", [i](P& p) { return double(p.shaping(i).enable); }, 0 });
        c.push_back({ f + "design",
            [i](P& p) {
                // The filter is built switched off, so a copy is switched on and measured next to
                // an enabled reference. The transmitter's own filter keeps its switch and its
                // memories.
                Tamrel::CppDsp::Tq_Biquad<double> reference;
                reference.setParam(Tamrel::FilterType::LowPass, 5000 / 39062.5, 0.7, 3);
                reference.enable = true;
                Tamrel::CppDsp::Tq_Biquad<double> built = p.shaping(i);
                built.enable = true;
                return double(sameDesign(built, reference));
            },
            1 });
    }
    return c;
}
} // namespace

// Construction values and every setter's effect on the blocks it configures.
class TestDspTransmitterSetup : public QObject
{
    Q_OBJECT
private slots:
    void metaObjectHasOneSignalAndNoSlots()
    {
        const QMetaObject& mo = orvxTransmitter::staticMetaObject;
        QCOMPARE(QString(mo.className()), QString("orvxTransmitter"));
        QStringList own;
        // Starting at the method offset leaves out what QObject itself contributes, so the list
        // holds the class's own signals, slots and invokable methods. A newly added one shows up
        // as an extra entry.
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
            own << QString::fromLatin1(mo.method(i).methodSignature());
        QCOMPARE(own, QStringList { "micMeter(double)" });
        QCOMPARE(mo.method(mo.methodOffset()).methodType(), QMetaMethod::Signal);
        // Equal count and offset mean that the class declares no properties of its own.
        QCOMPARE(mo.propertyCount(), mo.propertyOffset());
    }

    void constructionTable_data()
    {
        QTest::addColumn<int>("index");
        const auto cases = defaultCases();
        // The row carries an index and not the case itself, because a case holds a callable and is
        // not a type registered for test data columns.
        for (int i = 0; i < static_cast<int>(cases.size()); ++i)
            QTest::newRow(qPrintable(cases[i].name)) << i;
    }
    void constructionTable()
    {
        QFETCH(int, index);
        // The table is returned by value, so the case is copied out before the temporary vector is
        // destroyed at the end of the statement. Rebuilding it gives the same order as in the data
        // function, which keeps the index valid.
        const DefaultCase c = defaultCases()[static_cast<std::size_t>(index)];
        orvxTransmitter t;
        orvxTransmitterProbe p { t };
        const double actual = c.read(p);
        // Qt's fuzzy comparison is relative and cannot match a value against an exact zero, and
        // many expected values here are 0. Adding 1 to both sides avoids that, at the price of an
        // absolute tolerance of about 1e-12 for small values such as the soft start gain of 1e-7.
        QVERIFY2(qFuzzyCompare(1.0 + actual, 1.0 + c.expected),
            qPrintable(QString("%1 is %2, expected %3")
                           .arg(c.name)
                           .arg(actual, 0, 'g', 17)
                           .arg(c.expected, 0, 'g', 17)));
    }

    void constructionValues()
    {
        orvxTransmitter t;
        orvxTransmitterProbe p { t };
        QCOMPARE(t.mode(), DeviceFunctionsAbstract::LSB);
        QVERIFY(!t.txCwInSsb());
        QCOMPARE(p.bandwidthAM(), 3000.0);
        QCOMPARE(p.bandwidthNFM(), 8000.0);
        QCOMPARE(p.deviationNFM(), 12500.0);
        QCOMPARE(p.nfm().deviation(), 12500.0);
        // The shift runs against the sign of the offset: the DIGL offset of -2200 gives an upward
        // 2200/rate, while the DIGU offset of 1500 gives a downward shift, stored as one minus
        // 1500/rate.
        QCOMPARE(p.shifter(1).frequency.load(), 2200 / kRate);
        QCOMPARE(p.shifter(2).frequency.load(), 1.0 - 1500 / kRate);
        QCOMPARE(p.shifter(0).frequency.load(), 1.0 - 700 / kRate);
        for (unsigned i = 0; i < 5; ++i)
            QCOMPARE(p.shifter(i).phase, 0.0);
        // The output starts closed. The construction table expects a ramp target of 1, so a new
        // transmitter fades in from silence.
        QCOMPARE(p.rampGain(), 0.0);
    }

    void constructionDesigns()
    {
        orvxTransmitter t;
        orvxTransmitterProbe p { t };
        QVERIFY(monitorAt(p.monitorLowPass(), 3000));
        QVERIFY(sidebandDesign(p.dsb(), -3000, 3000));
        QVERIFY(sidebandDesign(p.usb(), 60, 3000));
        QVERIFY(sidebandDesign(p.lsb(), -3000, -60));
        QVERIFY(sidebandDesign(p.digl(), -3000, -60));
        QVERIFY(sidebandDesign(p.digu(), 60, 3000));
        QVERIFY(amDesign(p.am(), 3000));
        orvxFastFir band;
        // The same design as the table row that uses 0.128, here derived from 5000 Hz and kRate,
        // so the two tests together tie the constant to the written rate.
        band.init(orvxFastFir::FiterType::BandPass, 0.0, 5000 / kRate, 500);
        QVERIFY(sameDesign(p.bandLimit(), band, 1200));
        QVERIFY(p.cessb().enable);
        QCOMPARE(p.cessb().threshold, std::pow(10.0, -0.9));
    }

    void constructionSwitches()
    {
        orvxTransmitter t;
        orvxTransmitterProbe p { t };
        for (auto* agc : { &p.lineAgc(), &p.speechAgc(), &p.outputAgc(), &p.playerAgc() }) {
            QVERIFY(agc->enable);
            QCOMPARE(agc->rate, kRate);
        }
        QCOMPARE(p.speechAgc().minGainDb, -20.0);
        QCOMPARE(p.lineAgc().minGainDb, -60.0);
        QCOMPARE(p.playerAgc().targetDb, 3.0);
        QCOMPARE(p.outputAgc().attack, 0.2);
        QVERIFY(p.dcBlockEnabled());
        QVERIFY(!p.gate().enable);
        QVERIFY(!p.compressor().enable);
        QVERIFY(!p.limiter().enable);
        QVERIFY(!p.equalizer().enable());
        QVERIFY(!p.rotator().enable);
        QVERIFY(!p.processor().enable);
        for (unsigned i = 0; i < 5; ++i)
            QVERIFY(!p.shaping(i).enable);
        QCOMPARE(p.gate().threshold, -45.0);
        QCOMPARE(p.compressor().threshold, -40.0);
        QCOMPARE(p.limiter().hold, 100u);
    }

    // From 10^-7 the gain climbs with a 50 ms time constant: about -66 dB at the first
    // sample (a one-pole step from -140 dB), 1 - 1/e after 50 ms.
    void softStartFadesIn()
    {
        orvxTransmitter t;
        orvxTransmitterProbe p { t };
        QCOMPARE(p.softStartGain(), 1e-7);
        const double c = std::exp(-1000.0 / (50 * kRate));
        QCOMPARE(p.softStartCoefficient(), c);
        // 50 ms at 39062.5 Hz is 1953.125 samples, so 1954 are enough to reach one time constant.
        // With an input of constant ones, the output is the gain itself.
        std::vector<COMPLEX> ones(1954, COMPLEX { 1, 1 });
        p.softStart(ones.data(), static_cast<unsigned>(ones.size()));
        // The first sample already has one step applied: c is about 0.999488, so the gain jumps
        // from 1e-7 to about 5.1e-4. Applying the gain before updating it would leave 1e-7 here.
        QCOMPARE(ones[0].re, c * 1e-7 + (1 - c));
        // Index 1952 is the 1953rd step, the closest to one time constant, where the gain is about
        // 0.632. The tolerance covers the remaining eighth of a sample and the tiny starting gain.
        QVERIFY(std::fabs(ones[1952].re - (1 - std::exp(-1.0))) < 1e-3);
    }

    void setters_data()
    {
        QTest::addColumn<int>("index");
        const auto& cases = setterCases();
        for (int i = 0; i < static_cast<int>(cases.size()); ++i)
            QTest::newRow(cases[i].name) << i;
    }
    void setters()
    {
        QFETCH(int, index);
        const SetterCase& c = setterCases()[index];
        orvxTransmitter t;
        orvxTransmitterProbe p { t };
        c.apply(t, p);
        // The QVERIFY and QCOMPARE macros inside an apply callable return from that callable
        // alone, not from this function. Without this test the run would go on to the check after
        // a failed precondition and report a second, misleading failure.
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(c.check(p), c.name);
    }

    void shapingIndexIsWarned()
    {
        orvxTransmitter t;
        // The capture has to exist before the setter is called, or the message would go out
        // unseen. Index 5 is the first one past the five filters.
        zvtest::MessageCapture capture;
        t.setFilterFreq(5, 1000);
        QVERIFY(capture.contains("orvxTransmitter::setFilterFreq"));
    }

    // Operations that store what nobody reads leave the output bit-identical.
    void inertOperationsLeaveOutput()
    {
        orvxTransmitter a;
        orvxTransmitter b;
        // Both transmitters get the same active chain, with rotator, processor and limiter
        // switched on, so that a side effect on one of these blocks could reach the output.
        for (orvxTransmitter* t : { &a, &b }) {
            t->setMode(DeviceFunctionsAbstract::USB);
            t->onRotatorEnable(true);
            t->setPreProcEnable(true);
            t->setLimiterEnable(true);
        }
        b.setComPtt(true);
        b.setVacEnabled(true);
        b.setMonitorValue(55);
        b.setClipperType(1);
        b.setClipperKnee(6);
        b.setClipperOutGain(-3);
        // Unlike a value that is merely stored, this does retune shifters 0, 3 and 4, as the tone
        // row of the setter table shows. The output must still stay the same in USB with CW in SSB
        // off.
        b.setCwTone(600);
        b.onReverbEnable(true);
        // Each reverb setter gets one value inside the range 0 to 1 and one well above it, so
        // neither an ordinary nor an oversized setting may leak into the output.
        for (double v : { 0.3, 5.0 }) {
            b.onReverbMix(v);
            b.onReverbPreDelay(v);
            b.onReverbEarlyMix(v);
            b.onReverbRoomSize(v);
            b.onReverbDensity(v);
            b.onReverbFreqBand(v);
            b.onReverbFreqDump(v);
            b.onReverbDecay(v);
            b.onReverbGain(v);
        }
        // Ten blocks of 200 use up these 2000 samples exactly; a larger block count or size would
        // read past the end.
        const auto speech = speechLike(2000, 7);
        std::vector<COMPLEX> inA, inB, outA(200), outB(200);
        for (int block = 0; block < 10; ++block) {
            inA.assign(speech.begin() + block * 200, speech.begin() + block * 200 + 200);
            // The second input is copied before either transmitter runs, because processing may
            // write into the input buffer. Copying afterwards could feed the second one altered
            // samples.
            inB = inA;
            a.process(inA, outA, TxAudioInput::RadioMic);
            b.process(inB, outB, TxAudioInput::RadioMic);
            QVERIFY(zvtest::bitIdentical(outA, outB));
            // The input buffers are compared too, so a difference left in them is caught even when
            // the outputs agree. Both transmitters keep their state from block to block, which
            // lets a slow divergence show up in a later one.
            QVERIFY(zvtest::bitIdentical(inA, inB));
        }
    }
};

// The test runs with a core application and no GUI, so it needs no display. The class is declared
// in this source file, which is why the generated moc code has to be included after it.
QTEST_GUILESS_MAIN(TestDspTransmitterSetup)
#include "test_dsp_transmitter_setup.moc"
