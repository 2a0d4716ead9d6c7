#pragma once
#include <cstdint>
#include <memory>

#include "Dsp/blocks/DspTypes.h"
#include "Dsp/blocks/dynamics/CompressorFm.h"

class DcBlock;
class FastFirWFM;

// Narrow-band FM by a phase-locked loop: the loop's frequency register, less its slow
// average, is the audio. A start-up mute hides the loop's pull-in after construction and
// every clear(); the frequency register survives clear(), so an off-centre carrier is
// re-acquired without a pull-in.
class orvxDemodNFM
{
public:
    static constexpr int kMuteSamples = 1600;

    orvxDemodNFM();
    ~orvxDemodNFM();
    orvxDemodNFM(const orvxDemodNFM&) = delete;
    orvxDemodNFM& operator=(const orvxDemodNFM&) = delete;

    void setSampleRate(double rate);
    void clear();
    // Discriminator, DC blocker, start-up mute, compressor and ±12.5 kHz low-pass.
    bool process(COMPLEX* block, unsigned n);
    // The discriminator alone.
    void demod(COMPLEX* block, unsigned n);
    // Kept for the owners' interface; de-emphasis is not applied.
    void deemphasis(COMPLEX* block, int n);

    double omega() const { return m_omega; }
    double theta() const { return m_theta; }
    double alpha() const { return m_alpha; }
    double beta() const { return m_beta; }
    double outputScale() const { return m_scale; }
    bool muted() const { return m_muteArmed != 0; }
    const CompressorFm& compressor() const { return m_compressor; }

private:
    void designLowPass();

    double m_theta = 0.0;
    double m_alpha = 0.0;
    double m_beta = 0.0;
    double m_omega = 0.0;
    double m_omegaMin = -1000.0;
    double m_omegaMax = 1000.0;
    double m_average = 0.0;
    double m_scale = 0.0;
    double m_deemphasis = 0.0;
    double m_sampleRate = 39062.5;
    std::unique_ptr<FastFirWFM> m_lowPass;
    std::unique_ptr<DcBlock> m_dc;
    std::uint32_t m_muteArmed = 1;
    std::int32_t m_muted = 0;
    CompressorFm m_compressor;
};
