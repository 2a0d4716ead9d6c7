#pragma once
#include <QObject>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Dsp/blocks/DspTypes.h"
#include "Dsp/blocks/dynamics/Cessb.h"
#include "Dsp/blocks/dynamics/TqCppDsp.h"
#include "Dsp/blocks/dynamics/orvxPeakMeter.h"
#include "Dsp/blocks/filters/orvxEqualizer10.h"
#include "Dsp/blocks/filters/orvxIirFilter.h"
#include "Dsp/transmitter/TxAudioInput.h"
#include "interfaces/DeviceFunctionsAbstract.h"

class ModulatorAM;
class ModulatorNFM;
class ModulatorSSB;
class orvxFastFir;
namespace zavrin2dx
{
class Heterodyne;
}

// The transmit chain: one block of audio in, one block of modulated IQ at 39062.5 Hz out.
// Every call is serialised by its owner's lock (the hub's safe pointer): setters come from
// the GUI thread, process and the reads from the stream socket thread. All designing
// happens in the setters, so process never designs, logs or (after the first block of a
// given length) allocates.
class orvxTransmitter : public QObject
{
    Q_OBJECT

public:
    using Mode = DeviceFunctionsAbstract::Mode;
    class Redesign;
    static constexpr double kSampleRate = 39062.5;
    static constexpr unsigned kShapingFilters = 5;
    static constexpr unsigned kShifters = 5;
    // Shifters by use; only the two digital ones are ever applied.
    enum Shifter : unsigned { ShiftCw = 0, ShiftDigl = 1, ShiftDigu = 2, ShiftCwLow = 3, ShiftCwHigh = 4 };

    orvxTransmitter();
    ~orvxTransmitter() override;
    orvxTransmitter(const orvxTransmitter&) = delete;
    orvxTransmitter& operator=(const orvxTransmitter&) = delete;

    // out is brought to the length of in before anything is written to it.
    void process(std::vector<COMPLEX>& in, std::vector<COMPLEX>& out, TxAudioInput source);
    void processMicMeter(std::vector<COMPLEX>& v);
    void readSignalBeforeModulator(std::vector<COMPLEX>& v);
    void readSignalAfterModulator(std::vector<COMPLEX>& v);
    void clear();
    // Copies what the spare monitor buffer holds (nothing fills it) and zeroes the rest.
    void getBufferMon(COMPLEX* out, unsigned n);

    // Read by the hub under the transmitter's lock.
    Mode mode() const { return m_mode; }
    bool txCwInSsb() const { return m_cwInSsb; }

    void setMode(DeviceFunctionsAbstract::Mode mode);
    void setBandwidthAM(double hz);
    void setBandwidthNFM(double hz);
    void setDiviationNFM(double hz);
    void setBandwidthSSB(double low, double high);
    void setBandwidthDIGL(double low, double high);
    void setBandwidthDIGU(double low, double high);
    void setFilterTapsSSB(int n);
    void setFilterTapsAM(int n);
    void setFilterTapsDIG(int n);
    // The passband and tap-count setters above in three steps, for an owner whose lock the
    // block's thread takes: prepare... plans the new filters from the settings (under the
    // lock), Redesign::build designs them (without it), install puts them in place and stores
    // the settings (under it). The setters above run the same steps in one call.
    Redesign prepareBandwidthAM(double hz) const;
    Redesign prepareBandwidthNFM(double hz) const;
    Redesign prepareBandwidthSSB(double low, double high) const;
    Redesign prepareBandwidthDIGL(double low, double high) const;
    Redesign prepareBandwidthDIGU(double low, double high) const;
    Redesign prepareFilterTapsSSB(int n) const;
    Redesign prepareFilterTapsAM(int n) const;
    Redesign prepareFilterTapsDIG(int n) const;
    // Designs what build left undone, then exchanges; the replaced filters are left in plan.
    void install(Redesign& plan);
    void changedDiglOffset(int hz);
    void changedDiguOffset(int hz);
    void setCwTone(double hz);
    void setTxCwInSsb(bool on) { m_cwInSsb = on; }
    void setLowLatencyMon(bool on) { m_lowLatencyMon = on; }
    void setBurstToneEnable(bool on);
    void setBurstToneFreq(double hz);
    void setEnableCTCSS(bool on);
    void setToneCTCSS(int index);
    void setLevelCTCSS(int percent);

    void setDcBlockEnable(bool on) { m_dcBlock.enable = on; }
    void setDcBlockTau(double ms);
    void setNoiseGateEnable(bool on) { m_gate.enable = on; }
    void setNoiseGateRatio(double ratio);
    void setNoiseGateThreshold(double dB);
    void setNoiseGateAttack(double ms);
    void setNoiseGateRelease(double ms);
    void setCompEnable(bool on) { m_compressor.enable = on; }
    void setCompRatio(double ratio);
    void setCompThreshold(double dB);
    void setCompKnee(double dB);
    void setCompAttack(double ms);
    void setCompRelease(double ms);
    void setCompType(unsigned type);
    void setAgcEnable2(bool on) { m_speechAgc.setEnable(on); }
    void setAgcGain(double dB);
    void setAgcAttack(double ms);
    void setAgcRelease(double ms);
    void setAgcHangTime(double ms);
    void setAgcMaxAmplitude(double dB);
    void setLimiterEnable(bool on) { m_limiter.enable = on; }
    void setLimiterAttack(double ms);
    void setLimiterRelease(double ms);
    void setLimiterHangTime(double ms);
    void setLimiterInputBoost(double dB);
    void setLimiterMaxAmplitude(double dB);
    void setClipperEnable(bool on) { m_cessb.enable = on; }
    void setClipperThreshold(double dB);
    void setFilterEnable(unsigned index, bool on);
    void setFilterType(unsigned index, unsigned type);
    void setFilterFreq(unsigned index, double hz);
    void setFilterQuality(unsigned index, double q);
    void setFilterGain(unsigned index, double dB);
    void onEqualizerEnable(bool on) { m_equalizer.setEnable(on); }
    void onEqualizerGain(double dB) { m_equalizer.setGain(dB); }
    void onEqualizerBandGain(unsigned band, double dB) { m_equalizer.setBandGain(band, dB); }
    void onEqualizerBandFreq(unsigned band, double hz) { m_equalizer.setBandFreq(band, hz); }
    void onEqualizerBandQuality(unsigned band, double q) { m_equalizer.setBandQuality(band, q); }
    void onRotatorEnable(bool on) { m_rotator.enable = on; }
    void onRotatorTaps(int n);
    void onRotatorFreq(int hz);
    void setPreProcEnable(bool on) { m_processor.enable = on; }
    void setPreProcAttack(int ms);
    void setPreProcRelease(int ms);
    void setPreProcBoost(int dB);
    void setPreProcMode(int curve);

    // Accepted for the host's sake; nothing reads what they store.
    void setComPtt(bool on) { m_comPtt = on; }
    void setVacEnabled(bool on) { m_vacEnabled = on; }
    void setMonitorValue(double value) { m_monitorValue = value; }
    void setClipperType(unsigned type) { m_clipperType = type; }
    void setClipperKnee(double dB) { m_clipperKnee = dB; }
    void setClipperOutGain(double dB) { m_clipperOutGain = dB; }
    // The chain has no reverberator.
    void onReverbEnable(bool) { }
    void onReverbMix(double) { }
    void onReverbPreDelay(double) { }
    void onReverbEarlyMix(double) { }
    void onReverbRoomSize(double) { }
    void onReverbDensity(double) { }
    void onReverbFreqBand(double) { }
    void onReverbFreqDump(double) { }
    void onReverbDecay(double) { }
    void onReverbGain(double) { }

signals:
    void micMeter(double value);

private:
    // y = x - x1 + R y1 on both parts.
    struct DcBlocker {
        double R = 0.0;
        double tau = 5.0; // ms
        double rate = kSampleRate;
        COMPLEX x1 { 0, 0 };
        COMPLEX y1 { 0, 0 };
        bool enable = true;
        void process(COMPLEX* block, unsigned n);
    };
    // One-pole fade-in of the speech path.
    struct SoftStart {
        double c = 0.0;
        double time = 50.0; // ms
        double rate = kSampleRate;
        double gain = 1e-7;
        double target = 1.0;
        void process(COMPLEX* block, unsigned n);
    };
    struct ShapingSetting {
        Tamrel::FilterType type = Tamrel::FilterType::LowPass;
        double frequency = 5000.0;
        double quality = 0.7;
        double gain = 3.0;
    };

    // The stored passbands a redesign changes, in Hz.
    struct Passbands {
        double am;
        double nfm;
        std::array<double, 2> lsb;
        std::array<double, 2> usb;
        std::array<double, 2> digl;
        std::array<double, 2> digu;
    };

    Passbands passbands() const;
    Redesign plan() const;
    void redesign(Redesign plan);
    void setSampleRate(double hz);
    void designMonitorLowPass();
    void designShaping(unsigned index);
    bool shapingIndexValid(unsigned index, const char* function) const;
    void tuneShifter(unsigned index, double hz);
    void speechPath(COMPLEX* block, unsigned n);
    void modulate(std::vector<COMPLEX>& in, std::vector<COMPLEX>& out, TxAudioInput source);

    double m_sampleRate = kSampleRate;
    Mode m_mode = DeviceFunctionsAbstract::LSB;
    double m_bandwidthAM = 3000.0;
    double m_bandwidthNFM = 8000.0;
    double m_deviationNFM = 12500.0;
    double m_initialBandwidthDSB = 3000.0;
    std::array<double, 2> m_edgesLSB { -3000.0, -60.0 };
    std::array<double, 2> m_edgesUSB { 60.0, 3000.0 };
    std::array<double, 2> m_edgesDIGL { -3000.0, -60.0 };
    std::array<double, 2> m_edgesDIGU { 60.0, 3000.0 };
    double m_monitorValue = 0.0;
    double m_cwTone = 700.0;
    std::array<std::unique_ptr<zavrin2dx::Heterodyne>, kShifters> m_shifters;
    std::unique_ptr<ModulatorAM> m_modulatorAM;
    std::unique_ptr<ModulatorNFM> m_modulatorNFM;
    std::unique_ptr<ModulatorSSB> m_modulatorDSB;
    std::unique_ptr<ModulatorSSB> m_modulatorUSB;
    std::unique_ptr<ModulatorSSB> m_modulatorLSB;
    std::unique_ptr<ModulatorSSB> m_modulatorDIGL;
    std::unique_ptr<ModulatorSSB> m_modulatorDIGU;
    bool m_vacEnabled = false;
    double m_rampTarget = 1.0;
    double m_rampGain = 0.0;
    bool m_comPtt = false;
    bool m_cwInSsb = false;
    int m_diglOffset = -2200;
    int m_diguOffset = 1500;
    std::vector<COMPLEX> m_spareMonitor;
    Cessb m_cessb;
    std::unique_ptr<orvxFastFir> m_bandLimit;
    DcBlocker m_dcBlock;
    Tamrel::CppDsp::Tq_NoiseGate<double> m_gate;
    Tamrel::CppDsp::Tq_Compressor<double> m_compressor;
    Tamrel::CppDsp::Tq_Agc<double> m_lineAgc;
    Tamrel::CppDsp::Tq_Agc<double> m_speechAgc;
    Tamrel::CppDsp::Tq_Agc<double> m_outputAgc;
    Tamrel::CppDsp::Tq_Agc<double> m_playerAgc;
    Tamrel::CppDsp::Tq_Limiter<double> m_limiter;
    SoftStart m_softStart;
    ParametricEqualizer10 m_equalizer;
    unsigned m_rotatorStages = 1;
    double m_rotatorFrequency = 340.0 / kSampleRate;
    Tamrel::CppDsp::Tq_PhaseRotator<double> m_rotator;
    Tamrel::CppDsp::Tq_Proccessor<double> m_processor;
    bool m_lowLatencyMon = true;
    orvxIirFilter m_monitorLowPass;
    std::array<ShapingSetting, kShapingFilters> m_shapingSettings {};
    std::array<Tamrel::CppDsp::Tq_Biquad<double>, kShapingFilters> m_shaping {};
    orvxPeakMeter m_micMeter;
    std::vector<COMPLEX> m_beforeModulator;
    std::vector<COMPLEX> m_monitor;
    double m_agcGainDb = 0.0;
    unsigned m_clipperType = 0;
    double m_clipperKnee = 0.0;
    double m_clipperOutGain = 0.0;

    // Tests read the blocks' state through it.
    friend struct orvxTransmitterProbe;
};

// New modulator filters and the passbands they were designed for; what they replaced once
// installed, so that it is freed wherever the plan ends, outside the owner's lock.
class orvxTransmitter::Redesign
{
public:
    Redesign();
    ~Redesign();
    Redesign(Redesign&&) noexcept;
    Redesign& operator=(Redesign&&) noexcept;
    Redesign(const Redesign&) = delete;
    Redesign& operator=(const Redesign&) = delete;

    // Designs every planned filter; reads and writes nothing of the transmitter.
    void build();

private:
    friend class orvxTransmitter;
    enum Target : unsigned { AM, DSB, LSB, USB, DIGL, DIGU, NFM, kTargets };
    // The modes whose monitor low-pass follows the change.
    enum class Monitor { None, Envelope, Sideband, Fm };
    struct Filter {
        bool planned = false;
        double low = 0.0;
        double high = 0.0;
        int taps = 0;
        std::unique_ptr<orvxFastFir> filter;
    };

    void want(Target target, double low, double high, int taps);

    std::array<Filter, kTargets> m_filters;
    Passbands m_passbands {};
    Monitor m_monitor = Monitor::None;
};
