// Which request a reply of the command channel belongs to, and what a reply holds.
#include "UdpCmd2.h"

#include <QtEndian>

#include "CMDHDR.h"
#include "DevCmdCode.h"

namespace
{
constexpr qint64 kMs = 1000000;
// How long past its first copy's four time-outs a reply can still come: the longest round trip
// the link showed lately, with a margin for its jitter, and never less than a long internet
// path's (a link slows down before it shows it: its first late replies must go to the copies
// they answer). Replies later than that still go to the oldest copy out, if no other copy could
// have drawn them, within the longest reach; so a link that slowed down shows its new round
// trip, while one lost datagram does not keep a request's copies drawing the replies of its
// code for long.
constexpr qint64 kLeastMarginNs = 20 * kMs;
constexpr qint64 kLeastReachNs = 300 * kMs;
constexpr qint64 kMostReachNs = 1500 * kMs;

// Replies shorter than the header and the payload their reader takes from them answer nothing.
struct ReplyMinimum
{
    quint16 signature;
    quint16 code;
    int payload;
};
constexpr ReplyMinimum kReplyMinima[] = {
    { CMDHDR::kApplication, toCode(DevCmdCode::Info), sdr2_header::kSize },
    { CMDHDR::kApplication, toCode(DevCmdCode::PaInfo), 5 },
    { CMDHDR::kApplication, toCode(DevCmdCode::AtuInfo), 10 },
    { CMDHDR::kApplication, toCode(DevCmdCode::ReadRootCoeff), 468 },
    { CMDHDR::kApplication, toCode(DevCmdCode::ReadUserCoeff), 468 },
    { CMDHDR::kBootLoader, toCode(BootCmdCode::Revision), 2 },
};
} // namespace

quint32 UdpCmd2::QueueItem::elapsedMs(qint64 nowNs) const
{
    return copies == 0 || nowNs <= sentNs[0] ? 0u : static_cast<quint32>((nowNs - sentNs[0]) / kMs);
}

qint64 UdpCmd2::QueueItem::drawsUntilNs(qint64 reachNs) const
{
    // A resend pass held back by a busy machine may send the last copy later than 4 T.
    const qint64 lastCopy = copies > 0 ? sentNs[std::size_t(copies - 1)] : sentNs[0];
    return std::max(sentNs[0] + qint64(kNeverResend) * qint64(timeout) * kMs, lastCopy) + reachNs;
}

qint64 UdpCmd2::reachFor(qint64 longestRoundTripNs)
{
    return std::clamp(longestRoundTripNs + std::max(kLeastMarginNs, longestRoundTripNs / 4), kLeastReachNs, kMostReachNs);
}

qint64 UdpCmd2::longestReachNs()
{
    return kMostReachNs;
}

int UdpCmd2::minimumReplySize(const QByteArray& request)
{
    const quint16 sig = CMDHDR::signatureOf(request);
    const quint16 code = CMDHDR::codeOf(request);
    for (const ReplyMinimum& m : kReplyMinima)
        if (m.signature == sig && m.code == code)
            return CMDHDR::kSize + m.payload;
    return CMDHDR::kSize;
}

int UdpCmd2::revisionOf(const QByteArray& reply)
{
    if (reply.size() < CMDHDR::kSize + 2)
        return -1;
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(reply.constData()) + CMDHDR::kSize);
}

UdpCmd2::Credit UdpCmd2::creditReply(Queue& queue, const QByteArray& reply, qint64 arrivalNs, qint64 reachNs)
{
    Credit credit;
    if (reply.size() < CMDHDR::kSize)
        return credit;
    const quint16 code = CMDHDR::codeOf(reply);
    // Oldest first: the queue holds requests in the order their first copies left. Matching by
    // code alone cannot tell which copy a reply answers; taking the oldest that can have drawn
    // it means an older value's reply never answers a newer value while one of the older's
    // copies is still out, whatever the link's round trip. A reply that no copy within the
    // reach drew is one that came later than the link has shown: the oldest copy out within
    // the longest reach draws it, and its round trip lengthens the reach.
    for (const qint64 reach : { reachNs, longestReachNs() }) {
        for (const std::shared_ptr<QueueItem>& p : queue) {
            QueueItem& item = *p;
            if (CMDHDR::codeOf(item.request) != code)
                continue;
            if (item.retired && arrivalNs > item.drawsUntilNs(reach))
                continue;
            int leftBefore = 0;
            while (leftBefore < item.copies && item.sentNs[std::size_t(leftBefore)] < arrivalNs)
                ++leftBefore;
            if (item.spent >= leftBefore)
                continue;
            // Too short for what its reader takes: no reply at all, as if it never came.
            if (reply.size() < item.replyMinimum)
                return credit;
            const qint64 copyNs = item.sentNs[std::size_t(item.spent)];
            credit.drawnBy = &item;
            credit.roundTripNs = arrivalNs - copyNs;
            ++item.spent;
            ++item.drawn;
            endOtherProgramsCopies(queue, item, copyNs);
            if (!item.retired && item.status == QueueItem::Pending) {
                item.status = QueueItem::Answered;
                item.data = reply;
                item.answeredNs = arrivalNs;
                credit.answered = true;
            }
            return credit;
        }
    }
    return credit;
}

namespace
{
// Which program of the transceiver answers a request: its boot loader (the probe and the
// boot loader's own commands) or its firmware.
bool forBootLoader(const QByteArray& request)
{
    const quint16 signature = CMDHDR::signatureOf(request);
    return signature == CMDHDR::kBootLoader || signature == CMDHDR::kBootProbe;
}
} // namespace

void UdpCmd2::endOtherProgramsCopies(Queue& queue, const QueueItem& answered, qint64 copyNs)
{
    const bool boot = forBootLoader(answered.request);
    for (const std::shared_ptr<QueueItem>& p : queue) {
        QueueItem& other = *p;
        if (forBootLoader(other.request) == boot)
            continue;
        while (other.spent < other.copies && other.sentNs[std::size_t(other.spent)] < copyNs)
            ++other.spent;
    }
}

bool UdpCmd2::sameSetting(const QueueItem& older, const QueueItem& newer)
{
    // Requests without wait carry a whole state (a frequency, a key, a level) for the thing
    // their code and argument name; a waited request is an exchange of its own.
    CMDHDR a;
    CMDHDR b;
    return !older.wait && !newer.wait && CMDHDR::fromBytes(older.request, a) && CMDHDR::fromBytes(newer.request, b)
        && a.signature == b.signature && a.code == b.code && a.argument == b.argument;
}
