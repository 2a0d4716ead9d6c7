// Arbitrary bytes as a stream datagram: a button packet the channel accepts reaches device
// control as its first 34 bytes, and the status word decoded from it gives each input its own
// bit, the PA code its top byte (0..255), the button panel exactly those inputs, and transmit
// permission only below the first protection trip. The same bytes handed over whole, as a
// packet of any length, decode to nothing when they cannot hold the word, and the panel then
// keeps what it showed.
#include <QApplication>
#include <QCheckBox>
#include <QtEndian>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "AmateurRegion.h"
#include "Control/ButtonPanel/ButtonPanel.h"
#include "Control/device/ControlPayloads.h"
#include "Control/driver/Stream/ButtonsPacket.h"
#include "Control/driver/Stream/StreamPacketType.h"
#include "Control/driver/Stream/StreamZavrin2.h"
#include "Control/trx/TrxEnableControl.h"
#include "FunctionsZavrin2DX.h"
#include "PrivateConfig.h"

namespace
{
void check(bool cond)
{
    if (!cond)
        std::abort();
}

struct Rig {
    AmateurRegion plan;
    // Filled with the band plan before transmit permission reads it.
    std::unique_ptr<FunctionsZavrin2DX> functions = [this] {
        auto f = std::make_unique<FunctionsZavrin2DX>();
        f->fill(plan);
        return f;
    }();
    TrxEnableControl permission { functions.get() };
    ButtonPanel panel { nullptr };
};

// The panel's six inputs in the form's order: PTT, MH31, dash, dot, input 1, input 2.
unsigned shown(const ButtonPanel& p)
{
    unsigned bits = 0;
    int n = 0;
    for (const QCheckBox* b : { p.chbZavrin2PTT, p.chbTangentaPTT, p.chbZavrin2DASH, p.chbZavrin2DOT,
             p.chbZavrin2IN0, p.chbZavrin2IN1 })
        bits |= (b->isChecked() ? 1u : 0u) << n++;
    return bits;
}

void decode(Rig& rig, const QByteArray& packet)
{
    const unsigned before = shown(rig.panel);
    const std::optional<controlpayload::DeviceStatus> status = controlpayload::deviceStatus(packet);
    rig.panel.setButtons(packet);
    if (packet.size() < ButtonsPacket::kStatusOffset + 4) {
        check(!status);
        check(shown(rig.panel) == before);
        return;
    }
    check(status.has_value());
    const quint32 word = qFromLittleEndian<quint32>(
        reinterpret_cast<const uchar*>(packet.constData()) + ButtonsPacket::kStatusOffset);
    const auto bit = [word](int n) { return ((word >> n) & 1u) != 0; };
    check(status->ptt == bit(0) && status->dash == bit(1) && status->dot == bit(2) && status->mh31 == bit(3));
    check(
        status->cwKey == bit(7) && status->vox == bit(8) && status->in0 == bit(9) && status->in1 == bit(10));
    check(status->atu == bit(11));
    check(status->paCode >= 0 && status->paCode <= 255 && quint32(status->paCode) == word >> 24);
    const unsigned expected = unsigned(status->ptt) | unsigned(status->mh31) << 1
        | unsigned(status->dash) << 2 | unsigned(status->dot) << 3 | unsigned(status->in0) << 4
        | unsigned(status->in1) << 5;
    check(shown(rig.panel) == expected);
    rig.permission.setPaStatus(PaStatus(status->paCode));
    check(rig.permission.paAllowsTransmit() == (status->paCode < PaStatusFirstTrip));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        fuzzsupport::usePrivateConfigFolder("fuzz_button_status");
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }();
    static int argc = 1;
    static char name[] = "fuzz_button_status";
    static char* argv[] = { name, nullptr };
    static QApplication app(argc, argv);
    static Rig rig;
    (void)ready;
    if (size > size_t(StreamLayout::kDatagramBytes))
        return 0;

    // As the channel takes it: the datagram in a buffer of the largest size, the rest zero.
    char datagram[StreamLayout::kDatagramBytes] = {};
    if (size > 0)
        std::memcpy(datagram, data, size);
    quint16 type = 0;
    if (size >= 4)
        std::memcpy(&type, datagram + 2, 2);
    if (type == StreamPacketType::Buttons && StreamZavrin2::acceptable(datagram, int(size))) {
        check(size >= size_t(ButtonsPacket::kBytes));
        decode(rig, QByteArray(datagram, ButtonsPacket::kBytes));
    }
    // A copy of its own: a read past the end is a read past an allocation.
    decode(rig, QByteArray(reinterpret_cast<const char*>(data), int(size)));
    return 0;
}
