/*
 * Three separate equalisers filter complex blocks in place, by two methods. Two run biquad
 * sections in series, whose memories carry over from block to block; the third folds 36 weighted
 * band kernels into one FIR spectrum and convolves by overlap-add, where a tail carries over
 * instead. Setters derive coefficients or the spectrum straight away, except that the 18-section
 * equaliser only stores its settings while it is off. Setters and process share this state without
 * a lock, so the caller must keep them apart.
 */
#include "Dsp/blocks/filters/orvxEqualizer10.h"

#include <QDebug>
#include <algorithm>
#include <cmath>

#include "Dsp/blocks/filters/OverlapAdd.h"
#include "Dsp/blocks/spectrum/Spectrum.h"
#include "Dsp/blocks/spectrum/Window.h"
#include "vector/tqv.h"

namespace
{

using Type = BiQuadFilter::Type;

constexpr double kFrequencies[ParametricEqualizer::kBands]
    = { 31, 63, 87, 125, 175, 250, 350, 500, 700, 1000, 1400, 2000, 2800, 4000, 5600, 8000, 11200, 16000 };
constexpr double kQuality = 2.0;

// Scale of the kernel spectrum; with the window's gain it leaves an all-0 dB equaliser
// close to unit gain.
constexpr double kKernelScale = 250.0;

} // namespace

ParametricEqualizer::ParametricEqualizer()
    : m_gains(kBands, 0)
    , m_frequencies(std::begin(kFrequencies), std::end(kFrequencies))
    , m_qualities(kBands, kQuality)
    , m_types(kBands, Type::Peak)
{
    m_types.front() = Type::LowShelf;
    m_types.back() = Type::HighShelf;
    m_sections.reserve(kBands);
    for (int i = 0; i < kBands; ++i) {
        m_sections.push_back(std::make_unique<BiQuadFilter>());
        m_sections.back()->setEnable(true);
    }
    redesign(false);
}

ParametricEqualizer::~ParametricEqualizer() = default;

// Designs all sections from the stored settings, or with 0 dB each when withGains is false. init
// and setSampleRate can skip this while the equaliser is off, because setEnable(true) designs from
// whatever they stored.
void ParametricEqualizer::redesign(bool withGains)
{
    for (int i = 0; i < kBands; ++i)
        m_sections[i]->init(m_types[i], m_frequencies[i] / m_sampleRate, m_qualities[i],
            withGains ? static_cast<double>(m_gains[i]) : 0.0);
}

void ParametricEqualizer::setEnable(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    redesign(on);
}

bool ParametricEqualizer::init(const std::vector<int>& gains)
{
    if (gains.size() != static_cast<std::size_t>(kBands))
        return false;
    m_gains = gains;
    if (m_enabled)
        redesign(true);
    return true;
}

void ParametricEqualizer::setSampleRate(double rate)
{
    m_sampleRate = rate;
    if (m_enabled)
        redesign(true);
}

void ParametricEqualizer::clear()
{
    for (auto& s : m_sections)
        s->clear();
}

bool ParametricEqualizer::process(COMPLEX* block, unsigned n)
{
    if (!m_enabled)
        return true;
    for (auto& s : m_sections)
        s->process(block, static_cast<int>(n), false);
    return true;
}

orvxEqualizer10::orvxEqualizer10()
    : m_bandGains(kBands, COMPLEX { 1.0, 0.0 })
    , m_ola(std::make_unique<OverlapAdd>(kBuffer))
    , m_window(std::make_unique<Window>())
    , m_fft(std::make_unique<Spectrum>())
{
    m_bandKernels.reserve(kBands);
    for (int b = 0; b < kBands; ++b) {
        m_bandKernels.push_back(tqv::malloc_64fc(kBuffer));
        // The bands stay zero until setsampleRate designs them. Gains given to init before that
        // yield an all-zero kernel, but they are kept and count once the rate is set.
        tqv::zero_64fc(m_bandKernels.back(), kBuffer);
    }
    m_fft->init(m_fftSize, false, Window::WINDOW::BlackmanNuttall);
    m_window->init(Window::WINDOW::Hann, kTaps);
}

orvxEqualizer10::~orvxEqualizer10()
{
    for (COMPLEX* k : m_bandKernels)
        tqv::free(k);
}

void orvxEqualizer10::setsampleRate(double rate)
{
    m_sampleRate = rate;
    for (int b = 0; b < kBands; ++b) {
        const double lo = std::max<double>(EqFreq[b], -rate / 2);
        // Edges stop at half the rate: at 39062.5 the top band's 20000 becomes 19531.25, which is
        // 0.5 normalised.
        const double hi = std::min<double>(EqFreq[b + kBands], rate / 2);
        designComplexBandPass(m_bandKernels[b], kTaps, lo / rate, hi / rate);
    }
    rebuildKernel();
}

bool orvxEqualizer10::init(const QList<int>& gains)
{
    constexpr int kGains = kBands / 2;
    if (gains.size() < kGains) {
        qWarning() << "orvxEqualizer10::init(" << gains << ") :" << gains.size() << "gains, 18 needed";
        return false;
    }
    int boost = 0;
    for (int t = 0; t < kGains; ++t) {
        // gains run from the lowest band up, while the negative bands run down towards 0 Hz, hence
        // the reversed index: gains[0] lands in bands 17 (-47..0) and 18 (0..47).
        m_bandGains[t] = { std::pow(10.0, gains[kGains - 1 - t] / 20.0), 0.0 };
        m_bandGains[kGains + t] = { std::pow(10.0, gains[t] / 20.0), 0.0 };
        boost += std::max(gains[t], 0);
    }
    // Cuts count as 0 in the sum: two boosts of 6 dB make 12, so the gain is 10^(-12/240), about
    // 0.891 or -1 dB.
    m_outputGain = std::pow(10.0, -boost / 240.0);
    rebuildKernel();
    return true;
}

void orvxEqualizer10::rebuildKernel()
{
    COMPLEX* kernel = m_ola->kernel();
    // The transform below works in place, so the storage still holds the last spectrum. Clearing
    // it also provides the zeros from kTaps to m_fftSize that keep the convolution from wrapping
    // round.
    tqv::zero_64fc(kernel, kBuffer);
    for (int b = 0; b < kBands; ++b) {
        const double g = m_bandGains[b].re;
        const COMPLEX* band = m_bandKernels[b];
        for (int k = 0; k < kTaps; ++k) {
            kernel[k].re += g * band[k].re;
            kernel[k].im += g * band[k].im;
        }
    }
    // Windowing the sum equals windowing each band, so one pass serves all 36. It must precede the
    // transform, as it weights taps.
    m_window->process(kernel, kTaps);
    m_fft->dFft(kernel, m_fftSize);
    tqv::mulC_64fc_I({ kKernelScale, 0.0 }, kernel, m_fftSize);
}

void orvxEqualizer10::clear()
{
    tqv::zero_64fc(m_ola->work(), kBuffer);
    m_ola->clear();
}

bool orvxEqualizer10::process(COMPLEX* block, unsigned n)
{
    if (!m_enabled)
        return false;
    if (!block || n == 0)
        return true;
    // Pieces of 512 convolved with 200 taps fit the 1024-point transform; the count is not
    // limited by the buffers.
    for (unsigned done = 0; done < n; done += kPiece)
        m_ola->piece(*m_fft, block + done, static_cast<int>(std::min<unsigned>(kPiece, n - done)), m_fftSize);
    // Applied after the tail is added in, so new gains rescale what the old kernel left there too.
    const double g = m_outputGain;
    for (unsigned i = 0; i < n; ++i) {
        block[i].re *= g;
        block[i].im *= g;
    }
    return true;
}

ParametricEqualizer10::ParametricEqualizer10()
{
    m_eq.enable = m_enabled;
    // Three copies of the first band join the default seven. init then resizes the sections to
    // match and puts the high shelf on index 9.
    m_eq.bands.resize(kBands, m_eq.bands.front());
    m_eq.init();
    m_eq.outputGainDb = std::clamp(m_gain, -30.0, 30.0);
    m_eq.target = std::pow(10.0, m_eq.outputGainDb / 20.0);
    // The rate must be in place before applyBand, which limits each centre to half of it.
    m_eq.rate = m_sampleRate;
    m_eq.gain = 1.0;
    m_eq.init();
    for (unsigned i = 0; i < kBands; ++i)
        applyBand(i);
}

// m_eq limits its own copies (gain to +-15 dB, for one) while the members here keep the values as
// given. Each call redesigns all ten sections.
void ParametricEqualizer10::applyBand(unsigned band)
{
    m_eq.setParam(band, m_centres[band], m_gains[band], m_qualities[band]);
}

void ParametricEqualizer10::setEnable(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    if (m_eq.enable != on) {
        m_eq.enable = on;
        // The glide starts again from unity towards the target.
        m_eq.gain = 1.0;
    }
}

void ParametricEqualizer10::setGain(double dB)
{
    if (qFuzzyCompare(dB, m_gain))
        return;
    m_gain = dB;
    m_eq.outputGainDb = std::clamp(dB, -30.0, 30.0);
    m_eq.target = std::pow(10.0, m_eq.outputGainDb / 20.0);
}

void ParametricEqualizer10::setBandGain(unsigned band, double dB)
{
    if (band >= kBands)
        return;
    // Truncates towards zero: 2.7 becomes 2 and -2.7 becomes -2.
    m_gains[band] = static_cast<int>(std::trunc(dB));
    applyBand(band);
}

void ParametricEqualizer10::setBandFreq(unsigned band, double hz)
{
    if (band >= kBands)
        return;
    m_centres[band] = hz;
    applyBand(band);
}

void ParametricEqualizer10::setBandQuality(unsigned band, double q)
{
    if (band >= kBands)
        return;
    m_qualities[band] = q;
    applyBand(band);
}

void ParametricEqualizer10::setSampleRate(double hz)
{
    if (qFuzzyCompare(hz, m_sampleRate))
        return;
    m_sampleRate = hz;
    m_eq.rate = hz;
    m_eq.gain = 1.0;
    // Both the section designs and the glide coefficients depend on the rate, so init follows its
    // change; the filter memories stay.
    m_eq.init();
}

bool ParametricEqualizer10::process(COMPLEX* block, unsigned n)
{
    m_eq.process(block, n);
    return true;
}

void ParametricEqualizer10::clear()
{
    // Clears the section memories only; the gliding gain keeps its value.
    m_eq.clear();
}
