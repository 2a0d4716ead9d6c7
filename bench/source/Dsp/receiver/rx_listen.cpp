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

#include "Dsp/receiver/orvxReceiver.h"
#include "IqRecording.h"
#include "Zavrin2Tables.h"
#include "cli/CommandLine.h"
#include "support/ToneMeasure.h"

namespace
{
constexpr int kPacket = 200;
constexpr double kAudioRate = 39062.5;

const char* const kUsage
    = "usage: rx_listen <recording.wav> <audio.wav> <AM|USB|LSB> <offset Hz> <tone Hz>\n"
      "  Demodulates the station at the offset from the recording's centre through a receiver\n"
      "  channel, writes its audio to a 16-bit WAVE file and prints its level and the SINAD of\n"
      "  its test tone. The recording is 24-bit stereo IQ at a stream rate.\n"
      "  --help  this text\n";
const zvcli::Arg kRecording { "<recording.wav>", "an IQ recording file" };
const zvcli::Arg kAudio { "<audio.wav>", "an audio file name ending in .wav" };
const zvcli::Arg kMode { "<mode>", "one of AM, USB, LSB" };
const zvcli::Arg kTone { "<tone Hz>", "a tone frequency in Hz (1-19531, below half the audio rate)" };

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
    const zvcli::CommandLine cli("rx_listen", kUsage);
    std::vector<std::string> args;
    bool help = false;
    std::string problem;
    // The offset's range is the recording's band, known once it is read.
    const zvcli::Arg offsetArg { "<offset Hz>", "an offset in Hz within the recording's band" };
    if (!cli.positionals(argc, argv, { kRecording, kAudio, kMode, offsetArg, kTone }, 5, args, help, problem))
        return cli.refuse(problem);
    if (help)
        return cli.help();
    using M = DeviceFunctionsAbstract::Mode;
    const M modes[] = { M::AM, M::USB, M::LSB };
    std::size_t modeIndex = 0;
    double offset = 0;
    double tone = 0;
    if (!QString::fromLocal8Bit(args[1].c_str()).endsWith(QLatin1String(".wav"), Qt::CaseInsensitive))
        return cli.refuse(zvcli::notAllowed(kAudio, args[1]));
    if (!zvcli::oneOf(kMode, args[2].c_str(), { "AM", "USB", "LSB" }, modeIndex, problem)
        || !zvcli::number(offsetArg, args[3].c_str(), -1e9, 1e9, offset, problem)
        || !zvcli::number(kTone, args[4].c_str(), 1.0, 19531.0, tone, problem))
        return cli.refuse(problem);
    const std::string& modeName = args[2];
    const M mode = modes[modeIndex];

    std::vector<COMPLEX> iq;
    double rate = 0;
    QString error;
    if (!zvbench::readIqRecording(QString::fromLocal8Bit(args[0].c_str()), iq, rate, error)) {
        cli.error(error.toStdString());
        return 1;
    }
    // The receiver decimates by a whole factor to the audio rate: only the stream's rates.
    if (std::find(sampleRateList.begin(), sampleRateList.end(), rate) == sampleRateList.end()) {
        cli.error(args[0] + ": recorded at " + QString::number(rate, 'f', 1).toStdString()
            + " Hz, not at one of the stream's rates 39062.5, 78125, 156250, 312500 Hz");
        return 1;
    }
    if (std::abs(offset) >= rate / 2) {
        const std::string band = QString::number(rate / 2, 'f', 1).toStdString();
        return cli.refuse(zvcli::notAllowed({ offsetArg.name, "within the recording's band (-" + band + " to " + band + " Hz)" }, args[3]));
    }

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
        cli.error(args[0] + ": the recording gave too little audio (less than 0.2 s)");
        return 1;
    }
    if (!writeWave(args[1].c_str(), audio)) {
        cli.error("cannot write " + args[1]);
        return 1;
    }

    const zvtest::ToneReading reading = zvtest::measureTone(audio, tone, kAudioRate);
    const double sinad = reading.sinadDb;
    const double rmsDb = reading.levelDbfs;
    // A recording that clipped the band distorts every station in it before any receiver.
    const double clipped = zvbench::fullScaleShare(iq);
    std::string clipping;
    if (clipped > 0.0)
        clipping = "; " + QString::number(100.0 * clipped, 'f', 1).toStdString()
            + " % of the recording's IQ samples lie at full scale: the recording clipped, and the SINAD counts that";
    std::printf("%s at %+.0f Hz: %.1f s of audio at %.1f Hz, level %.1f dBFS, %.0f Hz tone SINAD %.1f dB (median of 26 ms pieces)%s -> %s\n",
        modeName.c_str(), offset, double(audio.size()) / kAudioRate, kAudioRate, rmsDb, tone, sinad, clipping.c_str(),
        args[1].c_str());
    return 0;
}
