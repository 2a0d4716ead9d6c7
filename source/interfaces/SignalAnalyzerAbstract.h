#pragma once
#include <QObject>
#include <cstdint>
#include <vector>

#include "buffers/TamrelComplex.h"

// The host's transmit signal analyser, fed from the device's transmit path.
class SignalAnalyzerAbstract : public QObject
{
    Q_OBJECT

public:
    // 0 is the transmit signal before the modulator; every other value means after it.
    enum SpectrumSource : std::int32_t
    {
        BeforeModulator = 0,
        AfterModulator = 1,
    };
    Q_ENUM(SpectrumSource)

    explicit SignalAnalyzerAbstract(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~SignalAnalyzerAbstract() override {}

    virtual void reserved0() = 0;
    virtual SpectrumSource source() = 0;
    virtual void setTxSampleRate(double rate) = 0;
    virtual void reserved1() = 0;
    virtual void reserved2() = 0;
    virtual int txFftSize() = 0;
    virtual void setTxSpectrum(std::vector<float>& spectrum) = 0;
    virtual void reserved3() = 0;
    virtual void setTxSignal(std::vector<Tamrel::complex<double>>& signal) = 0;
    virtual void reserved4() = 0;

signals:
    void sourceChanged(SignalAnalyzerAbstract::SpectrumSource);
    void txSampleRateChanged(double);
    void txSpectrumReadyRead();
    void txSignalReadyRead();
    void txFftSizeChanged(int);
};
