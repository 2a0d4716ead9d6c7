#pragma once
// Device control with the whole transmit road below the root: transmit/receive control and
// monitor switching on the real hub's adapter, so that a test sees the hub, the stream channel
// and the simulated transceiver switch together.
#include <QMenu>
#include <memory>

#include "ControlWire.h"
#include "source/Dsp/hub/HubAccess.h"
#include "support/WaitOverrun.h"

namespace controltest
{
constexpr double kInBandHz = 14100000.0;

struct LinkRig {
    LinkRig()
        : options(nullptr)
        , functions(capabilities())
        , trxEnable(functions.get())
    {
        options.ui.leSdrAddr->setText(simAddressText());
        options.ui.sbPort->setValue(kPort);
        hub = std::make_unique<DspZavrin2DX>(
            2, bridge.threadPool(), bridge.signalAnalyzer(), bridge, &options, functions);
        monControl = std::make_unique<MonControl>(hub->trxDsp());
        trxControl = std::make_unique<TrxControl>(&trxEnable, hub->trxDsp(), monControl.get());
        manager.setMainWindow(&mainWindow);
        manager.setOptionsWindow(&optionsWindow);
        control = std::make_unique<ControlZavrin2>(
            &options, hub.get(), trxControl.get(), monControl.get(), functions);
        control->setManager(&manager);
        guiWatch.armWhile([this] { return control && control->isOpened() && control->isStarted(); });
        zvtest::reportWaitOverrunAtExit();
    }
    ~LinkRig()
    {
        control.reset();
        trxControl.reset();
        monControl.reset();
        hub.reset();
    }

    ControlZavrin2& c() { return *control; }
    TrxControl& trx() { return *trxControl; }
    bool hubTransmits() { return DspTestAccess::rxTxMode(*hub); }
    bool keyed() const { return trxControl->isMox() || trxControl->isTone(); }

    // Open and started at an in-band frequency, transmitting allowed (startTransmitReady), the
    // first replies given time to come.
    bool startReady(zvsim::SimControl& sim)
    {
        const bool started = startTransmitReady(*this, sim, kInBandHz);
        QTest::qWait(60);
        return started;
    }
    // What the host does after devClosed: stop and close; then it opens and starts again.
    bool reconnect(zvsim::SimControl& sim)
    {
        control->Start(false);
        control->Open(false);
        trxControl->setStart(false);
        const bool started = openAndStart(*this, sim);
        QTest::qWait(60);
        return started;
    }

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
    TrxEnableControl trxEnable;
    std::unique_ptr<DspZavrin2DX> hub;
    std::unique_ptr<MonControl> monControl;
    std::unique_ptr<TrxControl> trxControl;
    std::unique_ptr<ControlZavrin2> control;
};

// The transmit switch commands (0x06) that reached the transceiver after t (steady ns), by word.
inline QList<quint32> trxModesSince(zvsim::SimControl& sim, std::int64_t t)
{
    std::vector<Received> all = received(sim, false);
    const zvtest::GuiWatch::OwnWork own;
    QList<quint32> out;
    for (const Received& r : ofCode(all, 0x06))
        if (r.ns >= t)
            out << word(r);
    // Freed inside the test's own work.
    std::vector<Received>().swap(all);
    return out;
}

// The sources that key the transmitter, and how a test presses or releases each one: at
// transmit/receive control, or, for the status-word PTT, at the transceiver.
enum class PttSource { Mox, StatusPtt, Vox, SerialPtt, SerialPtt2, CwKey, Tune };
constexpr std::uint32_t kPttBit = 0x1;
constexpr int kButtonPaceMs = 20;
constexpr int kButtonWords = 400; // eight seconds of a held PTT

inline std::vector<std::uint32_t> held(std::uint32_t word)
{
    return std::vector<std::uint32_t>(kButtonWords, word);
}

inline bool press(TrxControl& t, zvsim::SimControl& sim, PttSource s, bool on)
{
    switch (s) {
    case PttSource::Mox:
        ZV_NO_WAIT(t.setPtt_GUI(0, on));
        return true;
    case PttSource::StatusPtt:
        return sim.streamButtons(kButtonPaceMs, on ? held(kPttBit) : std::vector<std::uint32_t> { 0u });
    case PttSource::Vox:
        ZV_NO_WAIT(t.setPtt_VOX(on));
        return true;
    case PttSource::SerialPtt:
        ZV_NO_WAIT(t.setPtt_SecondaryKey(0, on));
        return true;
    case PttSource::SerialPtt2:
        ZV_NO_WAIT(t.setPtt_SecondaryKey2(0, on));
        return true;
    case PttSource::CwKey:
        ZV_NO_WAIT(t.setPtt_CW(on));
        return true;
    case PttSource::Tune:
        ZV_NO_WAIT(t.setTone_GUI(0, on));
        return true;
    }
    return false;
}

inline std::int64_t steadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace controltest
