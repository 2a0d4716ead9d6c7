// The tuner's and the information window's replies as device control reads them: the L/C
// state, the meter, the status word and the information text. No reader may read past the
// reply or take a block its length field and size do not hold whole.
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

#include "Control/Controllers/ControllerReplies.h"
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
    CMDHDR h;
    const bool header = CMDHDR::fromBytes(reply, h);
    if (controllers::atuState(reply))
        check(header && h.length == 6 && reply.size() >= 24 && CMDHDR::statusOf(reply) == 1u);
    if (const auto m = controllers::atuMeter(reply)) {
        check(header && h.length == 2 && reply.size() >= 20);
        check(m->power >= 0.0f && m->power <= 255.0f && m->swr >= 0.0f && m->swr <= 25.5f + 1e-4f);
    }
    if (controllers::atuWord(reply))
        check(header && h.length == 4 && reply.size() >= 22);
    const QString text = controllers::infoText(reply, quint64(size) * 0x0101010101ull);
    check(text.isEmpty() == (reply.size() < 50));
    if (!text.isEmpty())
        check(text.startsWith(QStringLiteral("Transceiver Zavrin2DX \nSN: ")));
    // The image of any file keeps the size it is made for.
    check(controllers::prepareImage(reply, 64).size() == 64);
    return 0;
}
