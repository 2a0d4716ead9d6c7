#include "host/testhost/EndState.h"

#include <QElapsedTimer>

#include <cmath>
#include <optional>

#include "host/testhost/Soak.h"
#include "sim/core/SimControl.h"

namespace zvroad
{

namespace
{
// The commands the verdict reads, as the transceiver takes them (the first payload word).
constexpr std::uint16_t kTrxMode = 0x0006; // 0 receive, 1 transmit
constexpr std::uint16_t kRxFreq = 0x0008; // the receiver (the argument) in tenths of a hertz
constexpr std::uint16_t kDrive = 0x0017; // 0..255 for 0..100 %
constexpr std::uint16_t kKeyer = 0x0023; // 0 the key up
constexpr double kFullDrive = 255.0;

// The first payload word of the last command of that code and argument the transceiver
// acknowledged; none when none came; false when the simulator did not answer.
bool heldWord(
    zvsim::SimControl& sim, std::uint16_t code, std::uint32_t argument, std::optional<std::uint32_t>& out)
{
    out.reset();
    zvsim::Bytes payload;
    if (sim.lastPayload(code, argument, payload)) {
        if (payload.size() >= 4)
            out = zvsim::getLe32(payload, 0);
        return true;
    }
    // "err no payload ...": nothing of that code came, which the transceiver holds too.
    return sim.lastError().find("no payload") != std::string::npos;
}

std::uint32_t frequencyWord(double hz)
{
    return std::uint32_t(std::trunc(hz * 10.0));
}

std::uint32_t driveWord(int percent)
{
    return std::uint32_t(std::trunc(double(percent) / 100.0 * kFullDrive));
}

QString hzOf(std::uint32_t tenths)
{
    return QStringLiteral("%1 Hz").arg(double(tenths) / 10.0, 0, 'f', 1);
}
} // namespace

QString EndState::line() const
{
    if (!read)
        return QStringLiteral("the transceiver's end: the simulator did not say what it holds");
    if (differs.isEmpty())
        return QStringLiteral("the transceiver ends where the plug-in left it: ") + held;
    return QStringLiteral("the transceiver does NOT end where the plug-in left it: ")
        + differs.join(QStringLiteral("; ")) + QStringLiteral(" (it holds ") + held + QLatin1Char(')');
}

EndState endState(zvsim::SimControl& sim, const HostLast& last)
{
    EndState s;
    std::optional<std::uint32_t> key;
    std::optional<std::uint32_t> trx;
    std::optional<std::uint32_t> drive;
    std::array<std::optional<std::uint32_t>, 2> rx;
    s.read = heldWord(sim, kKeyer, 0, key) && heldWord(sim, kTrxMode, 0, trx)
        && heldWord(sim, kDrive, 0, drive) && heldWord(sim, kRxFreq, 0, rx[0])
        && heldWord(sim, kRxFreq, 1, rx[1]);
    if (!s.read)
        return s;
    QStringList held;
    // A transceiver that never heard a key or a switch to transmit is keyed up and receiving.
    held << (key.value_or(0) == 0 ? QStringLiteral("key up")
                                  : QStringLiteral("key down (word %1)").arg(*key));
    if (key.value_or(0) != 0)
        s.differs << QStringLiteral("the key down (word %1), where the plug-in let it up").arg(*key);
    held << (trx.value_or(0) == 0 ? QStringLiteral("receive")
                                  : QStringLiteral("transmit (MOX, word %1)").arg(*trx));
    if (trx.value_or(0) != 0)
        s.differs
            << QStringLiteral("transmitting (word %1), where the plug-in went back to receive").arg(*trx);
    for (std::size_t r = 0; r < rx.size(); ++r) {
        held << (rx[r] ? QStringLiteral("receiver %1 at %2").arg(r).arg(hzOf(*rx[r]))
                       : QStringLiteral("receiver %1 never tuned").arg(r));
        if (last.rxHz[r] <= 0.0)
            continue;
        const std::uint32_t want = frequencyWord(last.rxHz[r]);
        if (rx[r] != want)
            s.differs << QStringLiteral("receiver %1 at %2, where the plug-in set %3")
                             .arg(r)
                             .arg(rx[r] ? hzOf(*rx[r]) : QStringLiteral("no frequency"))
                             .arg(hzOf(want));
    }
    held << (drive ? QStringLiteral("drive %1 of 255").arg(*drive) : QStringLiteral("no drive set"));
    if (last.drivePercent >= 0 && drive != driveWord(last.drivePercent))
        s.differs << QStringLiteral("drive %1, where the plug-in set %2 % (%3 of 255)")
                         .arg(drive ? QStringLiteral("%1 of 255").arg(*drive) : QStringLiteral("none"))
                         .arg(last.drivePercent)
                         .arg(driveWord(last.drivePercent));
    s.held = held.join(QStringLiteral(", "));
    return s;
}

EndState settledEndState(zvsim::SimControl& sim, const HostLast& last)
{
    QElapsedTimer clock;
    clock.start();
    while (!endState(sim, last).agrees() && clock.elapsed() < kEndStateWaitMs)
        runEvents(20);
    runEvents(kEndStateHoldMs);
    return endState(sim, last);
}

} // namespace zvroad
