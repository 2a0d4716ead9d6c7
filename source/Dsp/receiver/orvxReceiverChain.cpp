// One processing pass of the receiver and the mode-switch fader that runs at its end.
#include <QtGlobal>
#include <algorithm>
#include <cmath>

#include "Dsp/blocks/demod/DemodSAM.h"
#include "Dsp/blocks/demod/orvxDemodAM.h"
#include "Dsp/blocks/demod/orvxDemodCW.h"
#include "Dsp/blocks/demod/orvxDemodNFM.h"
#include "Dsp/blocks/filters/orvxEqualizer10.h"
#include "Dsp/blocks/filters/orvxFastFir.h"
#include "Dsp/blocks/filters/orvxIirFilter.h"
#include "Dsp/blocks/modulators/Heterodyne.h"
#include "Dsp/blocks/noise/Anf.h"
#include "Dsp/blocks/noise/Nr.h"
#include "Dsp/blocks/resample/orvxResamplerThread.h"
#include "Dsp/receiver/SqelchCTCSS.h"
#include "Dsp/receiver/SurrounfCW.h"
#include "Dsp/receiver/orvxReceiver.h"
#include "Dsp/receiver/orvxRxMeter.h"
#include "Dsp/receiver/orvxSql.h"
#include "FmSoft/FmDecode.h"
#include "interfaces/AudioServerAbstract.h"
#include "interfaces/SensorsAbstract.h"

using M = DeviceFunctionsAbstract::Mode;

namespace
{
void scale(COMPLEX* x, int n, double g)
{
    for (int k = 0; k < n; ++k) {
        x[k].re *= g;
        x[k].im *= g;
    }
}

// Overwrites the right side (im) with the left (re), so whatever im held is lost and both ears get
// the same signal.
void monoFromLeft(COMPLEX* x, int n)
{
    for (int k = 0; k < n; ++k)
        x[k].im = x[k].re;
}

// Keeps every d-th sample: index k*d moves to k.
int doDecimate(COMPLEX* x, int n, int d)
{
    // Working in place is safe because m never passes k: a sample is read before its slot can be
    // overwritten.
    int m = 0;
    for (int k = 0; k < n; k += d)
        x[m++] = x[k];
    // Equals the number of samples kept only when n is a multiple of d, which dspProcess()
    // ensures. With n = 8 and d = 4, indices 0 and 4 move to 0 and 1, and 2 is returned.
    return n / d;
}
} // namespace

// ---- Mode-switch fader ----------------------------------------------------------------

orvxReceiverZavrin2::ModulationSwitcher::ModulationSwitcher()
{
    using namespace std::placeholders;
    operations.reserve(4);
    // run() indexes this list by phase, so the order must match the Phase enum. Each entry is
    // bound to this object, which is why the class can't be copied.
    operations.emplace_back(std::bind(&ModulationSwitcher::processing, this, _1, _2));
    operations.emplace_back(std::bind(&ModulationSwitcher::decrease, this, _1, _2));
    operations.emplace_back(std::bind(&ModulationSwitcher::switching, this, _1, _2));
    operations.emplace_back(std::bind(&ModulationSwitcher::increase, this, _1, _2));
}

orvxReceiverZavrin2::ModulationSwitcher::~ModulationSwitcher() = default;

// One-pole approach of the gain to targetGain, applied sample by sample. The gain is kept between
// blocks, so a fade spans passes without a step, and one that is reversed midway carries on from
// where it stood.
void orvxReceiverZavrin2::ModulationSwitcher::ramp(COMPLEX* x, unsigned n)
{
    const double c = coefficient;
    // The coefficient is exp(-1 / (0.015 s * 39062.5 Hz)), so the remaining distance shrinks by a
    // factor e about every 586 samples.
    const double w = (1.0 - c) * targetGain;
    double g = gain;
    for (unsigned k = 0; k < n; ++k) {
        g = c * g + w;
        x[k].re *= g;
        x[k].im *= g;
    }
    gain = g;
}

bool orvxReceiverZavrin2::ModulationSwitcher::arrived() const
{
    // qFuzzyCompare on floats tolerates a relative difference of about 1e-5, so the test is as
    // strict at the floor as at full gain. Falling from 1 to the floor takes about 26.5 time
    // constants, roughly 0.4 s; rising to 1 takes about 11.5, roughly 0.17 s.
    return qFuzzyCompare(static_cast<float>(gain), static_cast<float>(targetGain));
}

// Leaves the audio untouched. No step is heard on coming here from increase(), since the gain is
// then within about 1e-5 of 1.
void orvxReceiverZavrin2::ModulationSwitcher::processing(COMPLEX*, unsigned) { }

void orvxReceiverZavrin2::ModulationSwitcher::decrease(COMPLEX* x, unsigned n)
{
    ramp(x, n);
    // Tested once per block, after the whole block is ramped, so the phase changes only at the end
    // of a pass. The switched flag makes the next dspProcess() reset the blocks.
    if (arrived()) {
        phase = Switching;
        switched = true;
    }
}

void orvxReceiverZavrin2::ModulationSwitcher::switching(COMPLEX* x, unsigned n)
{
    // dspProcess() has already read currentMode for this pass, so the new mode takes effect with
    // the next one.
    currentMode = targetMode;
    targetGain = 1.0;
    ramp(x, n);
    phase = Increase;
}

void orvxReceiverZavrin2::ModulationSwitcher::increase(COMPLEX* x, unsigned n)
{
    ramp(x, n);
    if (arrived())
        phase = Processing;
}

void orvxReceiverZavrin2::ModulationSwitcher::run(COMPLEX* x, unsigned n)
{
    // A phase outside the list leaves the block as it is.
    if (phase < operations.size())
        operations[phase](x, n);
}

// May be called in any phase. During a fade-down it only replaces the target mode, so the last
// mode asked for wins.
void orvxReceiverZavrin2::ModulationSwitcher::fadeTo(int mode)
{
    targetMode = mode;
    phase = Decrease;
    targetGain = kFloorGain;
}

void orvxReceiverZavrin2::ModulationSwitcher::fadeForAgc()
{
    // The fade under way will reach resetAfterFade() anyway, and the queued AGC setting is applied
    // there.
    if (phase == Decrease)
        return;
    // targetMode is left alone, so a mode change still waiting in the Switching phase is carried
    // out after this new fade.
    phase = Decrease;
    targetGain = kFloorGain;
}

void orvxReceiverZavrin2::ModulationSwitcher::complete()
{
    currentMode = targetMode;
    phase = Processing;
}

// ---- Processing pass ------------------------------------------------------------------

void orvxReceiverZavrin2::resetAfterFade()
{
    // Drops the signal history of these blocks in both channels, so that the audio after the fade
    // doesn't start with remains from before it.
    for (Channel& c : m_ch) {
        c.antiAlias->clear();
        c.wide->clear();
        c.nfm->clear();
        c.ctcss->clear();
        c.ssbApf->clear();
        c.cwApf->clear();
        c.eq->clear();
    }
    applyQueuedAgc();
}

// WFM runs on channel A alone and returns the number of audio samples, which the FM decoder
// determines through the size of its output.
int orvxReceiverZavrin2::widePath(int n, bool& stereo)
{
    Channel& a = m_ch[0];
    COMPLEX* x = a.work.data();
    a.wide->process(x, static_cast<unsigned>(n));
    a.meter->process(x, n);
    m_wfmIn.resize(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        m_wfmIn[k] = { static_cast<float>(x[k].re), static_cast<float>(x[k].im) };
    m_fm->process(m_wfmIn, m_wfmOut);
    const int values = static_cast<int>(std::min<std::size_t>(m_wfmOut.size(), kWorkSize));
    int out = 0;
    if (m_fm->stereoEnabled()) {
        // Stereo output is interleaved left and right: 400 values give 200 samples, with sample 3
        // taken from values 6 and 7.
        out = values / 2;
        for (int k = 0; k < out; ++k)
            x[k] = { m_wfmOut[2 * k], m_wfmOut[2 * k + 1] };
    } else {
        out = values;
        for (int k = 0; k < out; ++k)
            x[k] = { m_wfmOut[k], m_wfmOut[k] };
    }
    // Channel B still holds its copy of the input IQ, and the later steps run on both channels, so
    // it is silenced here.
    if (out > 0)
        std::fill(m_ch[1].work.begin(), m_ch[1].work.begin() + out, COMPLEX { 0.0, 0.0 });
    stereo = m_fm->stereoEnabled() && m_fm->stereoDetected();
    return out;
}

int orvxReceiverZavrin2::narrowPath(int mode, int n)
{
    const int d = m_decimation.load();
    int out = n;
    for (Channel& c : m_ch) {
        COMPLEX* x = c.work.data();
        if (d >= 2) {
            // The decimating filter is used only if it is set up for the current factor. Otherwise
            // the block is filtered at the full rate and thinned out afterwards; both ways leave n
            // / d samples.
            if (c.antiAlias->decimation() == static_cast<unsigned>(d)
                && c.antiAlias->processDecimated(x, static_cast<unsigned>(n))) {
                out = n / d;
            } else {
                c.antiAlias->process(x, static_cast<unsigned>(n));
                out = doDecimate(x, n, d);
            }
        }
        if (out > 0)
            c.band->process(x, static_cast<unsigned>(out));
    }
    COMPLEX* a = m_ch[0].work.data();
    // A NaN at the start of channel A blanks both channels for this pass, before the meters and
    // demodulators take it in.
    if (out > 0 && std::isnan(std::hypot(a[0].re, a[0].im))) {
        for (Channel& c : m_ch)
            std::fill(c.work.begin(), c.work.begin() + out, COMPLEX { 0.0, 0.0 });
    }
    if (out <= 0)
        return 0;
    for (Channel& c : m_ch) {
        COMPLEX* x = c.work.data();
        // Metered after the band filter and before demodulation, so the level is that of the
        // signal inside the passband.
        c.meter->process(x, out);
        switch (mode) {
        case M::AM:
            c.am->process(x, static_cast<unsigned>(out));
            break;
        case M::SAM:
            c.sam->process(x, out);
            break;
        case M::LSB:
        case M::USB:
            c.ssbApf->process(x, out, 0.0);
            break;
        case M::CW:
            c.cw->process(x, static_cast<unsigned>(out));
            c.cwApf->process(x, out, 0.0);
            break;
        case M::NFM:
            c.nfm->process(x, static_cast<unsigned>(out));
            break;
        case M::DRM:
            c.drm->process(x, out);
            break;
        default:
            break;
        }
    }
    return out;
}

void orvxReceiverZavrin2::formStereo(int mode, Channel& c, COMPLEX* x, int n)
{
    switch (mode) {
    case M::AM:
    case M::SAM:
    case M::DSB:
    case M::NFM:
        monoFromLeft(x, n);
        c.binaural->process(x, static_cast<unsigned long>(n));
        break;
    case M::LSB:
        // LSB takes its left side from im where USB takes it from re; the swap must come before
        // monoFromLeft(), which keeps only re.
        for (int k = 0; k < n; ++k)
            std::swap(x[k].re, x[k].im);
        if (!m_bin)
            monoFromLeft(x, n);
        break;
    case M::USB:
        if (!m_bin)
            monoFromLeft(x, n);
        break;
    case M::CW:
        // Channel A's surround switch decides for both channels.
        if (!m_bin && !m_ch[0].surround->enable())
            monoFromLeft(x, n);
        break;
    default:
        break;
    }
}

void orvxReceiverZavrin2::reportMeters(bool stereo)
{
    double adcI = 0.0;
    double adcQ = 0.0;
    double levelA = 0.0;
    double levelB = 0.0;
    // The meters are read even when no sensors object is set; only the reporting depends on it.
    m_ch[0].meter->getAdc(&adcI, &adcQ);
    m_ch[0].meter->getDbm(&levelA);
    m_ch[1].meter->getDbm(&levelB);
    if (!m_sensors)
        return;
    m_sensors->setRxAdc(m_receiver, static_cast<float>(adcI), static_cast<float>(adcQ));
    m_sensors->setRxDbm(m_receiver, 0, static_cast<float>(levelA));
    m_sensors->setRxDbm(m_receiver, 1, static_cast<float>(levelB));
    m_sensors->setWfmStereo(m_receiver, stereo);
}

bool orvxReceiverZavrin2::dspProcess()
{
    // Whole multiples of the decimation only, so the decimated block never loses a sample.
    const int d = m_decimation.load();
    int n = std::min<int>(static_cast<int>(m_in.readAvailable()), kMaxPass);
    // With 5000 samples waiting and d = 10, n is capped at 2048 and cut to 2040, giving 204 after
    // decimation. The rest stays in the ring for a later pass.
    n -= n % d;
    if (n < 1)
        return false;
    Channel& chA = m_ch[0];
    Channel& chB = m_ch[1];
    COMPLEX* a = chA.work.data();
    COMPLEX* b = chB.work.data();
    if (!m_in.read(a, static_cast<unsigned>(n)))
        return false;
    // Read once, so the whole pass uses one mode even though the fader may change currentMode at
    // its end.
    const int mode = m_switcher.currentMode;
    // Copied before any mixing, because each channel tunes to its own offset from the same input.
    std::copy(a, a + n, b);

    if (m_switcher.switched) {
        m_switcher.switched = false;
        resetAfterFade();
    }

    for (Channel& c : m_ch) {
        COMPLEX* x = c.work.data();
        c.down->process(x, n);
        if (mode == M::DIGU)
            c.digu->process(x, n);
        else if (mode == M::DIGL)
            c.digl->process(x, n);
    }
    // Taken at the input rate ahead of every filter, so it covers the whole incoming band and not
    // just the tuned signal.
    chA.meter->processADC(a, n);

    bool stereo = false;
    n = mode == M::WFM ? widePath(n, stereo) : narrowPath(mode, n);

    if (n > 0) {
        for (Channel& c : m_ch) {
            COMPLEX* x = c.work.data();
            if (mode != M::CW) {
                c.eq->process(x, static_cast<unsigned>(n));
                c.anf->process(x, n);
            }
            c.nr->process(x, n);
            if (mode == M::CW)
                c.surround->process(x, n);
        }
        for (Channel& c : m_ch) {
            COMPLEX* x = c.work.data();
            double level = 0.0;
            if (mode == M::NFM) {
                c.meter->getDbmForSql(&level);
                c.ctcss->process(x, n, level);
                // NFM is gated by the CTCSS squelch and skips both the AGC and the ordinary
                // squelch.
                continue;
            }
            if (mode != M::WFM)
                c.agc.process(x, static_cast<unsigned>(n));
            // This level was metered before the AGC, so the AGC's gain doesn't shift the squelch
            // threshold.
            c.meter->getDbm(&level);
            c.sql->process(x, n, level);
        }

        // The server gets channel A after the squelch but before stereo forming, volume and the
        // mode fade.
        if (m_audioServer && m_audioServer->isActive(0))
            m_audioServer->writeRx(m_receiver, a, static_cast<unsigned>(n));

        for (Channel& c : m_ch)
            formStereo(mode, c, c.work.data(), n);

        if (m_vacOut->isOpen()) {
            scale(a, n, 0.5);
            m_vacOut->write(a, n);
            // Halving and doubling are exact in binary floating point, so the audio continues
            // unchanged after the cable's copy.
            scale(a, n, 2.0);
        }
        volumeProcess(a, b, n);
        // Runs after the volume, so the fade shapes the ring and the line-out, but not the audio
        // server or the virtual cable.
        m_switcher.run(a, static_cast<unsigned>(n));
        m_out.write(a, static_cast<unsigned>(n)); // all or nothing: a full ring drops the pass
        if (m_lineOpen) {
            // Not scaled back, as nothing uses this block afterwards.
            scale(a, n, 0.5);
            m_lineRx->write(a, n);
        }
    }
    reportMeters(stereo);
    // Input was consumed, so this counts as a pass even if no audio came out of it.
    return true;
}
