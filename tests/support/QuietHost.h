#pragma once
// Host services for the streaming paths' allocation counts and benchmarks: they answer as
// the host would and keep nothing, so what a counted thread allocates is the plug-in's own.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <vector>

#include "interfaces/AudioServerAbstract.h"
#include "interfaces/IqServerAbstract.h"
#include "interfaces/SignalAnalyzerAbstract.h"

namespace zvtest {

// The transmit analyser: reads after the modulator, counts the peak hand-overs.
class QuietAnalyzer : public SignalAnalyzerAbstract
{
public:
    std::atomic<int> handed { 0 };
    void reserved0() override { }
    SpectrumSource source() override { return AfterModulator; }
    void setTxSampleRate(double) override { }
    void reserved1() override { }
    void reserved2() override { }
    int txFftSize() override { return 4096; }
    void setTxSpectrum(std::vector<float>&) override { }
    void reserved3() override { }
    void setTxSignal(std::vector<Tamrel::complex<double>>&) override { handed.fetch_add(1); }
    void reserved4() override { }
};

class QuietIqServer : public IqServerAbstract
{
public:
    std::atomic<bool> active { true };
    std::atomic<int> modeValue { 3 };
    void writeIq(std::size_t, Tamrel::complex<double>*, std::size_t) override { }
    void reserved0() override { }
    void reserved1() override { }
    bool isActive() override { return active.load(); }
    void reserved2() override { }
    int mode() override { return modeValue.load(); }
};

class QuietAudioServer : public AudioServerAbstract
{
public:
    void setSampleRate(double) override { }
    bool isActive(unsigned int) override { return true; }
    void writeRx(unsigned int, Tamrel::complex<double>*, unsigned int) override { }
    bool readTx(unsigned int, Tamrel::complex<double>* data, std::size_t count) override
    {
        for (std::size_t i = 0; i < count; ++i)
            data[i] = { 0.01 * std::sin(0.1 * double(phase + i)), 0.0 };
        phase += count;
        return true;
    }
    void startTx() override { }
    void txBlock(unsigned int, float) override { }

private:
    std::size_t phase = 0;
};
} // namespace zvtest
