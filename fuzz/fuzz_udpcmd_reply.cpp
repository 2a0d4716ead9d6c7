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
        auto item = std::make_shared<UdpCmd2::QueueItem>();
        item->data = r;
        item->replyMinimum = UdpCmd2::minimumReplySize(r);
        queue.push_back(item);
    }

    size_t at = 0;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        const QByteArray reply(reinterpret_cast<const char*>(data + at + 1), int(length));
        at += 1 + length;
        UdpCmd2::answerQueued(queue, reply);
    }

    int i = 0;
    for (const auto& item : queue) {
        const QByteArray& req = requests[i++];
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
