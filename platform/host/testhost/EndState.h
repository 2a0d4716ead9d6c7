#pragma once
#include <QString>
#include <QStringList>

#include <array>

namespace zvsim
{
class SimControl;
}

namespace zvroad
{

// What the host last set through the plug-in of what an operator moves: each receiver's
// frequency and the transmitter's drive. The key and MOX end released: a run lets go of both.
struct HostLast {
    std::array<double, 2> rxHz { { 0.0, 0.0 } }; // 0: not set through the plug-in
    int drivePercent = -1; // -1: not set
};

// What the transceiver holds at the end, as the simulator kept the last command of each code
// (and receiver) it acknowledged, against what the plug-in was last told.
struct EndState {
    bool read = false; // the simulator said what it holds
    QString held; // that, in words
    QStringList differs; // where it is not the plug-in's last, one phrase each
    bool agrees() const { return read && differs.isEmpty(); }
    // One line: the transceiver ends where the plug-in left it, or what differs.
    QString line() const;
};

EndState endState(zvsim::SimControl& sim, const HostLast& last);

// What the link still carries arrives, the last copies' replies with it: waits on the event
// loop until the transceiver agrees (kEndStateWaitMs at most), then kEndStateHoldMs more, in
// which nothing the plug-in sends may turn it away, and reads it then.
constexpr int kEndStateWaitMs = 5000;
constexpr int kEndStateHoldMs = 1500;
EndState settledEndState(zvsim::SimControl& sim, const HostLast& last);

} // namespace zvroad
