// Stream datagrams from the network, of all five kinds, through the channel's socket-side
// handling and the handlers its workers run. The input is a sequence of records: a kind
// byte, a 2-byte length, then the datagram; the kind byte picks its packet type.
#include <QCoreApplication>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Control/driver/Stream/StreamDspAbstract.h"
#include "Control/driver/Stream/StreamPacketType.h"
#include "Control/driver/Stream/StreamZavrin2.h"

namespace {
void check(bool cond)
{
    if (!cond)
        std::abort();
}

// Checks what the channel hands to the hub: decoded and scaled samples stay finite and
// within full scale times the receive scale.
class CheckingHub : public StreamDspAbstract
{
public:
    bool processRx(QVector<Tamrel::complex<double>>* blocks, QVector<Tamrel::complex<double>>& audio, unsigned int,
        unsigned int count) override
    {
        check(count == 1 || count == 2);
        for (unsigned r = 0; r < count; ++r) {
            check(blocks[r].size() == 200);
            for (const auto& v : blocks[r])
                check(std::isfinite(v.re) && std::abs(v.re) <= 1.000001 && std::abs(v.im) <= 1.000001);
        }
        for (int i = 0; i < audio.size(); ++i)
            audio[i] = {blocks[0][i].re * 4.0, -blocks[0][i].im * 4.0}; // beyond full scale: clipped
        return true;
    }
    bool processTx(std::vector<Tamrel::complex<double>>& in, std::vector<Tamrel::complex<double>>& out) override
    {
        check(in.size() == 200 && out.size() == 200);
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = {in[i].re * 1e6, in[i].im};
        return true;
    }
    void processBs(QVector<Tamrel::complex<double>>& frame) override
    {
        check(frame.size() > 0 && frame.size() <= 4096 && frame.size() % 256 == 0);
    }
    void setAlcValue(float value) override { check(value >= -100.01f && value <= 100.01f); }
};

class FuzzStream : public StreamZavrin2
{
public:
    using StreamZavrin2::StreamZavrin2;
    using StreamZavrin2::dispatch;
};

const quint16 kTypes[] = {StreamPacketType::ReceiverIQ, StreamPacketType::TransmitRequest, StreamPacketType::BandScope,
    StreamPacketType::Sensors, StreamPacketType::Buttons};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_stream_datagram";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // One channel for the whole run (its sample pool is megabytes), brought back to the
    // state of a fresh one before every input, as a restart of the stream does.
    static CheckingHub hub;
    static FuzzStream stream(&hub);
    stream.setTrxMode(false);
    stream.clear();
    stream.resetRxCnt();
    stream.resetTxCnt();

    size_t at = 0;
    char datagram[1300];
    while (at + 3 <= size) {
        const uint8_t kind = data[at];
        const size_t length = std::min<size_t>({size_t(data[at + 1] | (data[at + 2] << 8)), size - at - 3, sizeof datagram});
        std::memcpy(datagram, data + at + 3, length);
        at += 3 + length;
        if (length >= 4 && kind < 5 * 50) {
            const quint16 type = kTypes[kind % 5];
            std::memcpy(datagram + 2, &type, 2);
        }
        if (kind & 0x80)
            stream.setTrxMode((kind & 0x40) != 0);
        stream.dispatch(datagram, int(length));
        if (!StreamZavrin2::acceptable(datagram, int(length)))
            continue;
        // What a worker gets: the datagram in a zero-padded pool buffer.
        _STRHDR packet{};
        std::memcpy(&packet, datagram, length);
        switch (packet.type) {
        case StreamPacketType::ReceiverIQ:
            stream.receiverProcess(&packet);
            break;
        case StreamPacketType::BandScope:
            stream.bandScopeProcess(&packet);
            break;
        case StreamPacketType::Sensors:
            stream.sensorsProcess(&packet);
            break;
        case StreamPacketType::Buttons:
            stream.buttonsProcess(&packet);
            break;
        default:
            break;
        }
    }
    check(stream.audioBytes() <= StreamZavrin2::kAudioRingBytes);
    QCoreApplication::processEvents();
    return 0;
}
