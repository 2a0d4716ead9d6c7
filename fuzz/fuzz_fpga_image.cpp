// The older updater's FPGA transfer with an image of any content and length and replies of
// any content: the input is a 2-byte image length, the image, then reply datagrams each
// preceded by its length byte, taken through the command channel's reply matching. Every
// block carries exactly its part of the image, a block is accepted only when its reply's
// status word is 0, and the transfer ends at the first block refused or left unanswered.
#include <QByteArray>
#include <QVector>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Control/driver/CMDHDR.h"
#include "Control/driver/UdpCmd2.h"
#include "Control/Updater2/UdpUpdater.h"

namespace {
void check(bool cond)
{
    if (!cond)
        std::abort();
}

quint32 le(const QByteArray& d, int at, int bytes)
{
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | quint8(d[at + i]);
    return v;
}

// The datagram of block n as the boot loader expects it: signature 0xFF00, code 3, length
// 1056, the block number, then the image's 1056 bytes at n * 1056, zeros after its end.
void checkBlock(const QByteArray& block, const QByteArray& image, int n)
{
    check(block.size() == 1218);
    check(le(block, 0, 2) == 0xFF00 && le(block, 2, 2) == 3 && le(block, 4, 2) == 1056);
    check(le(block, 6, 4) == quint32(n));
    for (int i = 10; i < 18; ++i)
        check(block[i] == 0);
    for (int i = 0; i < 1200; ++i) {
        const int at = n * 1056 + i;
        const char expected = i < 1056 && at < image.size() ? image[at] : '\0';
        check(block[18 + i] == expected);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t length = std::min<size_t>(size_t(data[0] | data[1] << 8), size - 2);
    const QByteArray image(reinterpret_cast<const char*>(data + 2), int(length));
    size_t at = 2 + length;

    int blocks = 0;
    bool lastAnswered = false;
    quint32 lastStatus = 0;
    const auto exchange = [&](QByteArray& block) {
        checkBlock(block, image, blocks++);
        UdpCmd2::Queue queue;
        auto item = UdpCmd2::makeItem(block, true, 200, UdpCmd2::kNeverResend);
        item->copies = 1;
        queue.push_back(item);
        while (at < size && item->status != UdpCmd2::QueueItem::Answered) {
            const size_t n = std::min<size_t>(data[at], size - at - 1);
            UdpCmd2::creditReply(queue, QByteArray(reinterpret_cast<const char*>(data + at + 1), int(n)), 1, 0);
            at += 1 + n;
        }
        lastAnswered = item->status == UdpCmd2::QueueItem::Answered;
        if (!lastAnswered)
            return false;
        check(item->data.size() >= 18 && le(item->data, 2, 2) == 3);
        lastStatus = le(item->data, 10, 4);
        block = item->data;
        return true;
    };
    QVector<int> progress;
    const auto onProgress = [&](int percent) { progress.append(percent); };

    int failedOffset = -1;
    const UdpUpdater::FpgaResult result = UdpUpdater::sendFpga(image, exchange, onProgress, failedOffset);
    const int wholeBlocks = (int(length) + 1055) / 1056;
    check(progress.size() == blocks - (result == UdpUpdater::FpgaResult::Done ? 0 : 1));
    for (int k = 0; k < progress.size(); ++k)
        check(progress[k] >= 0 && progress[k] < 100 && (k == 0 || progress[k] >= progress[k - 1]));
    switch (result) {
    case UdpUpdater::FpgaResult::Done:
        check(blocks == wholeBlocks && failedOffset == -1);
        check(blocks == 0 || (lastAnswered && lastStatus == 0));
        break;
    case UdpUpdater::FpgaResult::Unanswered:
        check(blocks >= 1 && !lastAnswered && failedOffset == (blocks - 1) * 1056);
        break;
    case UdpUpdater::FpgaResult::Refused:
        check(blocks >= 1 && lastAnswered && lastStatus != 0 && failedOffset == (blocks - 1) * 1056);
        break;
    }
    return 0;
}
