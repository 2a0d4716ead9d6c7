#pragma once
#include <QString>
#include <QStringList>

#include <vector>

#include "host/testhost/Soak.h"
#include "sim/core/StreamCounters.h"

namespace zvroad
{

// Every datagram the simulator's stream sent: receive packets, transmit requests and side packets.
qint64 sentBy(const zvsim::StreamCounters& c);

// What a road's summary says of its stream's packets, from the counts the simulator, the
// plug-in and the kernel kept.
struct RoadBooks {
    zvsim::StreamCounters sim;
    // Datagrams the plug-in's stream received over the whole road, by its own count; -1 unknown.
    qint64 pluginReceived = -1;
    // Datagrams the kernel dropped for a full socket buffer in the road's network; -1 unknown.
    qint64 bufferDrops = -1;
    // Datagrams the simulator sent while the device was closed after it closed itself.
    qint64 sentWhileClosed = 0;
};

// summary.txt's "packets:" and "drops:" lines and, when some went unanswered, where they went.
QStringList packetLines(const RoadBooks& b);

// Where the datagrams the simulator counts as unanswered went: of the sent datagrams (stream,
// transmit and side packets) the stream received some; the others were dropped by the kernel
// for a full socket buffer (bufferDrops, -1 unknown), sent while the device was closed, or on
// their way while the stream closed. Side packets get no answer, and a packet that reached the
// stream may have gone unanswered.
QString unansweredNote(qint64 unanswered, qint64 sent, qint64 received, qint64 bufferDrops, qint64 sentWhileClosed);

// A stretch of the road, in its seconds.
struct Span {
    double fromS = 0.0;
    double toS = 0.0;
};

// Why the device closed itself: the stream watchdog's line in the plug-in's log when it wrote
// one for this close (empty: none), the simulator's last pauses of its stream, the start call
// the stream opened in (the watchdog counts from a moment inside it), and whether it closed in
// a start the road made. A pause that covers the silence the line names, from its last packet
// to the end of its check, is the machine not running the simulator.
QString selfCloseReason(const QString& watchdogLine, const std::vector<Span>& simPauses, Span opened, bool starting);

// A soak's packets, from its books: what was sent, lost and doubled by the link each way,
// received, answered and heard back; then its drops.
QStringList soakPacketLines(const SoakBooks& b);

// The soak's line every few seconds, from books read while it runs: the plug-in's counts read
// before the simulator's, so that what is still on the way is never less than nothing.
QString soakProgressLine(const SoakBooks& b, int bursts, qint64 residentBytes);

} // namespace zvroad
