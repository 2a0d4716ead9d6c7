/*
 * Models virtual audio cables and the manager that hands them out. The code under test gets a
 * cable through vac(), which is recorded; a test reaches the same object through fakeVac(), which
 * is not. The cable passes its callback to an AudioPump, through which a test gets at the audio
 * side.
 */
#pragma once
#include <QVector>
#include <atomic>
#include <memory>

#include "host/fake/AudioPump.h"
#include "host/fake/Recorder.h"
#include "interfaces/VacAbstract.h"
#include "interfaces/VacManagerAbstract.h"

namespace fakehost {

// One virtual audio cable that reports the rate a test chose.
class FakeVac : public VacAbstract
{
    Q_OBJECT

public:
    using VacAbstract::VacAbstract;

    Recorder& calls() { return m_calls; }
    AudioPump& audio() { return m_audio; }
    // Changes what format() reports from the next call on; nothing is emitted or recorded.
    void setRate(quint64 hz) { m_rate.store(hz); }
    // Only raises the signal: the pump and its callback are left as they are.
    void open() { emit opened(); }
    void close() { emit closed(); }

    void setCallback(AudioCallback callback) override;
    void reserved0() override { m_calls.record("reserved0"); }
    void reserved1() override { m_calls.record("reserved1"); }
    void reserved2() override { m_calls.record("reserved2"); }
    void setInputGain(float gain) override { m_calls.record("setInputGain", gain); }
    void setOutputOutput(float gain) override { m_calls.record("setOutputOutput", gain); }
    Format format() override;

private:
    Recorder m_calls;
    AudioPump m_audio;
    std::atomic<quint64> m_rate{48000};
};

// The host's cables; it starts with two, setCount grows or shrinks the list.
class FakeVacManager : public VacManagerAbstract
{
    Q_OBJECT

public:
    explicit FakeVacManager(QObject* parent = nullptr);

    Recorder& calls() { return m_calls; }
    std::shared_ptr<FakeVac> fakeVac(unsigned int index) const;

    void setCount(unsigned int count) override;
    void reserved0() override { m_calls.record("reserved0"); }
    std::shared_ptr<VacAbstract> vac(unsigned int index) override;

private:
    Recorder m_calls;
    // Shared ownership: a cable dropped by setCount() lives on while someone still holds its
    // pointer.
    QVector<std::shared_ptr<FakeVac>> m_vacs;
};

} // namespace fakehost
