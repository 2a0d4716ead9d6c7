#pragma once
#include "host/fake/FakeAntennaSwitcher.h"
#include "host/fake/FakeSensors.h"
#include "host/fake/FakeStend.h"
#include "host/fake/RecordingDeviceManager.h"

namespace fakehost {

// The host's radio-state object: every pure operation recorded, the sensor hub, test stand and
// antenna switcher in place, two encoders.
class FakeDeviceManager : public RecordingDeviceManager
{
    Q_OBJECT

public:
    explicit FakeDeviceManager(QObject* parent = nullptr);
    ~FakeDeviceManager() override;

    FakeSensors& fakeSensors() { return m_sensors; }
    FakeStend& fakeStend() { return m_stend; }
    FakeAntennaSwitcher& fakeAntennaSwitcher() { return m_antennaSwitcher; }

private:
    FakeSensors m_sensors;
    FakeStend m_stend;
    FakeAntennaSwitcher m_antennaSwitcher;
};

} // namespace fakehost
