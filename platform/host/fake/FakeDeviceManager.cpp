/*
 * Points the inherited timer, sensor hub and antenna switcher at objects this class owns, and
 * clears those pointers on destruction, since the base outlives the members.
 */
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
    // A menu already deleted elsewhere reads as null here, and deleting null does nothing.
    for (const QPointer<QMenu>& menu : qAsConst(m_menus))
        delete menu.data();
    timer = nullptr;
    m_timer->close();
    sensorsHub = nullptr;
    antennaSwitcher = nullptr;
}

int FakeDeviceManager::receiverCount(const char* signal) const
{
    const QByteArray normalized = QMetaObject::normalizedSignature(signal);
    // receivers() expects the form SIGNAL() builds, the code digit before the signature:
    // "2txClipperEnableChanged(bool)".
    return receivers(QByteArray(QByteArray::number(QSIGNAL_CODE) + normalized).constData());
}

void FakeDeviceManager::setDeviceMenu(QMenu* menu)
{
    calls().record("setDeviceMenu", menu);
    if (menu != nullptr && !m_menus.contains(menu))
        m_menus.append(menu);
    RecordingDeviceManager::setDeviceMenu(menu);
}

} // namespace fakehost
