/*
 * Turns the calls of the keying interface into entries in one Recorder, with the argument where
 * there is one, and does nothing else: no tone is made and no key state is kept. A test drives the
 * code that keys the engine, then reads the recorder to see what arrived.
 */
#pragma once
#include "host/fake/Recorder.h"
#include "interfaces/CwCoreAbstract.h"

namespace fakehost {

// A CW side-tone engine that records how it was keyed and from which thread.
class FakeCwCore : public CwCoreAbstract
{
    Q_OBJECT

public:
    using CwCoreAbstract::CwCoreAbstract;

    Recorder& calls() { return m_calls; }

    // Each reserved slot records its own name, so a call that lands in one can be told from the
    // others.
    void reserved0() override { m_calls.record("reserved0"); }
    void reserved1() override { m_calls.record("reserved1"); }
    void reserved2() override { m_calls.record("reserved2"); }
    void reserved3() override { m_calls.record("reserved3"); }
    void reserved4() override { m_calls.record("reserved4"); }
    void reserved5() override { m_calls.record("reserved5"); }
    void reserved6() override { m_calls.record("reserved6"); }
    void reserved7() override { m_calls.record("reserved7"); }
    void reserved8() override { m_calls.record("reserved8"); }
    void reserved9() override { m_calls.record("reserved9"); }
    void reserved10() override { m_calls.record("reserved10"); }
    void reserved11() override { m_calls.record("reserved11"); }
    void reserved12() override { m_calls.record("reserved12"); }
    void reserved13() override { m_calls.record("reserved13"); }
    void reserved14() override { m_calls.record("reserved14"); }
    void reserved15() override { m_calls.record("reserved15"); }
    void reserved16() override { m_calls.record("reserved16"); }

    // States are passed on as given, without pairing or merging: dot(true) twice makes two record
    // calls, and a missing release is not filled in.
    void dash(bool state) override { m_calls.record("dash", state); }
    void dot(bool state) override { m_calls.record("dot", state); }
    void key(bool state) override { m_calls.record("key", state); }
    void setCwParam(const SDR::CwParam& param) override { m_calls.record("setCwParam", param); }

private:
    Recorder m_calls;
};

} // namespace fakehost
