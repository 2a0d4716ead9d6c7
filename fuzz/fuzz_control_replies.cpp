// The transceiver's replies as device control reads them: the controllers' information
// blocks, the information block's version words and the ADC mode word. No reader may read
// past the reply or take a block the controller did not accept whole.
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

#include "Control/device/ControlPayloads.h"
#include "Control/driver/CMDHDR.h"

namespace
{
void check(bool cond)
{
    if (!cond)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray reply(reinterpret_cast<const char*>(data), int(size));
    for (int length : { 5, 10, 468 }) {
        const QByteArray block = controlpayload::acceptedBlock(reply, length);
        if (block.isEmpty())
            continue;
        check(block.size() == length);
        check(reply.size() >= CMDHDR::kSize + length);
        check(CMDHDR::statusOf(reply) == 1u);
        check(block == reply.mid(CMDHDR::kSize, length));
    }
    for (int offset : { 4, 6, 8, -2, 1 << 20 }) {
        const quint16 w = controlpayload::infoWord(reply, offset);
        if (offset < 0 || reply.size() < CMDHDR::kSize + offset + 2)
            check(w == 0);
    }
    quint32 word = 0;
    if (controlpayload::adcModeWord(reply, word))
        check(reply.size() == CMDHDR::kSize + 4);
    return 0;
}
