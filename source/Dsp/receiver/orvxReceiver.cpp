/*
 * Feeds a two-channel receiver and changes its settings while it runs. Input samples go into one
 * ring; once a packet's worth for the current decimation is there, a pass runs under the mutex, on
 * the receiver's own thread after process() or on the caller's in processInline(), and finished
 * audio is read from a second ring. Setters take a lock so that changes land between passes, then
 * recompute what depends on them. Filters that only some modes use are designed when such a mode
 * runs, and AGC settings made while running are queued for a fade.
 */
#include "Dsp/receiver/orvxReceiver.h"

#include <QDebug>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <thread>

#include "Dsp/blocks/demod/DemodSAM.h"
#include "Dsp/blocks/demod/orvxDemodAM.h"
#include "Dsp/blocks/demod/orvxDemodCW.h"
#include "Dsp/blocks/demod/orvxDemodNFM.h"
#include "Dsp/blocks/demod/orvxDemodWFM.h"
#include "Dsp/blocks/filters/orvxEqualizer10.h"
#include "Dsp/blocks/filters/orvxFastFir.h"
#include "Dsp/blocks/filters/orvxIirFilter.h"
#include "Dsp/blocks/modulators/Heterodyne.h"
#include "Dsp/blocks/noise/Anf.h"
#include "Dsp/blocks/noise/Nr.h"
#include "Dsp/blocks/resample/orvxResamplerThread.h"
#include "Dsp/receiver/SqelchCTCSS.h"
#include "Dsp/receiver/SurrounfCW.h"
#include "Dsp/receiver/orvxRxMeter.h"
#include "Dsp/receiver/orvxSql.h"
#include "FmSoft/FmDecode.h"
#include "vector/FpuGuard.h"

using zavrin2dx::Heterodyne;
using Lock = std::lock_guard<std::mutex>;

namespace
{
constexpr double kAntiAliasShare = 0.96;
constexpr double kDrmShift = 5200.0;
constexpr double kBinauralDelayMs = 16.0;
constexpr double kApfWidthFloor = 450.0;
constexpr double kAgcMaxAttackMs = 5.0;
constexpr std::size_t kAgcQueueDepth = 16;
constexpr int kAgcGainCeiling = 120;
constexpr int kAgcFixedFloor = -60;
// The four stream rates give 1, 2, 4 and 8; a pass of 2048 samples must still yield audio.
constexpr int kMaxDecimation = 8;

// Filter edge in cycles per input sample, 96 % of half the output rate. An input four times as
// fast as the output gives 0.5 * 0.96 / 4 = 0.12, just below the 0.125 where decimation by 4
// begins to fold.
double antiAliasEdge(double inputRate)
{
    return 0.5 * kAntiAliasShare * orvxReceiverZavrin2::kOutputRate / inputRate;
}
} // namespace

orvxReceiverZavrin2::Channel::Channel()
    : antiAlias(std::make_unique<FastFirWFM>())
    , band(std::make_unique<FastFirWFM>())
    , wide(std::make_unique<FastFirWFM>())
    , meter(std::make_unique<orvxRxMeter>())
    , anf(std::make_unique<Anf>())
    , nr(std::make_unique<Nr>())
    , am(std::make_unique<orvxDemodAM>())
    , sam(std::make_unique<DemodSAM>())
    , nfm(std::make_unique<orvxDemodNFM>())
    , cw(std::make_unique<orvxDemodCW>())
    , down(std::make_unique<Heterodyne>())
    , digl(std::make_unique<Heterodyne>())
    , digu(std::make_unique<Heterodyne>())
    , drm(std::make_unique<Heterodyne>())
    , eq(std::make_unique<ParametricEqualizer>())
    , sql(std::make_unique<orvxSql>())
    , ctcss(std::make_unique<SqelchCTCSS>())
    , cwApf(std::make_unique<BiQuadFilter>())
    , ssbApf(std::make_unique<BiQuadFilter>())
    , surround(std::make_unique<SurrounfCW>())
    , binaural(std::make_unique<Tamrel::CppDsp::Tq_Binaural<double>>())
    , work(orvxReceiverZavrin2::kWorkSize)
{
}

// Defined here because unique_ptr needs the complete block types to delete them, and the includes
// above supply them.
orvxReceiverZavrin2::Channel::~Channel() = default;

orvxReceiverZavrin2::orvxReceiverZavrin2(unsigned int receiver)
    : m_receiver(receiver)
    , m_olderWfm1(std::make_unique<DemodulatorWFM>())
    , m_olderWfm2(std::make_unique<DemodulatorWFM>())
    , m_nr2(std::make_unique<Nr2>())
    , m_vacOut(std::make_unique<orvxResamplerThread>())
    , m_vacIn(std::make_unique<orvxResamplerThread>())
    , m_lineRx(std::make_unique<orvxResamplerThread>())
    , m_lineTx(std::make_shared<orvxResamplerThread>())
{
    m_in.resize(kRingSize);
    m_out.resize(kRingSize);
    // setAgcParam() keeps the queue at or below this depth, so its push_back never has to grow the
    // vector.
    m_agcQueue.reserve(kAgcQueueDepth);
    // Reserved here so neither the audio callbacks nor a steady pass ever allocate.
    m_wfmIn.reserve(kMaxPass);
    m_wfmOut.reserve(2 * kMaxPass);
    m_vacScratch.resize(kWorkSize);
    m_lineRxScratch.resize(kWorkSize);
    m_lineTxScratch.resize(kWorkSize);
    // Named, so that each converter's thread is seen apart (at most 15 characters).
    m_vacOut->setObjectName(QStringLiteral("RsVacOut"));
    m_vacIn->setObjectName(QStringLiteral("RsVacIn"));
    m_lineRx->setObjectName(QStringLiteral("RsLineOutRx"));
    m_lineTx->setObjectName(QStringLiteral("RsLineOutTx"));

    // Computed from the output rate, which is constant, so this step is set once and
    // setOscillators() leaves it alone.
    const double drm = Heterodyne::frequencyFor(kDrmShift, kOutputRate);
    // Room for the longest attack that applyAgc() lets through: 5 * 0.03 makes 0.15 s of output
    // samples, plus one.
    const auto agcLine = static_cast<std::size_t>(std::ceil(kAgcMaxAttackMs * kOutputRate * 0.03)) + 1;
    for (Channel& c : m_ch) {
        c.down->ritEnable = true;
        c.drm->frequency = drm;
        c.antiAlias->init(m_antiAliasLow, m_antiAliasHigh, kAntiAliasTaps);
        // Band edges are fractions of the output rate, while the anti-alias edges above are
        // fractions of the input rate.
        c.band->init(m_bandLow / kOutputRate, m_bandHigh / kOutputRate, m_bandTaps);
        c.binaural->setup(kOutputRate, kBinauralDelayMs);

        auto& agc = c.agc;
        // A queued AGC setting is applied inside a pass: its delay line must fit without growing.
        agc.line.reserve(agcLine);
        agc.enable = true;
        agc.rate = kOutputRate;
        agc.attack = 2.2;
        agc.decay = 700.0;
        agc.hang = 700;
        agc.setMaxGain(120.0);
        agc.setMinGain(-20.0);
        agc.setFixedGain(120.0);
        agc.setTarget(-3.0);
        agc.init();

        c.eq->setSampleRate(kOutputRate);
        c.am->setSampleRate(kOutputRate);
        c.nfm->setSampleRate(kOutputRate);
        c.sam->init(kOutputRate);
        c.surround->setSampleRate(kOutputRate);
        c.surround->setPitch(m_cwPitch);
        c.cw->setToneFreq(m_cwPitch / kOutputRate);
    }
    updateCwApf();
    designSsbApf();
    // The decoder has to exist from the start: setWfmStereo() uses m_fm without a test.
    rebuildFmDecoder();

    m_lineTx->init(kOutputRate, kLineOutRate);
    m_lineRx->init(kOutputRate, kLineOutRate);
    m_vacOut->init(kOutputRate, m_vacRate);
    m_vacIn->init(m_vacRate, kOutputRate);
}

orvxReceiverZavrin2::~orvxReceiverZavrin2()
{
    // run() works on the members, so its thread must have ended before they are destroyed.
    Stop();
}

void orvxReceiverZavrin2::setAudioServer(AudioServerAbstract* server)
{
    SettingLock lock(*this);
    m_audioServer = server;
}

void orvxReceiverZavrin2::setSensors(SensorsAbstract* sensors)
{
    SettingLock lock(*this);
    m_sensors = sensors;
}

DeviceFunctionsAbstract::Mode orvxReceiverZavrin2::Mode() const
{
    // Read without the lock. During a fade this is already the requested mode, while the path of
    // the old one still runs.
    return static_cast<DeviceFunctionsAbstract::Mode>(m_mode.load());
}

void orvxReceiverZavrin2::warnOnce(std::atomic<bool>& flag, const char* function, const char* what) const
{
    // exchange() lets exactly one caller through even when several threads arrive together, so a
    // bad stream does not flood the log.
    if (!flag.exchange(true))
        qWarning().noquote() << function << "(" << static_cast<const void*>(this) << "):" << what;
}

// ---- Hand-over and thread -------------------------------------------------------------

unsigned orvxReceiverZavrin2::wakeLevel() const
{
    // Input that decimates to one packet: a decimation of 4 asks for 4 * kPacket samples.
    return static_cast<unsigned>(m_decimation.load() * kPacket);
}

bool orvxReceiverZavrin2::store(COMPLEX* in, int n, const char* caller)
{
    // A null pointer with n == 0 is accepted: such a call stores nothing but can still start a
    // pass that is due.
    if (n < 0 || (n > 0 && in == nullptr)) {
        warnOnce(m_warnedInput, caller, "Incorrect input parameters!");
        return false;
    }
    if (n > 0)
        m_in.write(in, static_cast<unsigned>(n)); // a block that does not fit is dropped whole
    return true;
}

bool orvxReceiverZavrin2::takeOutput(COMPLEX* out, int n)
{
    if (n == 0)
        return true;
    if (out == nullptr)
        return false;
    // n cannot be negative here: both callers have been through store(), which refuses that, so
    // the cast keeps its value.
    return m_out.read(out, static_cast<unsigned>(n));
}

bool orvxReceiverZavrin2::process(COMPLEX* in, COMPLEX* out, int n)
{
    // Before Start() and after Stop() the call stores nothing and leaves out untouched.
    if (!m_started.load())
        return false;
    if (!store(in, n, __PRETTY_FUNCTION__))
        return false;
    // Without the processing mutex: the stream thread never waits for a pass.
    if (m_in.readAvailable() >= wakeLevel())
        m_wakeUp.post();
    // The pass just asked for may not have run yet, so what is read here can come from earlier
    // passes and the audio lags the input.
    return takeOutput(out, n);
}

bool orvxReceiverZavrin2::processInline(COMPLEX* in, COMPLEX* out, int n)
{
    // With the thread running there would be two drivers for the same pair of rings, each taking
    // part of the stream.
    if (m_started.load()) {
        qWarning() << __PRETTY_FUNCTION__ << "refused while the receiver thread runs";
        return false;
    }
    if (!store(in, n, __PRETTY_FUNCTION__))
        return false;
    // At most one pass per call, even if more input is waiting; the rest stays in the ring for the
    // next calls.
    if (m_in.readAvailable() >= wakeLevel()) {
        // Denormal numbers from decaying filters are slow to compute. The guard is local because
        // this thread belongs to the caller, whereas run() holds one for its whole life.
        tqv::FlushDenormalsGuard fpu;
        Lock lock(m_mutex);
        dspProcess();
    }
    return takeOutput(out, n);
}

void orvxReceiverZavrin2::run()
{
    tqv::FlushDenormalsGuard fpu;
    for (;;) {
        bool passed = false;
        {
            Lock lock(m_mutex);
            // Looked at before each pass, so after Stop() at most the pass already under way is
            // finished.
            if (!m_started.load())
                break;
            if (m_in.readAvailable() >= wakeLevel()) {
                dspProcess();
                passed = true;
            }
        }
        if (passed) {
            // The lock goes between passes, and a setting lands there: a caller that waits for
            // it takes it before this thread takes it back, which it would at once.
            while (m_settersWaiting.load(std::memory_order_acquire) > 0)
                std::this_thread::yield();
            continue;
        }
        aboutToSleep();
        // A wake-up that came since the last look, during a pass or after it, is kept: this
        // returns at once and the input and the flag are looked at again.
        m_wakeUp.wait();
    }
}

void orvxReceiverZavrin2::Start()
{
    if (m_started.load())
        return;
    // Clearing comes first, while process() still refuses samples, so the first pass finds no old
    // audio. The flag must be set before start(), because run() leaves at once when it finds it
    // false.
    clear();
    m_started.store(true);
    start(QThread::InheritPriority);
}

void orvxReceiverZavrin2::Stop()
{
    if (!m_started.load())
        return;
    // The flag goes before the wake-up. The other way round, the thread could wake, still see true
    // and go back to sleep, and wait() would never return.
    m_started.store(false);
    m_wakeUp.post();
    wait();
}

void orvxReceiverZavrin2::clear()
{
    // The work sits in clearLocked() so that code already holding the lock can use it too;
    // std::mutex cannot be taken twice by one thread.
    SettingLock lock(*this);
    clearLocked();
}

void orvxReceiverZavrin2::clearLocked()
{
    for (Channel& c : m_ch) {
        c.antiAlias->clear();
        c.band->clear();
        c.wide->clear();
        c.agc.clear();
        c.anf->clear();
        c.nr->clear();
        c.am->clear();
        c.nfm->clear();
        c.sam->clear();
        c.eq->clear();
    }
    // Both rings are emptied along with the filters: samples not yet processed and audio not yet
    // fetched are dropped.
    m_in.clear();
    m_out.clear();
    m_lineRx->clear();
    m_lineTx->clear();
    m_vacOut->clear();
    m_vacIn->clear();
    for (Channel& c : m_ch) {
        c.cwApf->clear();
        c.surround->clear();
        c.ssbApf->clear();
    }
    m_olderWfm1->clear();
    m_olderWfm2->clear();
    // The fade that would have applied a queued AGC setting ends here: apply the newest now,
    // or it would be lost, and a later fade would bring back a stale one.
    applyQueuedAgc();
    m_switcher.complete();
}

// ---- Rates and frequencies ------------------------------------------------------------

void orvxReceiverZavrin2::setSampleRate(double rate)
{
    // The ratio is rounded, so a rate slightly off a multiple still works: 4.02 times the output
    // rate gives 4. NaN, infinity, zero and negative rates become 0 and are refused below, as is a
    // ratio that rounds to 9.
    const int d = std::isfinite(rate) && rate > 0.0 ? qRound(rate / kOutputRate) : 0;
    if (d < 1 || d > kMaxDecimation) {
        qWarning() << __PRETTY_FUNCTION__ << "(" << rate << "): Incorrect input parameters!";
        return;
    }
    SettingLock lock(*this);
    // Stored before the rest, since setOscillators() and rebuildFmDecoder() read it.
    m_inputRate = rate;
    m_decimation.store(d);
    const double edge = antiAliasEdge(rate);
    m_antiAliasLow = -edge;
    m_antiAliasHigh = edge;
    for (Channel& c : m_ch) {
        c.antiAlias->setSignalLength(static_cast<unsigned>(d * kPacket));
        c.wide->setSignalLength(static_cast<unsigned>(d * kPacket));
        c.antiAlias->init(m_antiAliasLow, m_antiAliasHigh, kAntiAliasTaps);
        // Only every d-th output survives the decimator: the filter skips computing the rest.
        c.antiAlias->setDecimation(static_cast<unsigned>(d));
    }
    // These oscillators hold a step per input sample, so the same offset in hertz needs a new step
    // at a new rate.
    setOscillators();
    m_olderWfm1->setSampleRate(rate);
    m_olderWfm2->setSampleRate(rate);
    rebuildFmDecoder();
}

void orvxReceiverZavrin2::setOscillators()
{
    for (Channel& c : m_ch) {
        // The sign is turned because the signal is moved down: with an offset of 5000 Hz a station
        // 5000 Hz above the centre lands at 0. c.offset keeps the caller's sign for
        // downConverter().
        c.down->frequency = Heterodyne::frequencyFor(-c.offset, m_inputRate);
        c.digl->frequency = Heterodyne::frequencyFor(m_diglOffset, m_inputRate);
        c.digu->frequency = Heterodyne::frequencyFor(m_diguOffset, m_inputRate);
    }
}

void orvxReceiverZavrin2::setDownConvert(unsigned int channel, double offset)
{
    if (channel > 1)
        return;
    SettingLock lock(*this);
    Channel& c = m_ch[channel];
    c.offset = offset;
    c.down->frequency = Heterodyne::frequencyFor(-offset, m_inputRate);
}

double orvxReceiverZavrin2::downConverter(unsigned int channel) const
{
    // Any channel number but 0 reads the second channel, while setDownConvert() ignores numbers
    // above 1.
    return m_ch[channel == 0 ? 0 : 1].offset;
}

void orvxReceiverZavrin2::setRit(unsigned int channel, double rit)
{
    if (channel > 1)
        return;
    SettingLock lock(*this);
    m_ch[channel].down->ritFrequency = Heterodyne::frequencyFor(-rit, m_inputRate);
}

void orvxReceiverZavrin2::setDiglOffset(int offset)
{
    SettingLock lock(*this);
    if (offset == m_diglOffset)
        return;
    m_diglOffset = offset;
    for (Channel& c : m_ch)
        c.digl->frequency = Heterodyne::frequencyFor(offset, m_inputRate);
}

void orvxReceiverZavrin2::setDiguOffset(int offset)
{
    SettingLock lock(*this);
    // Compared under the lock, so the test and the store belong together. An unchanged offset
    // costs no new steps.
    if (offset == m_diguOffset)
        return;
    m_diguOffset = offset;
    for (Channel& c : m_ch)
        c.digu->frequency = Heterodyne::frequencyFor(offset, m_inputRate);
}

// ---- Filters --------------------------------------------------------------------------

bool orvxReceiverZavrin2::designBandFilters()
{
    // Both channels run one design: the second takes a copy of the first's transforms
    // rather than a design of its own, half the work on the GUI thread. Each is made in what
    // its channel's last install handed back.
    FastFirWFM& first = *m_ch[0].band;
    const double low = m_bandLow / kOutputRate;
    const double high = m_bandHigh / kOutputRate;
    // Nothing is installed until every channel has its design. A refusal on the way returns false
    // with all filters still on their old one, so the channels cannot end up with different bands.
    auto design = first.prepare(low, high, m_bandTaps, std::move(m_bandSpares[0]));
    if (!design)
        return false;
    std::array<std::unique_ptr<FastFirDesign>, std::tuple_size_v<decltype(m_ch)>> designs;
    for (std::size_t i = 1; i < m_ch.size(); ++i) {
        FastFirWFM& band = *m_ch[i].band;
        designs[i] = band.copyOf(*design, std::move(m_bandSpares[i]));
        // If the copy cannot be had, the channel computes the same design for itself.
        if (!designs[i])
            designs[i] = band.prepare(low, high, m_bandTaps);
        if (!designs[i])
            return false;
    }
    // Moved last, because the copies in the loop above read from it.
    designs[0] = std::move(design);
    for (std::size_t i = 0; i < m_ch.size(); ++i)
        m_bandSpares[i] = m_ch[i].band->install(std::move(designs[i]));
    return true;
}

bool orvxReceiverZavrin2::runs(DeviceFunctionsAbstract::Mode mode) const
{
    // Until a fade away from a mode completes, its path still runs.
    return m_switcher.targetMode == mode || m_switcher.currentMode == mode;
}

void orvxReceiverZavrin2::designWhatRuns()
{
    // Each flag means that the band has changed since this block was last designed. A band set in
    // LSB raises all three; a later switch to AM then designs only the AM part, and switching to
    // AM again costs nothing until the band moves.
    if (m_wideWaiting && runs(DeviceFunctionsAbstract::WFM)) {
        m_wideWaiting = false;
        m_ch[0].wide->init(m_wideLow, m_wideHigh, m_wideTaps);
    }
    if (m_amWaiting && runs(DeviceFunctionsAbstract::AM)) {
        m_amWaiting = false;
        for (Channel& c : m_ch)
            c.am->setFc(m_demodCutOff);
    }
    if (m_samWaiting && runs(DeviceFunctionsAbstract::SAM)) {
        m_samWaiting = false;
        for (Channel& c : m_ch)
            c.sam->setFc(m_demodCutOff);
    }
}

// The peak's quality is pitch over band width, times the user's factor. A 700 Hz pitch with a band
// from -3000 to -60 gives 700 / 2940, about 0.24; a band 100 Hz wide counts as 450 and gives about
// 1.56.
void orvxReceiverZavrin2::updateCwApf()
{
    // 450 Hz, not 0, is the narrowest band the quality follows.
    m_cwApfQuality = std::fabs(m_cwPitch / std::max(kApfWidthFloor, std::fabs(m_bandHigh - m_bandLow)))
        * m_apfQualityFactor;
    designCwApf();
}

// Uses the stored quality as it is, so a change of gain alone comes straight here; pitch, band and
// factor go through updateCwApf().
void orvxReceiverZavrin2::designCwApf()
{
    for (Channel& c : m_ch)
        c.cwApf->init(BiQuadFilter::Type::Peak, m_cwPitch / kOutputRate, m_cwApfQuality, m_apfGain);
}

void orvxReceiverZavrin2::designSsbApf()
{
    for (Channel& c : m_ch)
        c.ssbApf->init(BiQuadFilter::Type::Peak, m_ssbApfFreq / kOutputRate, m_ssbApfQuality, m_ssbApfGain);
}

// The channel number is ignored: both channels get the same band.
void orvxReceiverZavrin2::setBandFilter(unsigned int, double low, double high)
{
    if (!std::isfinite(low) || !std::isfinite(high)) {
        qWarning() << __PRETTY_FUNCTION__ << "(" << low << "," << high << "): Incorrect input parameters!";
        return;
    }
    SettingLock lock(*this);
    m_bandLow = low;
    m_bandHigh = high;
    // Needs the new edges in the members, as does designBandFilters() after it.
    updateCwApf();
    designBandFilters();
    // These are fractions of the input rate as it stands at this call, and the length is the
    // current one too, so rate and taps are set before the band.
    m_wideLow = low / m_inputRate;
    m_wideHigh = high / m_inputRate;
    m_wideTaps = m_bandTaps;
    // The edge farther from the carrier counts: -3000 to -60 gives 3000.
    m_demodCutOff = std::max(std::fabs(low), std::fabs(high));
    m_wideWaiting = true;
    m_amWaiting = true;
    m_samWaiting = true;
    designWhatRuns();
}

void orvxReceiverZavrin2::setBandFilterTaps(unsigned int taps)
{
    SettingLock lock(*this);
    // Every mode change passes its mode's length again, mostly the one the filters have: a
    // design builds each channel's transforms on the caller's thread, the GUI's, for nothing.
    if (taps == m_bandTaps)
        return;
    // Kept because designBandFilters() reads the length from the member, which has to hold the new
    // value during the attempt.
    const unsigned previous = m_bandTaps;
    m_bandTaps = taps;
    if (!designBandFilters()) {
        // The filters keep their previous design; so does the stored length.
        qWarning() << __PRETTY_FUNCTION__ << "(" << taps << "): Incorrect input parameters!";
        m_bandTaps = previous;
    }
}

void orvxReceiverZavrin2::setEqualizerEnable(bool on)
{
    SettingLock lock(*this);
    for (Channel& c : m_ch)
        c.eq->setEnable(on);
}

void orvxReceiverZavrin2::setEqualizerGains(const std::vector<int>& gains)
{
    SettingLock lock(*this);
    for (Channel& c : m_ch)
        c.eq->init(gains);
}

// ---- Mode -----------------------------------------------------------------------------

void orvxReceiverZavrin2::setMode(DeviceFunctionsAbstract::Mode mode)
{
    SettingLock lock(*this);
    // Compared with the fade's target and not with the mode still sounding: repeating a request
    // during a fade does nothing, while asking for the old mode again counts as a change.
    if (static_cast<int>(mode) == m_switcher.targetMode)
        return;
    m_mode.store(static_cast<int>(mode));
    m_switcher.fadeTo(static_cast<int>(mode));
    // Comes after fadeTo(), because runs() looks at the switcher's target to see which designs are
    // due.
    designWhatRuns();
}

void orvxReceiverZavrin2::setCwPitch(double pitch)
{
    if (!(std::isfinite(pitch) && pitch > 0.0)) {
        qWarning() << __PRETTY_FUNCTION__ << "(" << pitch << "): Incorrect input parameters!";
        return;
    }
    SettingLock lock(*this);
    m_cwPitch = pitch;
    // The quality depends on the pitch, so it is worked out again and not just the peak's centre.
    updateCwApf();
    for (Channel& c : m_ch) {
        c.cw->setToneFreq(pitch / kOutputRate);
        c.surround->setPitch(pitch);
    }
}

// ---- AGC ------------------------------------------------------------------------------

void orvxReceiverZavrin2::setAgcGain(unsigned int, int gain)
{
    SettingLock lock(*this);
    for (Channel& c : m_ch) {
        // Only the upper end of the maximum gain is held, but both ends of the fixed gain: 150
        // gives 120 for both, and -80 gives a maximum of -80 with a fixed gain of -60.
        c.agc.setMaxGain(double(std::min(gain, kAgcGainCeiling)));
        c.agc.setFixedGain(double(std::clamp(gain, kAgcFixedFloor, kAgcGainCeiling)));
    }
}

void orvxReceiverZavrin2::setAgcParam(double attack, double decay, int hang, bool enable)
{
    SettingLock lock(*this);
    const AgcParam p { attack, decay, hang, enable };
    // No thread is making passes, so there is no fade to wait for and the setting is applied
    // directly.
    if (!m_started.load()) {
        // Anything still queued is older than this.
        m_agcQueue.clear();
        applyAgc(p);
        return;
    }
    // Only the newest record is ever applied; a full queue gives up its oldest.
    if (m_agcQueue.size() == kAgcQueueDepth)
        m_agcQueue.erase(m_agcQueue.begin());
    m_agcQueue.push_back(p);
    // The record is queued before the fade is asked for, so the fade finds it.
    m_switcher.fadeForAgc();
}

void orvxReceiverZavrin2::applyQueuedAgc()
{
    if (m_agcQueue.empty())
        return;
    // A copy and not a reference, since clear() on the next line destroys the record.
    const AgcParam newest = m_agcQueue.back();
    m_agcQueue.clear();
    applyAgc(newest);
}

void orvxReceiverZavrin2::applyAgc(const AgcParam& p)
{
    // NaN needs its own branch, because std::clamp would hand it back unchanged. An attack of 8
    // becomes 5, and NaN becomes 0.1.
    const double attack = std::isnan(p.attack) ? 0.1 : std::clamp(p.attack, 0.1, kAgcMaxAttackMs);
    const double decay = std::isnan(p.decay) ? 1.0 : std::clamp(p.decay, 1.0, 3000.0);
    // A negative hang, taken as unsigned, is above 3000 too.
    auto hang = static_cast<std::uint32_t>(p.hang);
    // 0 becomes 1, 700 stays, and -1 wraps to 4294967295 and so ends at 3000.
    if (hang == 0)
        hang = 1;
    else if (hang > 3000)
        hang = 3000;
    for (Channel& c : m_ch) {
        c.agc.enable = p.enable;
        c.agc.setAttack(attack);
        c.agc.setDecay(decay);
        c.agc.setHang(hang);
    }
}

// ---- Switches and block parameters ----------------------------------------------------

void orvxReceiverZavrin2::setEnableBIN(bool on)
{
    SettingLock lock(*this);
    if (on == m_bin)
        return;
    m_bin = on;
    for (Channel& c : m_ch) {
        if (c.binaural->enable == on)
            continue;
        c.binaural->enable = on;
        // Zeroed at each change of the switch, so samples from before it are not left in there.
        std::fill(c.binaural->right.begin(), c.binaural->right.end(), 0.0);
    }
}

void orvxReceiverZavrin2::setEnableNr(bool on)
{
    forBoth([&](Channel& c) { c.nr->setEnable(on); });
}
void orvxReceiverZavrin2::setNrTaps(int taps)
{
    forBoth([&](Channel& c) { c.nr->setTaps(taps); });
}
void orvxReceiverZavrin2::setNrDelay(int delay)
{
    forBoth([&](Channel& c) { c.nr->setDelay(delay); });
}
void orvxReceiverZavrin2::setNrRate(double rate)
{
    forBoth([&](Channel& c) { c.nr->setRate(rate); });
}
void orvxReceiverZavrin2::setNrLeak(double leak)
{
    forBoth([&](Channel& c) { c.nr->setLeak(leak); });
}
void orvxReceiverZavrin2::setEnableAnf(bool on)
{
    forBoth([&](Channel& c) { c.anf->setEnable(on); });
}
void orvxReceiverZavrin2::setAnfTaps(int taps)
{
    forBoth([&](Channel& c) { c.anf->setTaps(taps); });
}
void orvxReceiverZavrin2::setAnfDelay(int delay)
{
    forBoth([&](Channel& c) { c.anf->setDelay(delay); });
}
void orvxReceiverZavrin2::setAnfRate(double rate)
{
    forBoth([&](Channel& c) { c.anf->setRate(rate); });
}
void orvxReceiverZavrin2::setAnfLeak(double leak)
{
    forBoth([&](Channel& c) { c.anf->setLeak(leak); });
}
void orvxReceiverZavrin2::setEnableDse(bool on)
{
    forBoth([&](Channel& c) { c.surround->setEnable(on); });
}
void orvxReceiverZavrin2::setDseTaps(int taps)
{
    forBoth([&](Channel& c) { c.surround->setTaps(taps); });
}
void orvxReceiverZavrin2::setDseSwap(bool on)
{
    forBoth([&](Channel& c) { c.surround->setSwap(on); });
}
void orvxReceiverZavrin2::setEnableCTCSS(bool on)
{
    forBoth([&](Channel& c) { c.ctcss->setEnable(on); });
}
void orvxReceiverZavrin2::setToneCTCSS(int tone)
{
    // A negative index selects the first tone. One past the end of the table is passed on, and the
    // tone squelch then matches nothing.
    forBoth([&](Channel& c) { c.ctcss->setTone(tone < 0 ? 0 : tone); });
}

// Shared by the peak filter setters. The field is written before design runs, because the design
// methods take no arguments and read the members; caller puts the public setter's name in the log.
// A value that is not finite changes nothing.
void orvxReceiverZavrin2::storeAndDesign(
    double& field, double value, void (orvxReceiverZavrin2::*design)(), const char* caller)
{
    if (!std::isfinite(value)) {
        qWarning() << caller << "(" << value << "): Incorrect input parameters!";
        return;
    }
    SettingLock lock(*this);
    field = value;
    (this->*design)();
}

void orvxReceiverZavrin2::setEnableApf(bool on)
{
    SettingLock lock(*this);
    for (Channel& c : m_ch) {
        // One switch serves both peak filters.
        c.cwApf->setEnable(on);
        c.ssbApf->setEnable(on);
    }
}

void orvxReceiverZavrin2::setApfGain(double gain)
{
    storeAndDesign(m_apfGain, gain, &orvxReceiverZavrin2::designCwApf, __PRETTY_FUNCTION__);
}

void orvxReceiverZavrin2::setApfQuality(double factor)
{
    // Goes through updateCwApf(), since the factor only enters the filter by way of the computed
    // quality.
    storeAndDesign(m_apfQualityFactor, factor, &orvxReceiverZavrin2::updateCwApf, __PRETTY_FUNCTION__);
}

void orvxReceiverZavrin2::setSsbApfGain(double gain)
{
    storeAndDesign(m_ssbApfGain, gain, &orvxReceiverZavrin2::designSsbApf, __PRETTY_FUNCTION__);
}

void orvxReceiverZavrin2::setSsbApfQuality(double q)
{
    storeAndDesign(m_ssbApfQuality, q, &orvxReceiverZavrin2::designSsbApf, __PRETTY_FUNCTION__);
}

void orvxReceiverZavrin2::setSsbApfFreq(double freq)
{
    storeAndDesign(m_ssbApfFreq, freq, &orvxReceiverZavrin2::designSsbApf, __PRETTY_FUNCTION__);
}

void orvxReceiverZavrin2::setSqlEnable(unsigned int, bool on)
{
    SettingLock lock(*this);
    for (Channel& c : m_ch) {
        c.sql->setEnable(on);
        // The level switch goes to two squelches: the general one and the level half of the CTCSS
        // one, whose tone half setEnableCTCSS() controls.
        c.ctcss->setEnableSql(on);
    }
}

void orvxReceiverZavrin2::setSqlValue(unsigned int, int value)
{
    SettingLock lock(*this);
    for (Channel& c : m_ch) {
        c.sql->setTreshold(value);
        // The same threshold for both, so the level at which audio is cut is set in one place.
        c.ctcss->setTreshold(value);
    }
}

void orvxReceiverZavrin2::setWfmStereo(bool on)
{
    SettingLock lock(*this);
    // Remembered as well as passed on, so that a decoder built later starts with the same choice.
    m_wfmStereoOn = on;
    m_fm->setStereoEnabled(on);
}

void orvxReceiverZavrin2::setWfmUsaRegion(bool usa)
{
    SettingLock lock(*this);
    m_usaRegion = usa;
    rebuildFmDecoder();
}

// Rate and region are constructor arguments, so changing either replaces the decoder, and the new
// one starts without the old one's state. Outside the constructor this runs under the setting
// lock, because a pass must not lose the decoder it is using.
void orvxReceiverZavrin2::rebuildFmDecoder()
{
    m_fm = std::make_unique<FmDecoder>(m_inputRate, 0.0, kOutputRate, m_wfmStereoOn,
        m_usaRegion ? 75.0 : 50.0, 100000.0, 75000.0, 15000.0, 1u);
}

void orvxReceiverZavrin2::setMultiRX(bool on)
{
    SettingLock lock(*this);
    m_multiRx = on;
}

void orvxReceiverZavrin2::setEnableChannelB(bool on)
{
    SettingLock lock(*this);
    // Even a plain flag is stored under the lock, so it changes between two passes and not within
    // one.
    m_channelB = on;
}
