#pragma once
// One receiver of the transceiver: a thread of its own that turns the receiver's IQ at the
// stream rate into stereo audio at 39062.5 Hz for two channels (A, the main VFO; B, the
// second VFO), and hands it to the output ring, the host's audio server, its virtual audio
// cable and its line-out.
//
// The stream worker hands IQ in with process(); the thread runs its passes under the
// processing mutex, which every setter and clear() also take, so a setting always lands
// between two passes. processInline() runs the same hand-over with the pass on the
// calling thread, for tests and benchmarks that time or check a pass without the thread.
#include <QThread>
#include <array>
#include <atomic>
#include <complex>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Dsp/blocks/DspTypes.h"
#include "Dsp/blocks/dynamics/TqCppDsp.h"
#include "buffers/CircularBuffer.h"
#include "buffers/RingBuffer.h"
#include "interfaces/DeviceFunctionsAbstract.h"
#include "thread/WakeEvent.h"

class AudioServerAbstract;
class SensorsAbstract;
class FastFirWFM;
struct FastFirDesign;
class orvxRxMeter;
class Anf;
class Nr;
class Nr2;
class orvxDemodAM;
class DemodSAM;
class orvxDemodNFM;
class orvxDemodCW;
class ParametricEqualizer;
class orvxSql;
class SqelchCTCSS;
class BiQuadFilter;
class SurrounfCW;
class FmDecoder;
class DemodulatorWFM;
class orvxResamplerThread;
namespace zavrin2dx
{
class Heterodyne;
}

class orvxReceiverZavrin2 : public QThread
{
    Q_OBJECT

public:
    static constexpr double kOutputRate = 39062.5;
    static constexpr unsigned kRingSize = 16384;
    static constexpr unsigned kWorkSize = 16384;
    static constexpr int kMaxPass = 2048;
    static constexpr int kPacket = 200;
    static constexpr unsigned kAntiAliasTaps = 1500;
    static constexpr double kLineOutRate = 48000.0;

    // One AGC setting, queued while the thread runs.
    struct AgcParam {
        double attack; // ms
        double decay; // ms
        int hang; // ms
        bool enable;
    };

    // Fades the output down to -130 dB around a mode or AGC change and back up once the
    // receiver has switched and reset its blocks.
    class ModulationSwitcher
    {
    public:
        enum Phase : unsigned { Processing = 0, Decrease = 1, Switching = 2, Increase = 3 };
        static constexpr double kFloorGain = 3.162277660168379e-07; // -130 dB

        ModulationSwitcher();
        ~ModulationSwitcher();
        ModulationSwitcher(const ModulationSwitcher&) = delete;
        ModulationSwitcher& operator=(const ModulationSwitcher&) = delete;

        void processing(COMPLEX* x, unsigned n);
        void decrease(COMPLEX* x, unsigned n);
        void switching(COMPLEX* x, unsigned n);
        void increase(COMPLEX* x, unsigned n);
        // Runs the operation of the current phase.
        void run(COMPLEX* x, unsigned n);
        // Starts a fade-down towards `mode`; the mode in use changes when the fade gets there.
        void fadeTo(int mode);
        // Starts a fade-down that keeps the mode (an AGC change); one under way goes on.
        void fadeForAgc();
        // Ends any fade: the target mode is used from now on.
        void complete();

        bool switched = false;
        unsigned phase = Processing;
        int targetMode = 0;
        int currentMode = 0;
        double coefficient = 0.9982947888607377;
        double timeConstant = 15.0; // ms
        double sampleRate = 39062.5;
        double gain = 0.0;
        double targetGain = 1.0;
        std::vector<std::function<void(COMPLEX*, unsigned)>> operations;

    private:
        void ramp(COMPLEX* x, unsigned n);
        bool arrived() const;
    };

    explicit orvxReceiverZavrin2(unsigned int receiver);
    ~orvxReceiverZavrin2() override;

    void setAudioServer(AudioServerAbstract* server);
    void setSensors(SensorsAbstract* sensors);
    DeviceFunctionsAbstract::Mode Mode() const;
    unsigned int receiver() const { return m_receiver; }

    // Hand-over from the stream worker: stores n IQ samples and wakes the thread when a pass
    // is due; gives n audio samples back when the output ring holds them.
    bool process(COMPLEX* in, COMPLEX* out, int n);
    // The same hand-over with the due pass run synchronously on the calling thread (under the
    // processing mutex, with flush-to-zero); refused while the thread runs.
    bool processInline(COMPLEX* in, COMPLEX* out, int n);
    void Start();
    void Stop();
    void clear();
    bool isStarted() const { return m_started.load(); }

    // Rates and frequencies.
    void setSampleRate(double rate);
    void setDownConvert(unsigned int channel, double offset);
    double downConverter(unsigned int channel) const;
    void setRit(unsigned int channel, double rit);
    void setDiglOffset(int offset);
    void setDiguOffset(int offset);

    // Filters.
    void setBandFilter(unsigned int channel, double low, double high);
    void setBandFilterTaps(unsigned int taps);
    void setEqualizerEnable(bool on);
    void setEqualizerGains(const std::vector<int>& gains);

    // Mode and CW.
    void setMode(DeviceFunctionsAbstract::Mode mode);
    void setCwPitch(double pitch);

    // AGC.
    void setAgcGain(unsigned int channel, int gain);
    void setAgcParam(double attack, double decay, int hang, bool enable);

    // Switches and block parameters, for both channels.
    void setEnableBIN(bool on);
    void setEnableNr(bool on);
    void setNrTaps(int taps);
    void setNrDelay(int delay);
    void setNrRate(double rate);
    void setNrLeak(double leak);
    void setEnableAnf(bool on);
    void setAnfTaps(int taps);
    void setAnfDelay(int delay);
    void setAnfRate(double rate);
    void setAnfLeak(double leak);
    void setEnableApf(bool on);
    void setApfGain(double gain);
    void setApfQuality(double factor);
    void setSsbApfGain(double gain);
    void setSsbApfQuality(double q);
    void setSsbApfFreq(double freq);
    void setEnableDse(bool on);
    void setDseTaps(int taps);
    void setDseSwap(bool on);
    void setSqlEnable(unsigned int channel, bool on);
    void setSqlValue(unsigned int channel, int value);
    void setEnableCTCSS(bool on);
    void setToneCTCSS(int tone);
    void setWfmStereo(bool on);
    void setWfmUsaRegion(bool usa);
    void setMultiRX(bool on);
    void setEnableChannelB(bool on);

    // Outputs.
    void setVolume(unsigned int channel, int dB);
    void setBalance(unsigned int channel, int b);
    void setMute(unsigned int channel, bool on);
    void volumeProcess(COMPLEX* a, COMPLEX* b, int n);
    bool vacIO(std::vector<float>& in, std::vector<float>& out, unsigned long, unsigned long outputChannels);
    bool lineOutIO(
        std::vector<float>& in, std::vector<float>& out, unsigned long, unsigned long outputChannels);
    std::shared_ptr<CircularBuffer<COMPLEX>> vacTxBuffer() const;
    std::shared_ptr<orvxResamplerThread> lineoutTxResampler() const;

    // Read-back of the settings.
    double sampleRate() const { return m_inputRate; }
    int decimation() const { return m_decimation.load(); }
    double bandFilterLow() const { return m_bandLow; }
    double bandFilterHigh() const { return m_bandHigh; }
    unsigned bandFilterTaps() const { return m_bandTaps; }
    double cwApfQuality() const { return m_cwApfQuality; }
    double cwPitch() const { return m_cwPitch; }

signals:
    void dBmMeter(unsigned int receiver, double dBm);
    void adcMeter(unsigned int receiver, double, double);
    void wfmStereo(bool);

public slots:
    void vacOpen();
    void vacClose();
    bool isVacOpen() const;
    void setVacSampleRate(double rate);
    void lineoutOpen();
    void lineoutClose();

protected:
    void run() override;
    // Called on the thread each time it has found nothing to do and is about to sleep: a test
    // holds it there to send its wake-up at that moment. A subclass that overrides it stops
    // the thread in its own destructor.
    virtual void aboutToSleep() { }

private:
    friend struct ReceiverTestAccess;

    // The blocks and gains of one channel; A and B are built and driven alike.
    struct Channel {
        Channel();
        ~Channel();
        std::unique_ptr<FastFirWFM> antiAlias;
        std::unique_ptr<FastFirWFM> band;
        std::unique_ptr<FastFirWFM> wide;
        std::unique_ptr<orvxRxMeter> meter;
        std::unique_ptr<Anf> anf;
        std::unique_ptr<Nr> nr;
        std::unique_ptr<orvxDemodAM> am;
        std::unique_ptr<DemodSAM> sam;
        std::unique_ptr<orvxDemodNFM> nfm;
        std::unique_ptr<orvxDemodCW> cw;
        std::unique_ptr<zavrin2dx::Heterodyne> down;
        std::unique_ptr<zavrin2dx::Heterodyne> digl;
        std::unique_ptr<zavrin2dx::Heterodyne> digu;
        std::unique_ptr<zavrin2dx::Heterodyne> drm;
        std::unique_ptr<ParametricEqualizer> eq;
        std::unique_ptr<orvxSql> sql;
        std::unique_ptr<SqelchCTCSS> ctcss;
        std::unique_ptr<BiQuadFilter> cwApf;
        std::unique_ptr<BiQuadFilter> ssbApf;
        std::unique_ptr<SurrounfCW> surround;
        std::unique_ptr<Tamrel::CppDsp::Tq_Binaural<double>> binaural;
        Tamrel::CppDsp::Tq_Agc<double> agc;
        double offset = 0.0;
        std::atomic<bool> mute { false };
        std::atomic<float> volume { 1.0f };
        std::atomic<float> balanceLeft { 1.0f };
        std::atomic<float> balanceRight { 1.0f };
        float smoothVolume = 1.0f;
        float smoothLeft = 1.0f;
        float smoothRight = 1.0f;
        std::vector<COMPLEX> work;
    };

    // The processing mutex as a caller other than the receiver thread takes it: said first, so
    // that the thread, which would take the mutex back at once after a pass (glibc's mutex hands
    // it to no waiter), lets the caller have it before the next pass.
    class SettingLock
    {
    public:
        explicit SettingLock(orvxReceiverZavrin2& r)
            : m_r(r)
        {
            m_r.m_settersWaiting.fetch_add(1, std::memory_order_relaxed);
            m_r.m_mutex.lock();
            m_r.m_settersWaiting.fetch_sub(1, std::memory_order_release);
        }
        ~SettingLock() { m_r.m_mutex.unlock(); }
        SettingLock(const SettingLock&) = delete;
        SettingLock& operator=(const SettingLock&) = delete;

    private:
        orvxReceiverZavrin2& m_r;
    };

    // Applies a setting to the blocks of both channels, between two passes.
    template <typename F> void forBoth(F&& apply)
    {
        SettingLock lock(*this);
        for (Channel& c : m_ch)
            apply(c);
    }
    bool store(COMPLEX* in, int n, const char* caller);
    bool takeOutput(COMPLEX* out, int n);
    unsigned wakeLevel() const;
    bool dspProcess();
    int narrowPath(int mode, int n);
    int widePath(int n, bool& stereo);
    void formStereo(int mode, Channel& c, COMPLEX* x, int n);
    void resetAfterFade();
    void reportMeters(bool stereo);
    void volumeChannel(Channel& c, COMPLEX* x, int n, bool applyGains);

    void clearLocked();
    void applyAgc(const AgcParam& p);
    // The newest queued AGC setting, if any; the queue is emptied.
    void applyQueuedAgc();
    void updateCwApf();
    void designCwApf();
    void storeAndDesign(
        double& field, double value, void (orvxReceiverZavrin2::*design)(), const char* caller);
    void designSsbApf();
    bool designBandFilters();
    // What a band sets beside the band filters runs in one mode only: channel 0's wide filter
    // (the wide path runs it alone) in WFM, the AM and SAM demodulators' low-passes in AM and
    // SAM. A band set in another mode is kept for them and designed when the receiver goes to
    // their mode, so that a band change on the GUI thread designs only the filters that run.
    void designWhatRuns();
    bool runs(DeviceFunctionsAbstract::Mode mode) const;
    void setOscillators();
    void rebuildFmDecoder();
    void warnOnce(std::atomic<bool>& flag, const char* function, const char* what) const;

    const unsigned int m_receiver;
    std::atomic<bool> m_started { false };
    bool m_channelB = false;
    bool m_multiRx = false;
    bool m_wfmStereoOn = false;
    bool m_bin = false;
    bool m_usaRegion = false;
    double m_inputRate = kOutputRate;
    std::atomic<int> m_decimation { 1 }; // read by the hand-over without the mutex
    double m_antiAliasLow = -0.48;
    double m_antiAliasHigh = 0.48;
    double m_bandLow = -5000.0;
    double m_bandHigh = 5000.0;
    unsigned m_bandTaps = 1500;
    // The wide filter's edges (normalised to the input rate of their time) and length as of
    // the latest band, and whether its design waits for the receiver's next WFM; the
    // demodulators' cut-off as of that band, and whether it waits for AM, or SAM.
    double m_wideLow = 0.0;
    double m_wideHigh = 0.0;
    unsigned m_wideTaps = 0;
    bool m_wideWaiting = false;
    double m_demodCutOff = 0.0;
    bool m_amWaiting = false;
    bool m_samWaiting = false;
    int m_diglOffset = 0;
    int m_diguOffset = 0;
    double m_cwPitch = 700.0;
    double m_cwApfQuality = 0.35;
    double m_apfQualityFactor = 5.0;
    double m_apfGain = 30.0;
    double m_ssbApfQuality = 1.0;
    double m_ssbApfGain = 20.0;
    double m_ssbApfFreq = 700.0;
    std::atomic<int> m_mode { DeviceFunctionsAbstract::AM };
    SensorsAbstract* m_sensors = nullptr;
    AudioServerAbstract* m_audioServer = nullptr;
    std::atomic<bool> m_vacOpen { false };
    bool m_lineOpen = false;
    double m_vacRate = 48000.0;

    std::array<Channel, 2> m_ch;
    // What each channel's band filter handed back at its last install: its next design is
    // made there.
    std::array<std::unique_ptr<FastFirDesign>, std::tuple_size_v<decltype(m_ch)>> m_bandSpares;
    std::unique_ptr<FmDecoder> m_fm;
    std::unique_ptr<DemodulatorWFM> m_olderWfm1;
    std::unique_ptr<DemodulatorWFM> m_olderWfm2;
    std::unique_ptr<Nr2> m_nr2;
    ModulationSwitcher m_switcher;
    std::unique_ptr<orvxResamplerThread> m_vacOut;
    std::unique_ptr<orvxResamplerThread> m_vacIn;
    std::unique_ptr<orvxResamplerThread> m_lineRx;
    std::shared_ptr<orvxResamplerThread> m_lineTx;

    Tamrel::RingBuffer<COMPLEX> m_in;
    Tamrel::RingBuffer<COMPLEX> m_out;
    std::vector<AgcParam> m_agcQueue;
    std::vector<std::complex<float>> m_wfmIn;
    std::vector<double> m_wfmOut;
    std::vector<COMPLEX> m_vacScratch;
    std::vector<COMPLEX> m_lineRxScratch;
    std::vector<COMPLEX> m_lineTxScratch;
    mutable std::atomic<bool> m_warnedInput { false };
    mutable std::atomic<bool> m_warnedVacChannels { false };
    mutable std::atomic<bool> m_warnedLineChannels { false };
    std::mutex m_mutex;
    // Callers waiting for the mutex to set something (SettingLock).
    std::atomic<int> m_settersWaiting { 0 };
    // Posted by a hand-over that makes a pass due and by Stop(); never lost, so the thread
    // sleeps without a time-out.
    WakeEvent m_wakeUp;
};
