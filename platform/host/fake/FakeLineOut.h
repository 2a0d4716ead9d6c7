/*
 * Stands in for the host's line outputs: the manager holds a list of them, and each output holds
 * an audio pump and two keying engines. Code under test goes through the recorded overrides, while
 * a test reaches the same objects through the accessors with concrete types, which record nothing.
 * Manager and outputs have separate recorders.
 */
#pragma once
#include <QVector>
#include <memory>

#include "host/fake/AudioPump.h"
#include "host/fake/FakeCwCore.h"
#include "host/fake/Recorder.h"
#include "interfaces/LineOutAbstract.h"
#include "interfaces/LineOutManagerAbstract.h"

namespace fakehost {

// One line output with its two CW side-tone engines.
class FakeLineOut : public LineOutAbstract
{
    Q_OBJECT

public:
    explicit FakeLineOut(QObject* parent = nullptr);

    Recorder& calls() { return m_calls; }
    AudioPump& audio() { return m_audio; }
    // 0 picks the first engine, and any other value the second.
    std::shared_ptr<FakeCwCore> fakeCwCore(int which) const { return which == 0 ? m_cwCore : m_cwCore2; }
    // Just emits the signal: the pump is neither started nor stopped, and no open state is kept.
    void open() { emit opened(); }
    void close() { emit closed(); }

    void setCallback(AudioCallback callback) override;
    void reserved0() override { m_calls.record("reserved0"); }
    void reserved1() override { m_calls.record("reserved1"); }
    void reserved2() override { m_calls.record("reserved2"); }
    void reserved3() override { m_calls.record("reserved3"); }
    void reserved4() override { m_calls.record("reserved4"); }
    void reserved5() override { m_calls.record("reserved5"); }
    void reserved6() override { m_calls.record("reserved6"); }
    void reserved7() override { m_calls.record("reserved7"); }
    std::shared_ptr<CwCoreAbstract> cwCore() override;
    std::shared_ptr<CwCoreAbstract> cwCore2() override;

private:
    Recorder m_calls;
    // Its destructor joins the streaming thread, so destroying the output waits for a callback in
    // progress.
    AudioPump m_audio;
    std::shared_ptr<FakeCwCore> m_cwCore;
    std::shared_ptr<FakeCwCore> m_cwCore2;
};

// The host's line outputs; it starts with two, setCount grows or shrinks the list.
class FakeLineOutManager : public LineOutManagerAbstract
{
    Q_OBJECT

public:
    explicit FakeLineOutManager(QObject* parent = nullptr);

    Recorder& calls() { return m_calls; }
    std::shared_ptr<FakeLineOut> fakeLineOut(unsigned int index) const;

    void setCount(unsigned int count) override;
    void reserved0() override { m_calls.record("reserved0"); }
    std::shared_ptr<LineOutAbstract> lineOut(unsigned int index) override;

private:
    Recorder m_calls;
    // Shared ownership keeps an output alive for whoever still holds it after setCount shrinks the
    // list.
    QVector<std::shared_ptr<FakeLineOut>> m_lineOuts;
};

} // namespace fakehost
