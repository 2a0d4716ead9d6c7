/*
 * Declares the decoder and the two stages specific to FM: the phase discriminator and the pilot
 * loop. FmDecoder owns one instance of each, plus separate resampling, DC-blocking and de-emphasis
 * filters for mono and stereo, because each filter carries the memory of a single signal. Its
 * buffers are members so that their storage is reused from block to block.
 */
#pragma once
#include <cstdint>

#include "FmSoft/FilterFM.h"
#include "FmSoft/FmTypes.h"

// Instantaneous frequency of IQ as a fraction of the maximum deviation.
class PhaseDiscriminator
{
public:
    // max_freq_dev: the maximum deviation normalised to the sample rate
    explicit PhaseDiscriminator(double max_freq_dev);
    void process(const fmsoft::IQSampleVector& in, fmsoft::SampleVector& out);

private:
    double m_freq_scale_factor;
    // Last IQ sample of the previous block, the reference for the first phase step of the next
    // one.
    fmsoft::IQSample m_last_sample{0.0f, 0.0f};
};

// Phase-locked loop on the 19 kHz stereo pilot; outputs sin(2*phase), the 38 kHz reference.
class PilotPhaseLock
{
public:
    // freq and bandwidth normalised to the sample rate
    PilotPhaseLock(double freq, double bandwidth, double minsignal);
    // Resizes out to the length of in, then updates the lock count once for the whole block.
    void process(const fmsoft::SampleVector& in, fmsoft::SampleVector& out);

    bool locked() const { return m_lock_cnt >= m_lock_delay; }
    std::int32_t lockDelay() const { return m_lock_delay; }
    std::int32_t lockCount() const { return m_lock_cnt; }
    // This and the two limits are in radians per sample, unlike the constructor's arguments, which
    // are fractions of the sample rate.
    double frequency() const { return m_freq; }
    double minFrequency() const { return m_minfreq; }
    double maxFrequency() const { return m_maxfreq; }
    // Smallest in-phase value of the last non-empty block, about half the pilot amplitude when
    // locked.
    double pilotLevel() const { return m_pilot_level; }
    double phasorB0() const { return m_phasor_b0; }
    double phasorA1() const { return m_phasor_a1; }
    double phasorA2() const { return m_phasor_a2; }
    double loopB0() const { return m_loopfilter_b0; }
    double loopB1() const { return m_loopfilter_b1; }

private:
    double m_minfreq;
    double m_maxfreq;
    double m_phasor_b0, m_phasor_a1, m_phasor_a2;
    // Last two outputs of the low-pass filters on the in-phase and quadrature products.
    double m_phasor_i1 = 0.0, m_phasor_i2 = 0.0, m_phasor_q1 = 0.0, m_phasor_q2 = 0.0;
    double m_loopfilter_b0, m_loopfilter_b1;
    double m_loopfilter_x1 = 0.0;
    double m_freq;
    double m_phase = 0.0;
    double m_minsignal;
    double m_pilot_level = 0.0;
    std::int32_t m_lock_delay;
    // Samples counted in successive blocks with enough pilot; it may pass m_lock_delay by part of
    // a block.
    std::int32_t m_lock_cnt = 0;
};

// Wideband FM broadcast decoder: IQ in, mono or interleaved left/right audio out.
class FmDecoder
{
public:
    FmDecoder(double sample_rate_if, double tuning_offset, double sample_rate_pcm, bool stereo,
              double deemphasis, double bandwidth_if, double freq_dev, double bandwidth_pcm,
              unsigned int downsample);

    // With stereo enabled the output holds (left, right) pairs, otherwise one value per sample.
    void process(const fmsoft::IQSampleVector& samples_in, fmsoft::SampleVector& audio);

    bool stereoEnabled() const { return m_stereo_enabled; }
    // Also changes the layout of the next output block between pairs and single values.
    void setStereoEnabled(bool on) { m_stereo_enabled = on; }
    bool stereoDetected() const { return m_stereo_detected; }
    int tuningShift() const { return m_tuning_shift; }
    // The discriminator output of the last block, after decimation when m_downsample is above 1.
    const fmsoft::SampleVector& baseband() const { return m_buf_baseband; }
    const PilotPhaseLock& pilot() const { return m_pilotpll; }
    double deemphasisTimeConstant() const { return m_deemph_mono.timeConstant(); }

    // samples_rawstereo is both input and output: it brings the 38 kHz reference and leaves with
    // the product. Both vectors must have the same length.
    void demod_stereo(const fmsoft::SampleVector& samples_baseband, fmsoft::SampleVector& samples_rawstereo);
    static void stereo_to_left_right(const fmsoft::SampleVector& samples_mono,
                                     const fmsoft::SampleVector& samples_stereo, fmsoft::SampleVector& audio);
    static void mono_to_left_right(const fmsoft::SampleVector& samples_mono, fmsoft::SampleVector& audio);

private:
    // Members are initialised in declaration order, so this rate and the tuning values must stay
    // above the filters whose initialisers read them.
    double m_sample_rate_baseband;
    int m_tuning_table_size;
    int m_tuning_shift;
    unsigned int m_downsample;
    bool m_stereo_enabled;
    // Set from the pilot lock by blocks processed with stereo enabled; a mono block leaves it as
    // it was.
    bool m_stereo_detected = false;

    fmsoft::IQSampleVector m_buf_iftuned;
    fmsoft::IQSampleVector m_buf_iffiltered;
    fmsoft::SampleVector m_buf_baseband;
    fmsoft::SampleVector m_buf_mono;
    fmsoft::SampleVector m_buf_rawstereo;
    fmsoft::SampleVector m_buf_stereo;
    fmsoft::SampleVector m_buf_decimate;

    FineTuner m_finetuner;
    LowPassFilterFirIQ m_iffilter;
    PhaseDiscriminator m_phasedisc;
    DownsampleFilter m_resample_baseband;
    PilotPhaseLock m_pilotpll;
    DownsampleFilter m_resample_mono;
    // Built with the same order, cutoff and factor as the mono resampler, so that both signals get
    // the same delay.
    DownsampleFilter m_resample_stereo;
    HighPassFilterIir m_dcblock_mono;
    HighPassFilterIir m_dcblock_stereo;
    LowPassFilterRC m_deemph_mono;
    LowPassFilterRC m_deemph_stereo;
};
