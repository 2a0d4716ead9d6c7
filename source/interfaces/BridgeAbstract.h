#pragma once
#include <QObject>

#include "interfaces/ThreadPool.h"

class IQRecorderConfigure;
class LineOutManagerAbstract;
class PcAudioStreamAbstract;
class RadioNotchFilterControlAbstract;
class SignalAnalyzerAbstract;
class SoundOutAbstract;
class VacManagerAbstract;

// The host's service locator handed to the device's init. Every getter returns a live object
// that outlives the device, the same one on every call.
class BridgeAbstract : public QObject
{
    Q_OBJECT

public:
    explicit BridgeAbstract(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~BridgeAbstract() override {}

    virtual void reserved0() = 0;
    virtual void reserved1() = 0;
    virtual SoundOutAbstract* soundOut() = 0;
    virtual void reserved2() = 0;
    virtual VacManagerAbstract* vacManager() = 0;
    virtual LineOutManagerAbstract* lineOutManager() = 0;
    virtual tp::ThreadPoolImpl<tp::FixedFunction<void(), 128>, tp::MPMCBoundedQueue>& threadPool() = 0;
    virtual SignalAnalyzerAbstract& signalAnalyzer() = 0;
    virtual IQRecorderConfigure* iqRecorderConfigure() = 0;
    virtual RadioNotchFilterControlAbstract* radioNotchFilterControl() = 0;
    virtual PcAudioStreamAbstract* pcAudioStream() = 0;

signals:
    void switchedDisplayDpi(bool highDpi);
    void atuAvalibleChanged(bool);
    void atuEnableChanged(bool);
    void atuLock();
    void atuUnlock();
};
