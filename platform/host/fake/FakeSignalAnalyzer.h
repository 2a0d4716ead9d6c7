/*
 * Holds a spectrum source and an FFT size that a test sets and the code under test reads back.
 * Both sit in atomics, so the setter and the reader may be on different threads. The test's
 * setters are not recorded, while the overridden calls are, which keeps the log to what the code
 * under test did.
 */
#pragma once
#include <atomic>

#include "host/fake/Recorder.h"
#include "interfaces/SignalAnalyzerAbstract.h"

namespace fakehost {

// The transmit signal analyser with a chosen source and FFT size; records what it was handed.
class FakeSignalAnalyzer : public SignalAnalyzerAbstract
{
    Q_OBJECT

public:
    using SignalAnalyzerAbstract::SignalAnalyzerAbstract;

    Recorder& calls() { return m_calls; }
    void setSource(SpectrumSource source)
    {
        // Stored before the signal, so a slot that asks source() at once gets the new value. The
        // signal goes out even when the value is unchanged.
        m_source.store(source);
        emit sourceChanged(source);
    }
    void setFftSize(int size)
    {
        // Same order as in setSource(): store, then announce.
        m_fftSize.store(size);
        emit txFftSizeChanged(size);
    }

    void reserved0() override { m_calls.record("reserved0"); }
    SpectrumSource source() override
    {
        m_calls.record("source");
        return m_source.load();
    }
    void setTxSampleRate(double rate) override { m_calls.record("setTxSampleRate", rate); }
    void reserved1() override { m_calls.record("reserved1"); }
    void reserved2() override { m_calls.record("reserved2"); }
    int txFftSize() override
    {
        m_calls.record("txFftSize");
        return m_fftSize.load();
    }
    // The vectors are recorded by size only: they arrive once per block.
    void setTxSpectrum(std::vector<float>& spectrum) override { m_calls.record("setTxSpectrum", quint64(spectrum.size())); }
    void reserved3() override { m_calls.record("reserved3"); }
    void setTxSignal(std::vector<Tamrel::complex<double>>& signal) override { m_calls.record("setTxSignal", quint64(signal.size())); }
    void reserved4() override { m_calls.record("reserved4"); }

private:
    Recorder m_calls;
    std::atomic<SpectrumSource> m_source{BeforeModulator};
    // A reader gets 4096 until setFftSize() is called; no signal announces this first value.
    std::atomic<int> m_fftSize{4096};
};

} // namespace fakehost
