#pragma once
#include <QMenu>
#include <QPointer>
#include <QVector>
#include <memory>

#include "host/fake/FakeAntennaSwitcher.h"
#include "host/fake/FakeSensors.h"
#include "host/fake/FakeStend.h"
#include "host/fake/RecordingDeviceManager.h"
#include "timer/HighResTimer.h"

namespace fakehost {

// The host's radio-state object: every pure operation recorded, the sensor hub, test stand and
// antenna switcher in place, two encoders, and a real high-resolution timer that runs at 1 ms
// as the host's does.
class FakeDeviceManager : public RecordingDeviceManager
{
    Q_OBJECT

public:
    explicit FakeDeviceManager(QObject* parent = nullptr);
    ~FakeDeviceManager() override;

    FakeSensors& fakeSensors() { return m_sensors; }
    FakeStend& fakeStend() { return m_stend; }
    FakeAntennaSwitcher& fakeAntennaSwitcher() { return m_antennaSwitcher; }
    HighResTimer& fakeTimer() { return *m_timer; }

    // How many connections a signal has, by its signature ("txClipperEnableChanged(bool)").
    int receiverCount(const char* signal) const;

    // Recorded; the manager then holds the menu and deletes it with itself, as the host does.
    void setDeviceMenu(QMenu* menu) override;

private:
    FakeSensors m_sensors;
    FakeStend m_stend;
    FakeAntennaSwitcher m_antennaSwitcher;
    std::unique_ptr<HighResTimer> m_timer;
    QVector<QPointer<QMenu>> m_menus;
};

} // namespace fakehost
