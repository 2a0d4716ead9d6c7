#pragma once
// Device control against the simulated transceiver: the simulator in a fresh state and the
// commands it received, in order, as the tests compare them with the documented sequences.
#include <QByteArray>
#include <QStringList>
#include <QtEndian>
#include <QtTest>

#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "Control/driver/DevCmdCode.h"
#include "ControlRig.h"
#include "sim/core/SimControl.h"
#include "support/GuiWatch.h"
#include "support/LateStart.h"
#include "support/SimCommandLog.h"

namespace controltest
{

// One command as the transceiver received it.
struct Received {
    quint16 signature = 0;
    quint16 code = 0;
    quint32 argument = 0;
    QByteArray payload;
    int size = 0;
    std::int64_t ns = 0;
    // When the first reply of its code left after it (stamped before it left); the largest time
    // where none did.
    std::int64_t repliedNs = 0;
};

inline quint32 le32(const QByteArray& d, int at)
{
    return d.size() >= at + 4 ? qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(d.constData()) + at)
                              : 0xFFFFFFFFu;
}
inline quint16 le16(const QByteArray& d, int at)
{
    return d.size() >= at + 2 ? qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(d.constData()) + at)
                              : 0xFFFF;
}
inline quint64 le64(const QByteArray& d, int at)
{
    return d.size() >= at + 8 ? qFromLittleEndian<quint64>(reinterpret_cast<const uchar*>(d.constData()) + at)
                              : ~0ull;
}

// The simulator with a fresh device, no faults, no stream and an empty log.
inline std::unique_ptr<zvsim::SimControl> freshSimulator()
{
    auto sim = zvsim::SimControl::fromEnvironment();
    if (!sim)
        return nullptr;
    if (!sim->resetFaults() || !sim->resetDevice() || !sim->setBootMode(false) || !sim->setVersions(72, 8)
        || !sim->streamStop() || !sim->streamAuto(false, 600) || !sim->streamSide(0, 0, 0)
        || !sim->streamReset() || !sim->clearLog())
        return nullptr;
    return sim;
}

// For each datagram of the log, when the first reply of its code left after it (the largest
// time where none did); meaningful for the datagrams in.
inline std::vector<std::int64_t> firstReplies(const std::vector<zvsim::Record>& log)
{
    std::vector<std::int64_t> replied(log.size(), std::numeric_limits<std::int64_t>::max());
    std::map<std::uint16_t, std::vector<std::size_t>> waiting;
    for (std::size_t k = 0; k < log.size(); ++k) {
        const zvsim::Record& r = log[k];
        if (r.bytes.size() < 4)
            continue;
        std::vector<std::size_t>& of = waiting[r.code()];
        if (r.direction == zvsim::Record::Direction::In) {
            of.push_back(k);
            continue;
        }
        for (std::size_t i : of)
            if (log[i].steadyNs <= r.steadyNs)
                replied[i] = r.steadyNs;
        of.clear();
    }
    return replied;
}

// A copy that came sooner than this after the one before is never a resend: the channel sends
// a request again only after its time-out, and a caller asks again only after its wait, 20 ms
// at the least; half of it leaves room for a first copy that reached the transceiver late. A
// copy sooner is a second command, whatever the load.
constexpr std::int64_t kSoonestResendNs = 10 * 1000000;

// The commands that reached the command port, in order; a resend counts once unless asked for
// every datagram (for commands sent twice on purpose): the same bytes again within a few
// datagrams, or come before the reply to the first one left (the channel sends again what a
// busy transceiver answers late), and in either case no sooner than a resend can come.
inline std::vector<Received> received(zvsim::SimControl& sim, bool mergeResends = true)
{
    QTest::qWait(20);
    // Reading the whole log (it grows all through a test) is the test's work, not the plug-in's.
    const zvtest::GuiWatch::OwnWork own;
    const std::vector<zvsim::Record> log = sim.records();
    const std::vector<std::int64_t> replied = firstReplies(log);
    std::vector<Received> out;
    std::vector<zvsim::Bytes> recent;
    std::map<zvsim::Bytes, std::size_t> latest;
    for (std::size_t k = 0; k < log.size(); ++k) {
        const zvsim::Record& r = log[k];
        if (r.direction != zvsim::Record::Direction::In || r.localPort != kPort || r.bytes.size() < 18)
            continue;
        bool resend = false;
        for (const zvsim::Bytes& b : recent)
            resend = resend || (mergeResends && b == r.bytes);
        const auto before = latest.find(r.bytes);
        resend = resend || (mergeResends && before != latest.end() && r.steadyNs < replied[before->second]);
        resend = resend && r.steadyNs - log[before->second].steadyNs >= kSoonestResendNs;
        recent.push_back(r.bytes);
        if (recent.size() > 4)
            recent.erase(recent.begin());
        latest[r.bytes] = k;
        if (resend)
            continue;
        const QByteArray d(reinterpret_cast<const char*>(r.bytes.data()), int(r.bytes.size()));
        Received x;
        x.signature = le16(d, 0);
        x.code = le16(d, 2);
        x.argument = le32(d, 6);
        x.payload = d.mid(18, le16(d, 4));
        x.size = d.size();
        x.ns = r.steadyNs;
        x.repliedNs = replied[k];
        out.push_back(x);
    }
    return out;
}

inline QString codes(const std::vector<Received>& list)
{
    QStringList s;
    for (const Received& r : list)
        s << QString::number(r.code, 16);
    return s.join(QLatin1Char(' '));
}

// The u32 payload of a one-word command.
inline quint32 word(const Received& r)
{
    return le32(r.payload, 0);
}

// The commands of that code, in order.
inline std::vector<Received> ofCode(const std::vector<Received>& list, quint16 code)
{
    std::vector<Received> out;
    for (const Received& r : list)
        if (r.code == code && r.signature == 0xFF32)
            out.push_back(r);
    return out;
}

inline QByteArray zeros(int n)
{
    return QByteArray(n, '\0');
}
// Starts device control as the host does. A start waits for the transceiver between its steps,
// and from the stream's opening on it builds the hub's spectra and starts its threads on this
// thread: the watch holds its gaps to the start's bound.
template <typename Rig> void startDevice(Rig& rig)
{
    const zvtest::GuiWatch::Starting starting;
    rig.c().Start(true);
}
// Opens and starts device control as the host does, again where START's reply left after the
// plug-in's 30 ms for it had passed (support/LateStart.h); true when it is open and started.
template <typename Rig> bool openAndStart(Rig& rig, zvsim::SimControl& sim)
{
    return zvtest::startAgainAfterLateReply(
        [&] {
            rig.c().Open(true);
            startDevice(rig);
            return rig.c().isOpened() && rig.c().isStarted();
        },
        [&] {
            rig.c().Start(false);
            rig.c().Open(false);
        },
        zvtest::commandLogOf(sim));
}

// Open and started (again where a reply came too late) at hz, transmitting allowed there and
// the return to receive without delay; the transmit frequency set. True when the device runs.
template <typename Rig> bool startTransmitReady(Rig& rig, zvsim::SimControl& sim, double hz)
{
    ZV_NO_WAIT(rig.trx().setTimeoutTxToRx(0));
    rig.trxEnable.setDdsFreq(0, 0, hz);
    ZV_NO_WAIT(rig.c().setRxDdsFreq(0, hz, false));
    const bool started = openAndStart(rig, sim);
    ZV_NO_WAIT(rig.trx().setTxFrequency(hz));
    return started;
}

} // namespace controltest
