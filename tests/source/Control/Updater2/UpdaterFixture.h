#pragma once
// Shared by the main-controller update tests that run beside the simulator in their own
// network namespace: the updater on a command channel, the states and progress it emits
// (recorded on the test's thread, in order) and the simulator's flash.
#include <QApplication>
#include <QHostAddress>
#include <QMutex>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Control/Updater2/FirmwareImage.h"
#include "Control/Updater2/FirmwareUpdateStates.h"
#include "Control/Updater2/FirmwareUpdater.h"
#include "Control/driver/UdpCmd2.h"
#include "sim/core/SimControl.h"
#include "support/BoxGuard.h"
#include "support/LateStart.h"
#include "support/RerunLog.h"
#include "support/SimCommandLog.h"

namespace updatertest {

constexpr quint16 kPort = 50001;
constexpr quint16 kApplication = 0xFF32;
constexpr quint16 kBootLoader = 0xFF31;
constexpr quint16 kGoToBoot = 0x001C;
constexpr quint16 kErase = 0x0001;
constexpr quint16 kBlock = 0x0002;
constexpr quint16 kQuit = 0x0006;
constexpr quint16 kRevision = 0x0004;
constexpr quint16 kSerial = 0x0005;
constexpr quint16 kInfo = 0x001A;
// The boxes of the update's dialog: an update that failed, and one that was not needed.
inline const QString kUpdateFailed = QStringLiteral("Firmware update error!");
inline const QString kUpToDate = QStringLiteral("Firmware is up to date.");

inline QHostAddress simAddress()
{
    return QHostAddress(QStringLiteral("198.18.0.2"));
}

// One command-line argument the tests may rewrite: QCoreApplication::arguments() reads the
// argument vector the application was built with on every call.
inline char* argumentSlot()
{
    static char slot[32] = "--no-force";
    return slot;
}
inline void setArgument(const char* text)
{
    std::strncpy(argumentSlot(), text, 31);
}

// Builds the application with the extra argument, then runs the test object.
template <typename T>
int runWithArgumentSlot(int argc, char** argv)
{
    std::vector<char*> appArgv(argv, argv + argc);
    appArgv.push_back(argumentSlot());
    appArgv.push_back(nullptr);
    int appArgc = argc + 1;
    QApplication app(appArgc, appArgv.data());
    T test;
    return QTest::qExec(&test, argc, argv);
}

struct Run
{
    // A box of the updater that no answerer of the test expects fails the test at once.
    zvtest::BoxGuard boxGuard;
    UdpCmd2 channel;
    std::unique_ptr<FirmwareUpdater> updater;
    QObject receiver; // lives on the test's thread, so the records arrive queued and in order
    QList<int> states;
    QList<int> progress;

    Run() : updater(std::make_unique<FirmwareUpdater>(&channel))
    {
        QObject::connect(updater.get(), &FirmwareUpdater::state, &receiver, [this](int s) { states << s; });
        QObject::connect(updater.get(), &FirmwareUpdater::progress, &receiver, [this](int p) { progress << p; });
        // Taken on the update thread as each state is emitted: the wait that decided it had just
        // ended.
        QObject::connect(
            updater.get(), &FirmwareUpdater::state, &receiver,
            [this](int) {
                QMutexLocker lock(&stampsLock);
                stamps.push_back(zvtest::steadyNowNs());
            },
            Qt::DirectConnection);
    }
    // When the k-th state was emitted; 0 when it was not.
    std::int64_t stateNs(int k)
    {
        QMutexLocker lock(&stampsLock);
        return k < int(stamps.size()) ? stamps[std::size_t(k)] : 0;
    }
    ~Run()
    {
        updater.reset();
        channel.Close();
    }

    static bool final(int s) { return s >= 6 && s != 11; }
    bool ended(int runs = 1) const
    {
        return std::count_if(states.begin(), states.end(), final) >= runs;
    }
    bool start(int runs = 1, int timeoutMs = 30000)
    {
        updater->Start(3, simAddress(), kPort);
        if (!QTest::qWaitFor([&] { return ended(runs); }, timeoutMs))
            return false;
        // The thread returns right after its last state.
        return updater->wait(5000);
    }

private:
    QMutex stampsLock;
    std::vector<std::int64_t> stamps;
};

inline std::unique_ptr<zvsim::SimControl> freshSimulator()
{
    auto sim = zvsim::SimControl::fromEnvironment();
    if (!sim || !sim->resetFaults() || !sim->setBootMode(false) || !sim->setVersions(72, 8) || !sim->clearLog())
        return nullptr;
    return sim;
}

inline int countRequests(zvsim::SimControl& sim, quint16 signature, quint16 code)
{
    QTest::qWait(10);
    int n = 0;
    for (const zvsim::Record& r : sim.records())
        n += zvsim::isRequest(r, signature, code) ? 1 : 0;
    return n;
}

inline QByteArray preparedCarriedImage()
{
    QFile f(QString::fromLatin1(FirmwareImage::kMainImagePath));
    QByteArray prepared;
    if (f.open(QIODevice::ReadOnly))
        FirmwareImage::prepare(f.readAll(), prepared);
    return prepared;
}

inline QByteArray simFlash(zvsim::SimControl& sim)
{
    QByteArray out;
    constexpr int kChunk = 65536;
    for (int at = 0; at < FirmwareImage::kFlashSize; at += kChunk) {
        const zvsim::Bytes part = sim.flash(std::size_t(at), kChunk);
        out.append(reinterpret_cast<const char*>(part.data()), int(part.size()));
    }
    return out;
}

// The boot loader's replies are awaited for 20 ms (200 ms for an erase, four times 200 ms for a
// block, which is never sent twice), the information reply for 100 ms; a busy machine can hold
// one that the transceiver did send longer than that, and the run then takes a road the row did
// not set up. Where the run left the row's road, the state it took instead names the request
// whose reply it stopped waiting for.
struct Waited
{
    int state;
    zvtest::Awaited request;
};
inline constexpr zvtest::Awaited kBootProbe = { "the boot-loader probe", kBootLoader, kSerial, 20, true };
inline constexpr Waited kWaited[] = {
    { FirmwareUpdateState::UpdateNeeded, { "the information request", kApplication, kInfo, 100, true } },
    { FirmwareUpdateState::BootLoaderFailed, kBootProbe },
    { FirmwareUpdateState::EraseFailed, { "the erase", kBootLoader, kErase, 200, true } },
    { FirmwareUpdateState::RevisionOrImageFailed,
        { "the revision request", kBootLoader, kRevision, 20, true } },
    { FirmwareUpdateState::TransferFailed, { "a block", kBootLoader, kBlock, 4 * 200, false } },
};
inline QString statesText(const QList<int>& states)
{
    QStringList parts;
    for (int s : states)
        parts << QString::number(s);
    return parts.join(',');
}

// How often a row runs again after such a reply: as often as a device's start is made again.
inline constexpr int kRunsAgain = zvtest::kStartsAgain;

// Whether the verdict lets a row's run be made again: the reply left after the updater's wait
// had ended (said in the output). One that left inside the wait, which the updater then did not
// take, fails the test at once.
inline bool cameLate(const zvtest::ReplyVerdict& v, const QList<int>& states)
{
    if (v.kind == zvtest::ReplyVerdict::Inside)
        QTest::qFail(
            qPrintable(v.text
                + QStringLiteral(", and the updater did not take it (states %1)").arg(statesText(states))),
            __FILE__, __LINE__);
    if (!v.mayHaveComeLate())
        return false;
    const QString again
        = QStringLiteral("%1 (states %2): the run is made again").arg(v.text, statesText(states));
    qInfo("%s", qPrintable(again));
    zvtest::noteTryAgain(again);
    return true;
}

// The request the run left the row's road by waiting for, where the transceiver's reply to it
// left after the wait had ended, by the clock; null where the run kept to the road, where
// nothing came, or where the reply came inside the wait (the test has failed then).
inline const Waited* leftByLateReply(Run& run, const QList<int>& expected, zvsim::SimControl& sim)
{
    const QList<int>& states = run.states;
    int k = 0;
    while (k < states.size() && k < expected.size() && states[k] == expected[k])
        ++k;
    if (k == states.size())
        return nullptr;
    for (const Waited& w : kWaited)
        if (w.state == states[k])
            return cameLate(zvtest::lastExchange(zvtest::commandLog(sim), w.request, run.stateNs(k)), states)
                ? &w
                : nullptr;
    return nullptr;
}

// Whether the transceiver's reply to the last boot-loader probe before the updater's first
// request to enter the boot loader left after the probe's wait: a probe whose reply came late
// makes a transceiver already in its boot loader look like one running its firmware, which the
// updater then asks to enter it.
inline bool bootProbeLateBeforeGoToBoot(zvsim::SimControl& sim, const QList<int>& states)
{
    const std::vector<zvtest::Logged> log = zvtest::commandLog(sim);
    const auto goToBoot = std::find_if(log.begin(), log.end(), [](const zvtest::Logged& l) {
        return l.request && l.signature == kApplication && l.code == kGoToBoot;
    });
    if (goToBoot == log.end())
        return false;
    return cameLate(zvtest::lastExchange(log, kBootProbe, goToBoot->ns), states);
}

// A row's run, made again on a fresh simulator while it left the row's road after a late
// reply, at most kRunsAgain times more; once(mayRunAgain, late) is one run.
template <typename Once>
void runAgainWhileLate(std::unique_ptr<zvsim::SimControl>& sim, Once once)
{
    for (int again = 0;; ++again) {
        if (again > 0) {
            sim = freshSimulator();
            QVERIFY(sim);
        }
        bool late = false;
        once(again < kRunsAgain, late);
        if (QTest::currentTestFailed() || !late)
            return;
    }
}

} // namespace updatertest
