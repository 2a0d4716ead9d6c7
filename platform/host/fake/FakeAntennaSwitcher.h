/*
 * Answers antenna state queries from a table that a test fills, and lets the test raise the two
 * VHF change signals by hand. Setting a state and emitting a signal are independent here: neither
 * triggers the other.
 */
#pragma once
#include <QHash>
#include <QMutex>

#include "host/fake/Recorder.h"
#include "interfaces/AntennaSwitcherAbstract.h"

namespace fakehost {

// The external antenna switcher: answers a chosen state per antenna (0 unless set).
class FakeAntennaSwitcher : public AntennaSwitcherAbstract
{
    Q_OBJECT

public:
    using AntennaSwitcherAbstract::AntennaSwitcherAbstract;

    Recorder& calls() { return m_calls; }
    void setState(unsigned int antenna, int state)
    {
        QMutexLocker lock(&m_mutex);
        m_states.insert(antenna, state);
    }
    void changeRxVhf(int antenna) { emit rxVhfChanged(antenna); }
    void changeTxVhf(int antenna) { emit txVhfChanged(antenna); }

    void reserved0() override { m_calls.record("reserved0"); }
    int switchState(unsigned int antenna) override
    {
        // Recorded before the lock is taken, so m_mutex covers just the table.
        m_calls.record("switchState", antenna);
        QMutexLocker lock(&m_mutex);
        // value() inserts nothing, so asking about an unset antenna leaves the table unchanged.
        return m_states.value(antenna, 0);
    }
    void reserved1() override { m_calls.record("reserved1"); }
    void reserved2() override { m_calls.record("reserved2"); }

private:
    Recorder m_calls;
    QMutex m_mutex;
    QHash<unsigned int, int> m_states;
};

} // namespace fakehost
