/*
 * Turns blocks of wideband FM IQ samples into audio. FmDecoder::process shifts and filters the IQ,
 * takes the phase step between samples as baseband, decimates it and filters it to mono. With
 * stereo enabled, PilotPhaseLock supplies a reference at twice the pilot frequency that brings the
 * difference signal down to audio. Filter memories, loop phase and the last IQ sample carry over
 * between calls, so the blocks of a stream must arrive in order.
 */
#include "FmDecode.h"

#include <algorithm>
#include <cmath>

#include "tq_assert.h"

// At the maximum deviation the phase turns by 2*pi*max_freq_dev per sample, and this factor scales
// that step to 1.0: for 0.25 the step is pi/2 and the factor about 0.637.
PhaseDiscriminator::PhaseDiscriminator(double max_freq_dev) : m_freq_scale_factor(1.0 / (max_freq_dev * 2.0 * M_PI)) {}

void PhaseDiscriminator::process(const fmsoft::IQSampleVector& in, fmsoft::SampleVector& out)
{
    const std::size_t n = in.size();
    out.resize(n);
    // Continues from the last sample of the previous block. On a new object that sample is zero,
    // so the product is zero and fastAtan2 gives 0 for the first output.
    fmsoft::IQSample prev = m_last_sample;
    for (std::size_t i = 0; i < n; ++i) {
        const fmsoft::IQSample s = in[i];
        // conj(prev) * s
        const float re = prev.real() * s.real() + prev.imag() * s.imag();
        const float im = prev.real() * s.imag() - prev.imag() * s.real();
        out[i] = static_cast<double>(fmsoft::fastAtan2(im, re)) * m_freq_scale_factor;
        prev = s;
    }
    m_last_sample = prev;
}

PilotPhaseLock::PilotPhaseLock(double freq, double bandwidth, double minsignal)
{
    m_minfreq = (freq - bandwidth) * 2.0 * M_PI;
    m_maxfreq = (freq + bandwidth) * 2.0 * M_PI;

    // Two-pole low-pass on the products with the locked tone, unit gain at DC.
    const double p1 = std::exp(-1.146 * bandwidth * 2.0 * M_PI);
    const double p2 = std::exp(-5.331 * bandwidth * 2.0 * M_PI);
    m_phasor_a1 = -p1 - p2;
    m_phasor_a2 = p1 * p2;
    m_phasor_b0 = 1.0 + m_phasor_a1 + m_phasor_a2;

    const double q1 = std::exp(-0.1153 * bandwidth * 2.0 * M_PI);
    // The loop adds b0 * (err - q1 * previous err) to the frequency, so a constant error keeps
    // moving it by b0 * (1 - q1) * err per sample.
    m_loopfilter_b0 = 0.62 * bandwidth * 2.0 * M_PI;
    m_loopfilter_b1 = -m_loopfilter_b0 * q1;

    m_freq = freq * 2.0 * M_PI;
    m_minsignal = minsignal;
    // In samples: at a baseband of 250000 per second FmDecoder passes 50 / 250000 = 0.0002, which
    // gives about 100000 samples, or 0.4 s.
    m_lock_delay = static_cast<std::int32_t>(20.0 / bandwidth);
}

void PilotPhaseLock::process(const fmsoft::SampleVector& in, fmsoft::SampleVector& out)
{
    const std::size_t n = in.size();
    out.resize(n);
    if (n > 0)
        m_pilot_level = 1000.0;

    for (std::size_t i = 0; i < n; ++i) {
        double s, c;
        sincos(m_phase, &s, &c);
        out[i] = 2.0 * s * c;

        const double x = in[i];
        const double I = m_phasor_b0 * (s * x) - m_phasor_a1 * m_phasor_i1 - m_phasor_a2 * m_phasor_i2;
        const double Q = m_phasor_b0 * (c * x) - m_phasor_a1 * m_phasor_q1 - m_phasor_a2 * m_phasor_q2;
        m_phasor_i2 = m_phasor_i1;
        m_phasor_i1 = I;
        m_phasor_q2 = m_phasor_q1;
        m_phasor_q1 = Q;

        double err;
        if (I > std::fabs(Q))
            err = Q / I; // within 45 degrees of lock
        else
            err = Q > 0 ? 1.0 : -1.0;

        if (std::isnan(m_pilot_level) || I < m_pilot_level)
            m_pilot_level = I;

        m_freq += m_loopfilter_b0 * err + m_loopfilter_b1 * m_loopfilter_x1;
        m_loopfilter_x1 = err;
        // Written so that a frequency that is not a number ends at the upper limit.
        m_freq = std::max(m_minfreq, std::min(m_maxfreq, m_freq));

        m_phase += m_freq;
        // One subtraction is enough while m_maxfreq stays below 2*pi, since the phase grows by at
        // most m_maxfreq per sample.
        if (m_phase > 2.0 * M_PI)
            m_phase -= 2.0 * M_PI;
    }

    if (2.0 * m_pilot_level > m_minsignal) {
        if (m_lock_cnt < m_lock_delay)
            m_lock_cnt += static_cast<std::int32_t>(n);
    } else {
        m_lock_cnt = 0;
    }
}

// Tuning is rounded to steps of 1/64 of the IF rate: an offset of a quarter of the rate gives a
// shift of -16. With an IF rate of 1000000 and downsample 4 the baseband runs at 250000, and 48000
// audio samples per second need a fractional factor of about 5.21. De-emphasis comes in
// microseconds, so 50 at 48000 gives 2.4 samples; 0 selects one sample. downsample must be at
// least 1.
FmDecoder::FmDecoder(double sample_rate_if, double tuning_offset, double sample_rate_pcm, bool stereo,
                     double deemphasis, double bandwidth_if, double freq_dev, double bandwidth_pcm,
                     unsigned int downsample)
    : m_sample_rate_baseband(sample_rate_if / downsample),
      m_tuning_table_size(64),
      m_tuning_shift(static_cast<int>(std::nearbyint(-64.0 * tuning_offset / sample_rate_if))),
      m_downsample(downsample),
      m_stereo_enabled(stereo),
      m_finetuner(static_cast<unsigned int>(m_tuning_table_size), m_tuning_shift),
      m_iffilter(10, bandwidth_if / sample_rate_if),
      m_phasedisc(freq_dev / sample_rate_if),
      m_resample_baseband(8 * downsample, 0.4 / downsample, downsample, true),
      m_pilotpll(19000 / m_sample_rate_baseband, 50 / m_sample_rate_baseband, 0.04),
      m_resample_mono(static_cast<unsigned int>(m_sample_rate_baseband / 1000.0), bandwidth_pcm / m_sample_rate_baseband,
                      m_sample_rate_baseband / sample_rate_pcm, false),
      m_resample_stereo(static_cast<unsigned int>(m_sample_rate_baseband / 1000.0),
                        bandwidth_pcm / m_sample_rate_baseband, m_sample_rate_baseband / sample_rate_pcm, false),
      m_dcblock_mono(30.0 / sample_rate_pcm),
      m_dcblock_stereo(30.0 / sample_rate_pcm),
      m_deemph_mono(deemphasis == 0 ? 1.0 : deemphasis * sample_rate_pcm * 1.0e-6),
      m_deemph_stereo(deemphasis == 0 ? 1.0 : deemphasis * sample_rate_pcm * 1.0e-6)
{
}

void FmDecoder::process(const fmsoft::IQSampleVector& samples_in, fmsoft::SampleVector& audio)
{
    m_finetuner.process(samples_in, m_buf_iftuned);
    m_iffilter.process(m_buf_iftuned, m_buf_iffiltered);
    m_phasedisc.process(m_buf_iffiltered, m_buf_baseband);

    if (m_downsample > 1) {
        // The resampler needs separate input and output, so the full-rate block is swapped aside
        // without a copy and m_buf_baseband receives the decimated one.
        m_buf_decimate.swap(m_buf_baseband);
        m_resample_baseband.process(m_buf_decimate, m_buf_baseband);
    }

    m_resample_mono.process(m_buf_baseband, m_buf_mono);
    m_dcblock_mono.process_inplace(m_buf_mono);
    m_deemph_mono.process_inplace(m_buf_mono);

    if (m_stereo_enabled) {
        m_pilotpll.process(m_buf_baseband, m_buf_rawstereo);
        m_stereo_detected = m_pilotpll.locked();
        // Must follow the loop, because m_buf_rawstereo holds its reference tone and is
        // overwritten here. The stereo chain runs even without lock, which keeps its filter
        // memories current for the moment lock arrives.
        demod_stereo(m_buf_baseband, m_buf_rawstereo);
        m_resample_stereo.process(m_buf_rawstereo, m_buf_stereo);
        m_dcblock_stereo.process_inplace(m_buf_stereo);
        m_deemph_stereo.process_inplace(m_buf_stereo);

        // Both branches write pairs, so losing the pilot changes the content of the output but not
        // its layout.
        if (m_stereo_detected)
            stereo_to_left_right(m_buf_mono, m_buf_stereo, audio);
        else
            mono_to_left_right(m_buf_mono, audio);
    } else {
        // Hand the mono block over without copying; the caller's previous buffer comes back
        // as our next mono buffer, so a caller that reuses its output array allocates nothing.
        audio.swap(m_buf_mono);
        m_buf_mono.clear();
    }
}

void FmDecoder::demod_stereo(const fmsoft::SampleVector& samples_baseband, fmsoft::SampleVector& samples_rawstereo)
{
    const std::size_t n = samples_baseband.size();
    TQ_ASSERT(n == samples_rawstereo.size());
    // The reference sin(2*phase) times a difference signal S carried on the same tone, doubled, is
    // S - S*cos(4*phase); the resampler's low-pass then leaves S.
    for (std::size_t i = 0; i < n; ++i)
        samples_rawstereo[i] *= 2.0 * samples_baseband[i];
}

void FmDecoder::stereo_to_left_right(const fmsoft::SampleVector& samples_mono, const fmsoft::SampleVector& samples_stereo,
                                     fmsoft::SampleVector& audio)
{
    // The stereo resampler stands still while stereo is off, so its position, and with it the
    // block length, may differ from mono after switching on.
    const std::size_t n = std::min(samples_mono.size(), samples_stereo.size());
    audio.resize(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const double m = samples_mono[i];
        const double s = samples_stereo[i];
        // With m = 0.5 and s = 0.2 the pair is 0.7 left and 0.3 right.
        audio[2 * i] = m + s;
        audio[2 * i + 1] = m - s;
    }
}

// audio must be a different vector from samples_mono: writing pair 0 would otherwise overwrite
// sample 1 before it is read.
void FmDecoder::mono_to_left_right(const fmsoft::SampleVector& samples_mono, fmsoft::SampleVector& audio)
{
    const std::size_t n = samples_mono.size();
    audio.resize(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        audio[2 * i] = samples_mono[i];
        audio[2 * i + 1] = samples_mono[i];
    }
}
