#include "Dsp/receiver/SqelchCTCSS.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Dsp/blocks/demod/orvxDemodFM.h"
#include "Dsp/blocks/filters/orvxFastFir.h"
#include "Dsp/blocks/filters/orvxIirFilter.h"
#include "Dsp/blocks/modulators/CTCSS.h"
#include "vector/tqv.h"

namespace
{
constexpr double kHighPassHz = 350.0;
constexpr unsigned kHighPassOrder = 4;
constexpr unsigned kHighPassOrderAfterRateChange = 5;
constexpr double kBandHalfWidthHz = 2.0;
constexpr unsigned kBandPassTaps = 1500;
constexpr float kMatchHz = 1.8f;
// Level squelch hysteresis, in the unit of the level.
constexpr double kLevelMargin = 3.0;
// The crossing counter stops here rather than wrap: 2^31 samples without a falling crossing
// (some 15 h of exact silence) would otherwise turn it negative and leave the squelch deaf
// for as long again. One below the maximum, so that counter + 1 still fits.
constexpr int kCounterCeiling = std::numeric_limits<int>::max() - 1;

bool validTone(int tone)
{
    return tone >= 0 && tone < Tamrel::kCtcssToneCount;
}
} // namespace

SqelchCTCSS::SqelchCTCSS()
    : m_copy(tqv::malloc_64fc(kCapacity))
    , m_highPass(std::make_unique<orvxIirFilter>())
    , m_bandPass(std::make_unique<orvxFastFir>())
    , m_demodFM(std::make_unique<orvxDemodFM>())
{
    tqv::zero_64fc(m_copy, kCapacity);
    designHighPass(kHighPassOrder);
    designBandPass();
}

SqelchCTCSS::~SqelchCTCSS()
{
    tqv::free(m_copy);
}

void SqelchCTCSS::designHighPass(unsigned order)
{
    m_highPass->init(orvxIirFilter::Filter::Butterworth, orvxIirFilter::Type::HighPass, kHighPassHz, m_sampleRate,
        order, 0.0);
}

void SqelchCTCSS::designBandPass()
{
    // An index outside the table keeps the previous design: the detector never accepts it,
    // so the squelch stays closed whatever the band-pass passes.
    if (!validTone(m_tone))
        return;
    const double centre = Tamrel::CTCSS[m_tone];
    m_bandPass->init(orvxFastFir::FiterType::BandPass, (centre - kBandHalfWidthHz) / m_sampleRate,
        (centre + kBandHalfWidthHz) / m_sampleRate, kBandPassTaps);
}

void SqelchCTCSS::setTone(int tone)
{
    m_tone = tone;
    designBandPass();
}

void SqelchCTCSS::setSampleRate(double rate)
{
    m_sampleRate = rate;
    m_closeCount = static_cast<int>(rate);
    designBandPass();
    designHighPass(kHighPassOrderAfterRateChange);
}

void SqelchCTCSS::clear()
{
    m_bandPass->clear();
    m_highPass->clear();
    m_demodFM->clear();
    m_lastIm = 0.0;
}

bool SqelchCTCSS::process(COMPLEX* x, int n, double level)
{
    if (!x || n <= 0)
        return true;
    for (int done = 0; done < n; done += kCapacity)
        processPiece(x + done, std::min(kCapacity, n - done), level);
    return true;
}

void SqelchCTCSS::processPiece(COMPLEX* x, int n, double level)
{
    const bool belowLevel = m_threshold > level + kLevelMargin;
    if (m_toneOn) {
        tqv::copy_64fc(x, m_copy, n);
        m_highPass->process(x, n);
        m_bandPass->process(m_copy, n);
        // With the tone squelch on the level test applies whether or not the level squelch is on.
        if (belowLevel)
            doSqualch(x, n);
        if (!findCTCSS(m_copy, n))
            doSqualch(x, n);
    } else if (m_levelOn && belowLevel) {
        doSqualch(x, n);
    }
}

void SqelchCTCSS::doSqualch(COMPLEX* x, int n)
{
    if (x && n > 0)
        tqv::mulC_64f_I(kMuteGain, reinterpret_cast<double*>(x), 2 * n);
}

int SqelchCTCSS::getIndexFreq(float f) const
{
    for (int j = 0; j < Tamrel::kCtcssToneCount; ++j) {
        if (f >= Tamrel::CTCSS[j] - kMatchHz && f <= Tamrel::CTCSS[j] + kMatchHz)
            return j;
    }
    return -1;
}

template <typename OnId>
void SqelchCTCSS::scanCrossings(const COMPLEX* x, int n, OnId onId)
{
    // Crossings closer than this to the last counted one are ignored (above 260 Hz).
    const int minSpacing = qRound(m_sampleRate / 260.0);
    const float rate = static_cast<float>(m_sampleRate);
    // The pair across the block boundary is examined too, and the period is the number of
    // samples between crossings: skipping either biases the estimate upward by about
    // f^2/rate + f/block, which pushes the tones from 186.2 Hz up out of their +-1.8 Hz match.
    double previous = m_lastIm;
    for (int i = 0; i < n; ++i) {
        const double current = x[i].im;
        const bool falling = previous >= 0.0 && current < 0.0;
        previous = current;
        if (!falling || m_counter + 1 < minSpacing) {
            if (m_counter < kCounterCeiling)
                ++m_counter;
            continue;
        }
        m_estimate = 0.1f * rate / static_cast<float>(m_counter + 1) + 0.9f * m_estimate;
        m_counter = 0;
        onId(getIndexFreq(m_estimate));
    }
    if (n > 0)
        m_lastIm = previous;
}

QVector<int> SqelchCTCSS::findCTCSS_ID(COMPLEX* x, int n)
{
    QVector<int> ids;
    if (x && n > 0)
        scanCrossings(x, n, [&ids](int id) { ids.append(id); });
    return ids;
}

bool SqelchCTCSS::findCTCSS(COMPLEX* x, int n)
{
    if (!x || n < 0)
        n = 0;
    // "No tone found" (-1) must never match, whatever index is selected.
    const int selected = validTone(m_tone) ? m_tone : -2;
    if (m_open) {
        scanCrossings(x, n, [&](int id) { m_closeCount = id == selected ? 0 : m_closeCount + n; });
        if (m_closeCount > static_cast<int>(m_sampleRate / 6.0)) {
            m_open = false;
            m_openCount = 0;
        }
    } else {
        scanCrossings(x, n, [&](int id) { m_openCount = id == selected ? m_openCount + n : 0; });
        if (m_openCount > static_cast<int>(m_sampleRate) / 10) {
            m_open = true;
            m_closeCount = 0;
        }
    }
    return m_open;
}
