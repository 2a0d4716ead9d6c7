#include "host/fake/FakeDeviceManager.h"

namespace fakehost {

FakeDeviceManager::FakeDeviceManager(QObject* parent)
    : RecordingDeviceManager(parent)
    , m_timer(std::make_unique<HighResTimer>())
{
    timer = m_timer.get();
    m_timer->open(1);
    sensorsHub = &m_sensors;
    antennaSwitcher = &m_antennaSwitcher;
    ecoderSwitch.resize(2);
    calls().setPointer("stand", &m_stend);
}

FakeDeviceManager::~FakeDeviceManager()
{
    timer = nullptr;
    m_timer->close();
    sensorsHub = nullptr;
    antennaSwitcher = nullptr;
}

} // namespace fakehost
