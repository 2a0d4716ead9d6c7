#include "host/fake/FakeDeviceManager.h"

namespace fakehost {

FakeDeviceManager::FakeDeviceManager(QObject* parent)
    : RecordingDeviceManager(parent)
{
    sensorsHub = &m_sensors;
    antennaSwitcher = &m_antennaSwitcher;
    ecoderSwitch.resize(2);
    calls().setPointer("stand", &m_stend);
}

FakeDeviceManager::~FakeDeviceManager()
{
    sensorsHub = nullptr;
    antennaSwitcher = nullptr;
}

} // namespace fakehost
