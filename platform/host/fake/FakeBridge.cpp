#include "host/fake/FakeBridge.h"

#include <pthread.h>

namespace fakehost {

tp::ThreadPoolOptions FakeBridge::smallPool()
{
    tp::ThreadPoolOptions o;
    o.threadCount = 2;
    o.queueSize = 64;
    return o;
}

FakeBridge::FakeBridge(const tp::ThreadPoolOptions& pool, QObject* parent)
    : BridgeAbstract(parent)
    , m_pool(std::make_unique<tp::HostThreadPool>(pool))
{
    // Named, so that what the host's workers cost is told apart from the plug-in's threads.
    // Posts from outside the pool go to its workers in turn: one each.
    for (std::size_t i = 0; i < m_pool->size(); ++i)
        m_pool->tryPost([] { pthread_setname_np(pthread_self(), "hostPool"); });
}

// The pool goes first: its jobs may still touch the other fakes.
FakeBridge::~FakeBridge()
{
    m_pool.reset();
}

SoundOutAbstract* FakeBridge::soundOut()
{
    m_calls.record("soundOut");
    return &m_soundOut;
}

VacManagerAbstract* FakeBridge::vacManager()
{
    m_calls.record("vacManager");
    return &m_vacManager;
}

LineOutManagerAbstract* FakeBridge::lineOutManager()
{
    m_calls.record("lineOutManager");
    return &m_lineOutManager;
}

tp::HostThreadPool& FakeBridge::threadPool()
{
    m_calls.record("threadPool");
    return *m_pool;
}

SignalAnalyzerAbstract& FakeBridge::signalAnalyzer()
{
    m_calls.record("signalAnalyzer");
    return m_analyzer;
}

IQRecorderConfigure* FakeBridge::iqRecorderConfigure()
{
    m_calls.record("iqRecorderConfigure");
    return &m_iqConfigure;
}

RadioNotchFilterControlAbstract* FakeBridge::radioNotchFilterControl()
{
    m_calls.record("radioNotchFilterControl");
    return &m_notch;
}

PcAudioStreamAbstract* FakeBridge::pcAudioStream()
{
    m_calls.record("pcAudioStream");
    return &m_pcAudio;
}

int FakeBridge::receiverCount(const char* signal) const
{
    const QByteArray normalized = QMetaObject::normalizedSignature(signal);
    return receivers(QByteArray(QByteArray::number(QSIGNAL_CODE) + normalized).constData());
}

} // namespace fakehost
