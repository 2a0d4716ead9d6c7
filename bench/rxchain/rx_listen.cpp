// Listens to one station of an IQ recording through a receiver channel: demodulates it as
// the receiver thread would, writes channel A's left audio to a 16-bit WAVE file at the DSP
// rate and reports the level and SINAD of the station's test tone, so a person can hear and
// measure the receive chain on the band the simulated transceiver sent.
//   rx_listen <recording.wav> <audio.wav> <mode: AM|USB|LSB> <offset Hz> <tone Hz>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Dsp/orvxReceiver.h"
#include "IqRecording.h"
#include "support/RxScene.h"

namespace
{
constexpr int kPacket = 200;
constexpr double kAudioRate = 39062.5;

bool writeWave(const char* path, const std::vector<double>& audio)
{
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const quint32 rate = quint32(kAudioRate);
    const quint32 dataBytes = quint32(audio.size() * 2);
    auto u32 = [&](quint32 v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](quint16 v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF");
    u32(36 + dataBytes);
    f.write("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    f.write("data");
    u32(dataBytes);
    std::vector<qint16> pcm(audio.size());
    std::transform(audio.begin(), audio.end(), pcm.begin(),
        [](double v) { return qint16(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0)); });
    return f.write(reinterpret_cast<const char*>(pcm.data()), qint64(dataBytes)) == qint64(dataBytes);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: rx_listen <recording.wav> <audio.wav> <AM|USB|LSB> <offset Hz> <tone Hz>\n");
        return 2;
    }
    const std::string modeName = argv[3];
    const double offset = std::atof(argv[4]);
    const double tone = std::atof(argv[5]);
    using M = DeviceFunctionsAbstract::Mode;
    M mode;
    if (modeName == "AM")
        mode = M::AM;
    else if (modeName == "USB")
        mode = M::USB;
    else if (modeName == "LSB")
        mode = M::LSB;
    else {
        std::fprintf(stderr, "rx_listen: mode %s is not one of AM, USB, LSB\n", modeName.c_str());
        return 2;
    }

    std::vector<COMPLEX> iq;
    double rate = 0;
    if (!zvbench::readIqRecording(QString::fromLocal8Bit(argv[1]), iq, rate))
        return 1;

    // Stopped, so each pass runs here as soon as a packet completes it.
    orvxReceiverZavrin2 receiver(0);
    receiver.setSampleRate(rate);
    receiver.setMode(mode);
    receiver.setDownConvert(0, offset);
    std::vector<COMPLEX> packet(kPacket), out(kPacket);
    std::vector<double> audio;
    audio.reserve(iq.size());
    for (std::size_t at = 0; at + kPacket <= iq.size(); at += kPacket) {
        std::copy(iq.begin() + long(at), iq.begin() + long(at + kPacket), packet.begin());
        if (receiver.processInline(packet.data(), out.data(), kPacket))
            for (const COMPLEX& s : out)
                audio.push_back(s.re);
    }
    if (audio.size() < 2 * std::size_t(kAudioRate / 10)) {
        std::fprintf(stderr, "rx_listen: the recording gave too little audio\n");
        return 1;
    }
    if (!writeWave(argv[2], audio)) {
        std::fprintf(stderr, "rx_listen: cannot write %s\n", argv[2]);
        return 1;
    }

    // The second half, where the AGC has settled, in pieces of 26 ms: a packet that the link
    // lost (the demo's link drops a few per cent) breaks the tone's phase, which would spoil
    // one fit over the whole stretch; the median piece shows the chain itself.
    const std::size_t half = audio.size() / 2;
    const std::size_t piece = 1024;
    std::vector<zvtest::Cplx> window(piece);
    std::vector<double> sinads;
    double power = 0;
    for (std::size_t at = half; at + piece <= audio.size(); at += piece) {
        for (std::size_t k = 0; k < piece; ++k) {
            window[k] = { audio[at + k], 0.0 };
            power += audio[at + k] * audio[at + k];
        }
        sinads.push_back(zvtest::toneSinadDb(window.data(), int(piece), tone, kAudioRate));
    }
    std::nth_element(sinads.begin(), sinads.begin() + long(sinads.size() / 2), sinads.end());
    const double sinad = sinads[sinads.size() / 2];
    const double rmsDb = 10 * std::log10(power / double(sinads.size() * piece) + 1e-30);
    std::printf("%s at %+.0f Hz: %.1f s of audio at %.1f Hz, level %.1f dBFS, %.0f Hz tone SINAD %.1f dB (median of 26 ms pieces) -> %s\n",
        modeName.c_str(), offset, double(audio.size()) / kAudioRate, kAudioRate, rmsDb, tone, sinad, argv[2]);
    return 0;
}
