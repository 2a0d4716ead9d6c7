/*
 * Builds the line outputs and serves them by index as shared pointers, recording the interface
 * calls on the way. An installed callback goes on to the output's AudioPump, which does the
 * calling.
 */
#include "host/fake/FakeLineOut.h"

namespace fakehost {

FakeLineOut::FakeLineOut(QObject* parent)
    : LineOutAbstract(parent)
    , m_cwCore(std::make_shared<FakeCwCore>())
    , m_cwCore2(std::make_shared<FakeCwCore>())
{
}

void FakeLineOut::setCallback(AudioCallback callback)
{
    // Whether the callable is empty must be read before the move below, which leaves its state
    // unspecified.
    m_calls.record("setCallback", static_cast<bool>(callback));
    m_audio.setCallback(std::move(callback));
}

std::shared_ptr<CwCoreAbstract> FakeLineOut::cwCore()
{
    m_calls.record("cwCore");
    return m_cwCore;
}

std::shared_ptr<CwCoreAbstract> FakeLineOut::cwCore2()
{
    m_calls.record("cwCore2");
    return m_cwCore2;
}

FakeLineOutManager::FakeLineOutManager(QObject* parent)
    : LineOutManagerAbstract(parent)
{
    m_lineOuts = {std::make_shared<FakeLineOut>(), std::make_shared<FakeLineOut>()};
}

std::shared_ptr<FakeLineOut> FakeLineOutManager::fakeLineOut(unsigned int index) const
{
    // An index past the end gives null, which lineOut() passes on.
    return index < unsigned(m_lineOuts.size()) ? m_lineOuts.at(int(index)) : nullptr;
}

void FakeLineOutManager::setCount(unsigned int count)
{
    m_calls.record("setCount", count);
    // Growing with resize() alone would add null pointers. From 2 to 4 this appends two outputs
    // and resize() changes nothing; from 2 to 1 resize() drops the last.
    while (unsigned(m_lineOuts.size()) < count)
        m_lineOuts.append(std::make_shared<FakeLineOut>());
    m_lineOuts.resize(int(count));
}

std::shared_ptr<LineOutAbstract> FakeLineOutManager::lineOut(unsigned int index)
{
    m_calls.record("lineOut", index);
    return fakeLineOut(index);
}

} // namespace fakehost
