#pragma once
// Device control as the root builds it: the real DSP hub on the fake host, a default options
// form pointed at the simulator's address, monitor switching, transmit permission and
// transmit/receive control. Transmit/receive control and monitor switching talk to the
// recording double of their own tests rather than to the hub's adapter, so that what the
// real hub shows is device control's own doing; LinkRig puts them on the hub's adapter.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QtTest>

#include <functional>
#include <memory>

#include "AmateurRegion.h"
#include "Control/ButtonPanel/ButtonPanel.h"
#include "Control/Updater2/FirmwareUpdater.h"
#include "Control/device/Control.h"
#include "Control/device/DeviceFilterControl.h"
#include "Control/device/SwrMeterControl.h"
#include "Control/driver/Stream/StreamZavrin2.h"
#include "Control/driver/UdpCmd2.h"
#include "Control/trx/MonControl.h"
#include "Control/trx/TrxControl.h"
#include "Control/trx/TrxEnableControl.h"
#include "Dsp/hub/Dsp.h"
#include "FunctionsZavrin2DX.h"
#include "Options/Options.h"
#include "Options/PaFirmwareDialog/PaFirmwareDialog.h"
#include "host/fake/FakeBridge.h"
#include "host/fake/FakeDeviceManager.h"
#include "source/Control/trx/TrxFixture.h"
#include "support/BoxGuard.h"
#include "support/GuiWatch.h"
#include "support/MessageBoxAnswerer.h"
#include "support/TimeFactor.h"
#include "support/WaitOverrun.h"

// What the tests read of the control object beyond its interface.
struct ControlTestAccess {
    using C = ControlZavrin2;
    static UdpCmd2& cmd(C& c) { return *c.cmd; }
    static StreamZavrin2& stream(C& c) { return *c.stream; }
    static FirmwareUpdater& updater(C& c) { return *c.updater; }
    static PaDefenderContext& paDefender(C& c) { return c.paDefender; }
    static SwrMeterControl& swrMeter(C& c) { return *c.swrMeter; }
    static quint32 receivers(C& c) { return c.receivers; }
    static const QString& calibrationPath(C& c) { return c.calibrationPath; }
    static void setCalibrationPath(C& c, const QString& p) { c.calibrationPath = p; }
    static QVector<quint8> extState(C& c) { return c.extState; }
    static bool mainVersionValid(C& c) { return c.mainVersionValid; }
    static quint16 mainVersion(C& c) { return c.mainVersion; }
    static void setStarted(C& c, bool on) { c.started = on; }
    static void setOpened(C& c, bool on) { c.opened = on; }
    static ButtonPanel* buttonPanel(C& c) { return c.buttonPanel; }
    static QCheckBox* atuIndicator(C& c) { return c.chbAtuIndicator; }
    static bool vhfZone(C& c) { return c.vhfZone; }
    static int drive(C& c) { return c.drive; }
    static quint32 preamp(C& c) { return c.preamp; }
    static bool pa(C& c) { return c.pa; }
    static quint32 micId(C& c) { return c.micId; }
    static int monValue(C& c) { return c.monValue; }
    static DeviceFilterControl& filterControl(C& c) { return *c.filterControl; }
    static int toneDrive(C& c) { return c.toneDrive; }
    static bool tone(C& c) { return c.tone; }
    static ExtControl& extControl(C& c) { return *c.extControl; }
    static tq::atu::AtuMemory& atuMemory(C& c) { return c.atuMemory; }
    static tq::atu::AtuContext& atu(C& c) { return c.atu; }
    static PaFirmwareDialog* paFirmwareDialog(C& c) { return c.paFirmwareDialog; }
};

namespace controltest
{
using A = ControlTestAccess;
// Answers the message boxes a test names by their texts, and fails it at its end for any other.
using Boxes = zvtest::MessageBoxAnswerer;
constexpr quint16 kPort = 50001;
inline QString simAddressText()
{
    return QStringLiteral("198.18.0.2");
}

inline std::shared_ptr<FunctionsZavrin2DX> capabilities()
{
    static std::unique_ptr<AmateurRegion> plan = std::make_unique<AmateurRegion>();
    auto f = std::make_shared<FunctionsZavrin2DX>();
    f->fill(*plan);
    return f;
}

struct ControlRig {
    explicit ControlRig(bool withManager = true)
        : options(nullptr)
        , functions(capabilities())
        , trxDsp(log)
        , trxEnable(functions.get())
        , monControl(&trxDsp)
        , trxControl(&trxEnable, &trxDsp, &monControl)
    {
        options.ui.leSdrAddr->setText(simAddressText());
        options.ui.sbPort->setValue(kPort);
        hub = std::make_unique<DspZavrin2DX>(
            2, bridge.threadPool(), bridge.signalAnalyzer(), bridge, &options, functions);
        manager.setMainWindow(&mainWindow);
        manager.setOptionsWindow(&optionsWindow);
        control = std::make_unique<ControlZavrin2>(&options, hub.get(), &trxControl, &monControl, functions);
        if (withManager)
            control->setManager(&manager);
        guiWatch.armWhile([this] { return control && control->isOpened() && control->isStarted(); });
        zvtest::reportWaitOverrunAtExit();
    }
    ~ControlRig()
    {
        control.reset();
        hub.reset();
    }

    Ui_Options& ui() { return options.ui; }
    ControlZavrin2& c() { return *control; }
    TrxControl& trx() { return trxControl; }

    // First, so that they outlive everything that could stall the GUI thread or show a box.
    zvtest::GuiWatch guiWatch;
    zvtest::BoxGuard boxGuard;
    QWidget mainWindow;
    QWidget optionsWindow;
    fakehost::FakeBridge bridge;
    fakehost::FakeDeviceManager manager;
    Options options;
    // The panel never deletes its device menu: the root, which this stands in for, does.
    std::unique_ptr<QMenu> optionsMenu { options.menu() };
    std::shared_ptr<FunctionsZavrin2DX> functions;
    trxtest::EventLog log;
    trxtest::RecordingTrxDsp trxDsp;
    TrxEnableControl trxEnable;
    MonControl monControl;
    TrxControl trxControl;
    std::unique_ptr<DspZavrin2DX> hub;
    std::unique_ptr<ControlZavrin2> control;
};

// Serves the GUI thread's events until cond holds or limitMs passed (a guard, longer in the
// slower build).
template <typename Cond> bool waitFor(Cond cond, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < zvtest::scaledMs(limitMs))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return cond();
}
} // namespace controltest

