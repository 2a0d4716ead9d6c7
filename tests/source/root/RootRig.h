#pragma once
// The root on the fake host as the host drives it: construction, init with the fake bridge
// and a layout, and (when asked) setManager with the fake manager. The real components, no
// stand-ins. The settings folder's "voice" folder is there unless a test removes it, so the
// voice recorders open without a box.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

#include <memory>

#include "Common.h"
#include "Control/audio/voiceRecorder.h"
#include "Control/device/Control.h"
#include "Control/driver/SearchDialog.h"
#include "Control/trx/MonControl.h"
#include "Control/trx/TrxControl.h"
#include "Control/trx/TrxEnableControl.h"
#include "CwKeyer/CwKeyer.h"
#include "Dsp/hub/Dsp.h"
#include "Options/Options.h"
#include "Zavrin2dx.h"
#include "host/fake/FakeBridge.h"
#include "host/fake/FakeDeviceManager.h"
#include "support/BoxGuard.h"
#include "support/GuiWatch.h"
#include "support/WaitOverrun.h"

// What the root tests read of the root beyond its interface.
struct RootTestAccess {
    using R = Zavrin2DX;
    static ControlZavrin2& control(R& r) { return *r.m_control; }
    static CwKeyer& keyer(R& r) { return *r.m_keyer; }
    static Options& options(R& r) { return *r.m_options; }
    static DspZavrin2DX& dsp(R& r) { return *r.m_dsp; }
    static TrxEnableControl& trxEnable(R& r) { return *r.m_trxEnable; }
    static TrxControl& trxControl(R& r) { return *r.m_trxControl; }
    static MonControl& monControl(R& r) { return *r.m_monControl; }
    static SearchDialog& searchDialog(R& r) { return *r.m_searchDialog; }
    static const std::vector<std::shared_ptr<voiceRecorder>>& voices(R& r) { return r.m_voices; }
    static const std::vector<tq::memory::safe_ptr<tq::file::IQFile>>& iqFiles(R& r) { return r.m_iqFiles; }
    static bool hideSpectrumSlopes(R& r) { return r.m_hideSpectrumSlopes; }
    static void setCwParam(R& r, const SDR::CwParam& p) { r.m_cwParam = p; }
    static void changeSampleRate(R& r, int index) { r.changeSampleRate(index); }
    static void onHideSpectrumSlopes(R& r, bool on) { r.onHideSpectrumSlopes(on); }
};

namespace roottest
{
using A = RootTestAccess;

inline QString voiceDir()
{
    return Common::settingsPath() + QStringLiteral("/voice");
}

inline bool setVoiceDir(bool present)
{
    QDir dir(voiceDir());
    if (!present)
        return !dir.exists() || dir.removeRecursively();
    return QDir().mkpath(voiceDir());
}

// Serves the GUI thread's events until cond holds or limitMs passed.
template <typename Cond> bool waitFor(Cond cond, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return cond();
}

struct RootRig {
    enum Step { Constructed, Initialised, Attached };

    explicit RootRig(Step step = Attached, bool admin = true, bool withLayout = true)
    {
        setVoiceDir(true);
        root = std::make_unique<Zavrin2DX>();
        guiWatch.armWhile([this] { return root && root->isOpen() && root->isStart(); });
        zvtest::reportWaitOverrunAtExit();
        if (step >= Initialised)
            init(admin, withLayout);
        if (step >= Attached)
            attach();
    }
    ~RootRig()
    {
        // The host deletes the device before its window, its manager and its audio.
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Starts the root as the host does. A start waits for the transceiver between its steps, and
    // from the stream's opening on it builds the hub's spectra and starts its threads on this
    // thread: the watch holds its gaps to the start's bound.
    bool start()
    {
        const zvtest::GuiWatch::Starting starting;
        return root->start();
    }

    void init(bool admin = true, bool withLayout = true)
    {
        QVERIFY(root->init(bridge, withLayout ? layout : nullptr, false, admin));
    }
    void attach() { root->setManager(&manager); }

    Zavrin2DX& r() { return *root; }
    Ui_Options& ui() { return A::options(*root).ui; }
    DspZavrin2DX& dsp() { return A::dsp(*root); }

    // First, so that they outlive everything that could stall the GUI thread or show a box.
    zvtest::GuiWatch guiWatch;
    zvtest::BoxGuard boxGuard;
    fakehost::FakeBridge bridge;
    fakehost::FakeDeviceManager manager;
    QWidget hostPanel;
    QVBoxLayout* layout = new QVBoxLayout(&hostPanel);
    std::unique_ptr<Zavrin2DX> root;
};

} // namespace roottest
