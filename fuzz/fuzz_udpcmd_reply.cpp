// Replies from the network against a queue of the command channel's requests: the input is
// a sequence of datagrams, each preceded by its length byte. Every reply the queue takes
// must hold what its request's reader reads.
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

#include "Control/driver/CMDHDR.h"
#include "Control/driver/UdpCmd2.h"
#include "Control/driver/sdr2_header.h"

namespace {
QByteArray request(quint16 signature, quint16 code, int payload = 0)
{
    CMDHDR h;
    h.signature = signature;
    h.code = code;
    h.length = quint16(payload);
    h.field = signature == CMDHDR::kApplication ? 1 : 0;
    return h.toBytes(payload);
}

void check(bool cond)
{
    if (!cond)
        std::abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    UdpCmd2::Queue queue;
    const QByteArray requests[] = {
        request(CMDHDR::kApplication, 0x001A),
        request(CMDHDR::kBootLoader, 0x0004),
        request(CMDHDR::kBootLoader, 0x0005),
        request(CMDHDR::kApplication, 0x0005, 4),
        request(CMDHDR::kBootLoader, 0x0002, 1024),
        request(CMDHDR::kApplication, 0x0054),
        request(CMDHDR::kApplication, 0x005A),
        request(CMDHDR::kApplication, 0x000E),
        request(CMDHDR::kApplication, 0x0010),
    };
    for (const QByteArray& r : requests) {
        // Each sent once, and again: a reply may be drawn by either copy.
        auto item = UdpCmd2::makeItem(r, false, 40, 0);
        item->sentNs[1] = 1;
        item->copies = 2;
        queue.push_back(item);
    }

    size_t at = 0;
    qint64 arrival = 0;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        const QByteArray reply(reinterpret_cast<const char*>(data + at + 1), int(length));
        at += 1 + length;
        // Every reply after the first copies, the later ones after the second.
        const UdpCmd2::Credit credit = UdpCmd2::creditReply(queue, reply, ++arrival, 0);
        check(!credit.answered || credit.drawnBy != nullptr);
    }

    int i = 0;
    for (const auto& item : queue) {
        const QByteArray& req = requests[i++];
        check(item->drawn <= item->spent && item->spent <= item->copies && item->request == req);
        if (item->status != UdpCmd2::QueueItem::Answered) {
            check(item->data == req);
            continue;
        }
        check(item->data.size() >= UdpCmd2::minimumReplySize(req));
        check(CMDHDR::codeOf(item->data) == CMDHDR::codeOf(req));
        sdr2_header info;
        const bool whole = sdr2_header::fromReply(item->data, info);
        if (CMDHDR::codeOf(req) == 0x001A)
            check(whole);
        if (whole)
            (void)(info.versionMajor() + info.serialNumber() + info.clockStatus() + info.pcbRevision() + info.modelCode());
        if (CMDHDR::signatureOf(req) == CMDHDR::kBootLoader && CMDHDR::codeOf(req) == 0x0004)
            check(UdpCmd2::revisionOf(item->data) >= 0);
        (void)CMDHDR::statusOf(item->data);
    }
    return 0;
}
