/*
 * Turns the counters of a simulated transceiver and the plug-in into report text. One group covers
 * a plain run: packet totals, where unanswered packets went, and why the stream closed itself. The
 * other covers a soak, where a link that loses and doubles packets sits between the two sides. The
 * functions keep no state and work only on the numbers passed in, so a report is as consistent as
 * the counters its caller collected.
 */
#include "host/testhost/Books.h"

#include <QRegularExpression>

#include <algorithm>

namespace zvroad
{

namespace
{
// The three ways a packet fails to get through, as one number: 3 lost, 2 silenced and 1 overflowed
// give 6. Doubled packets are reported apart, since they add to what arrives.
quint64 lostOf(const zvsim::ImpairmentCounts& c)
{
    return c.lost + c.silenced + c.overflow;
}

QString late()
{
    return QStringLiteral("answered late (not before the next two receive packets, or the next transmit request, "
                          "were due)");
}
} // namespace

// Counts side packets too, because it is compared with all that the stream received. Signed, since
// callers subtract from it.
qint64 sentBy(const zvsim::StreamCounters& c)
{
    return qint64(c.rxSent + c.txSent + c.sideSent);
}

QStringList packetLines(const RoadBooks& b)
{
    const zvsim::StreamCounters& c = b.sim;
    QStringList lines;
    lines << QStringLiteral("packets: %1 receive packets sent, %2 answered (%3 with audio, %4 bare); "
                            "%5 transmit requests sent, %6 answered")
                 .arg(c.rxSent)
                 .arg(c.rxReplies)
                 .arg(c.full)
                 .arg(c.bare)
                 .arg(c.txSent)
                 .arg(c.txReplies);
    // Side packets are left out here as they get no answer, and a malformed reply still counts as
    // one. With 100 + 50 sent and 95 + 48 + 2 answered, 5 are unanswered. The floor of 0 covers
    // more replies than requests.
    const auto sent = qint64(c.rxSent + c.txSent);
    const auto answered = qint64(c.rxReplies + c.txReplies + c.malformed);
    const qint64 unanswered = std::max<qint64>(0, sent - answered);
    lines << QStringLiteral("drops: %1 unanswered, %2 %3, %4 malformed replies, %5 packets the simulator skipped")
                 .arg(unanswered)
                 .arg(c.late)
                 .arg(late())
                 .arg(c.malformed)
                 .arg(c.skipped);
    // A negative received count means there is none to compare with, so the note is left out.
    if (unanswered > 0 && b.pluginReceived >= 0)
        lines << unansweredNote(unanswered, sentBy(c), b.pluginReceived, b.bufferDrops, b.sentWhileClosed);
    return lines;
}

// Splits the loss into packets that never arrived and packets that arrived without an answer. With
// 1000 sent, 990 received, 7 unanswered, 4 buffer drops and 3 sent while closed, 10 are missing:
// 4, then 3, then the remaining 3 on their way. As 10 exceeds 7, 3 of them are put down to side
// packets. With 12 unanswered instead, 2 arrived and got no answer.
QString unansweredNote(qint64 unanswered, qint64 sent, qint64 received, qint64 bufferDrops, qint64 sentWhileClosed)
{
    const qint64 missing = std::max<qint64>(0, sent - received);
    QString note = QStringLiteral("unanswered: the stream received %1 of the %2 datagrams the simulator sent (stream, "
                                  "transmit and side packets)")
                       .arg(received)
                       .arg(sent);
    QStringList where;
    if (missing > 0) {
        // Each cause takes its share of what is still unexplained, in turn; the rest were on
        // their way at a close.
        qint64 left = missing;
        // Clamping to what is left keeps the listed causes from adding up to more than the missing
        // packets; a negative count takes nothing.
        const auto take = [&left](qint64 n) {
            const qint64 taken = std::clamp<qint64>(n, 0, left);
            left -= taken;
            return taken;
        };
        QStringList causes;
        if (bufferDrops >= 0) {
            const qint64 dropped = take(bufferDrops);
            if (dropped > 0)
                causes << QStringLiteral("%1 dropped by the kernel, the stream's socket buffer full (its thread fell "
                                         "behind on this busy machine)")
                              .arg(dropped);
        }
        const qint64 whileClosed = take(sentWhileClosed);
        if (whileClosed > 0)
            causes << QStringLiteral("%1 sent while the device was closed, after it closed itself").arg(whileClosed);
        // With a negative bufferDrops there is no kernel count, so the wording must allow for
        // drops as well.
        if (left > 0)
            causes << (bufferDrops < 0 ? QStringLiteral("%1 dropped on the way or on their way while it closed (at a "
                                                        "rate change or the stop)")
                                       : QStringLiteral("%1 on their way while it closed (at a rate change or the stop)"))
                          .arg(left);
        where << QStringLiteral("the %1 others never reached it: ").arg(missing) + causes.join(QStringLiteral(", "));
        // Side packets get no answer: those of them that never reached it are no unanswered ones.
        if (missing > unanswered)
            where << QStringLiteral("%1 of those were side packets, which get no answer").arg(missing - unanswered);
    }
    if (unanswered > missing)
        where << QStringLiteral("%1 reached it and went unanswered").arg(unanswered - missing);
    return where.isEmpty() ? note : note + QStringLiteral("; ") + where.join(QStringLiteral("; "));
}

// Starts from the watchdog's log line and looks for a pause of the simulator that explains it. An
// empty line gives a general pointer instead, and a line without the check's times is passed on as
// it is. The moment of opening is known only as a span, so both its ends are used below.
QString selfCloseReason(const QString& watchdogLine, const std::vector<Span>& simPauses, Span opened, bool starting)
{
    // The simulator's ticks are whole milliseconds.
    constexpr double kSlackS = 0.002;
    if (watchdogLine.isEmpty())
        return starting ? QStringLiteral("its start did not go through (the lines above)")
                        : QStringLiteral("the plug-in's log (logfile.log in its settings folder) says why");
    QString why = QStringLiteral("the stream's watchdog: ") + watchdogLine;
    const QRegularExpressionMatch check
        = QRegularExpression(QStringLiteral("from (\\d+) to (\\d+) ms after the open")).match(watchdogLine);
    if (!check.hasMatch())
        return why;
    const QRegularExpressionMatch last = QRegularExpression(QStringLiteral("the last at (\\d+) ms")).match(watchdogLine);
    // Without a last packet in the line, the silence is counted from the open itself.
    const double lastS = last.hasMatch() ? last.captured(1).toDouble() / 1000.0 : 0.0;
    const double checkEndS = check.captured(2).toDouble() / 1000.0;
    // The silence ran from the last packet to the check's end at least: a pause of the
    // simulator's that began by the one and lasted past the other made it.
    const Span* made = nullptr;
    // Takes the latest open for the pause's start and the earliest for its end. With an open
    // between 10.000 and 10.010 s, a last packet at 480 ms and a check ending at 1000 ms, a pause
    // must begin by 10.492 s and last to 10.998 s or beyond. The longest such pause wins, the
    // first one on a tie.
    for (const Span& p : simPauses)
        if (p.fromS <= opened.toS + lastS + kSlackS && p.toS >= opened.fromS + checkEndS - kSlackS
            && (made == nullptr || p.toS - p.fromS > made->toS - made->fromS))
            made = &p;
    if (made != nullptr)
        return why
            + QStringLiteral("; the simulated transceiver, on this machine too, sent nothing from %1 s to %2 s (%3 ms), "
                             "across that check: the machine did not run it, and the rule for a transceiver that "
                             "falls silent closed the device")
                  .arg(made->fromS, 0, 'f', 2)
                  .arg(made->toS, 0, 'f', 2)
                  .arg(qRound((made->toS - made->fromS) * 1000.0));
    return why
        + QStringLiteral("; the simulated transceiver's loop did not pause across that check: what it sent then did "
                         "not reach the stream in time");
}

// Follows the packets round the loop: sent, changed by the link on the way out, received and
// answered, changed again on the way back, heard.
QStringList soakPacketLines(const SoakBooks& b)
{
    const zvsim::StreamCounters& c = b.sim;
    const quint64 received = b.pluginCount("received");
    const quint64 answered = b.pluginCount("answered");
    QString sent = QStringLiteral("%1 receive packets and %2 transmit requests").arg(c.rxSent).arg(c.txSent);
    if (c.sideSent > 0)
        sent += QStringLiteral(" and %1 side packets").arg(c.sideSent);
    QStringList lines;
    lines << QStringLiteral("packets: %1 sent (%2 in all); the link lost %3 of them and doubled %4: the plug-in "
                            "received %5 and answered %6; the link lost %7 of the replies and doubled %8: the "
                            "simulator heard %9, %10 to receive packets (%11 with audio, %12 bare), %13 to transmit "
                            "requests and %14 malformed")
                 .arg(sent)
                 .arg(sentBy(c))
                 .arg(lostOf(b.out))
                 .arg(b.out.duplicated)
                 .arg(received)
                 .arg(answered)
                 .arg(lostOf(b.in))
                 .arg(b.in.duplicated)
                 .arg(c.rxReplies + c.txReplies + c.malformed)
                 .arg(c.rxReplies)
                 .arg(c.full)
                 .arg(c.bare)
                 .arg(c.txReplies)
                 .arg(c.malformed);
    // The counts are unsigned, so the difference is taken only when it is positive; 100 minus 102
    // would wrap to a huge number.
    lines << QStringLiteral("drops: %1 received by the plug-in and not answered, %2 %3, %4 packets the simulator "
                            "skipped; the plug-in's queues refused %5")
                 .arg(received > answered ? received - answered : 0)
                 .arg(c.late)
                 .arg(late())
                 .arg(c.skipped)
                 .arg(b.pluginCount("queueDrops"));
    return lines;
}

QString soakProgressLine(const SoakBooks& b, int bursts, qint64 residentBytes)
{
    const qint64 sent = sentBy(b.sim);
    const auto received = qint64(b.pluginCount("received"));
    // What the link let through and the plug-in has not counted yet: 1000 sent, 30 lost, 5 doubled
    // and 970 received leave 5. It is signed, so a received count that runs ahead shows as
    // negative.
    const qint64 onTheWay = sent - qint64(lostOf(b.out)) + qint64(b.out.duplicated) - received;
    const QString side = b.sim.sideSent > 0 ? QStringLiteral(", %1 side packets").arg(b.sim.sideSent) : QString();
    // Each arg() fills the lowest marker left, so the values must come in marker order, not text
    // order. The side packet text stands early in the sentence but is %18 and comes last; it is
    // empty when there were none. Dividing by 1048576 turns bytes into MiB: 157286400 prints as
    // 150.00.
    return QStringLiteral("soak: sent %1 (%2 receive, %3 transmit requests%18); the plug-in received %4 (the link lost %5 "
                          "and doubled %6, %7 on their way) and answered %8; the link lost %9 and doubled %10 of the "
                          "replies; %11 out of sequence (answered from the history or bare, %12 jumps), queue drops "
                          "%13; the sound card's periods: %14 with audio, %15 silent (underruns: the receivers get IQ "
                          "from the in-sequence receive packets alone); bursts %16, RSS %17 MiB")
        .arg(sent)
        .arg(b.sim.rxSent)
        .arg(b.sim.txSent)
        .arg(received)
        .arg(lostOf(b.out))
        .arg(b.out.duplicated)
        .arg(onTheWay)
        .arg(b.pluginCount("answered"))
        .arg(lostOf(b.in))
        .arg(b.in.duplicated)
        .arg(b.pluginCount("misses"))
        .arg(b.pluginCount("jumps"))
        .arg(b.pluginCount("queueDrops"))
        .arg(b.pluginCount("soundCardBlocks"))
        .arg(b.pluginCount("soundCardUnderruns"))
        .arg(bursts)
        .arg(double(residentBytes) / 1048576.0, 0, 'f', 2)
        .arg(side);
}

} // namespace zvroad
