// Measures the test tone in a 16-bit PCM WAVE file as rx_listen measures a receiver's audio:
// the first channel's level and the tone's SINAD, so a person can judge what the host's sound
// card played.
//   audio_tone <audio.wav> <tone Hz>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/ToneMeasure.h"
#include "cli/CommandLine.h"

namespace
{
const char* const kUsage = "usage: audio_tone <audio.wav> <tone Hz>\n"
                           "  Prints the level of a 16-bit PCM WAVE file's first channel and the SINAD of\n"
                           "  its test tone, measured as rx_listen measures a receiver's audio.\n"
                           "  --help  this text\n";
const zvcli::Arg kAudio { "<audio.wav>", "a 16-bit PCM WAVE file" };
const zvcli::Arg kTone { "<tone Hz>", "a tone frequency in Hz (1-24000)" };

quint32 le32(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(b.constData()) + at);
}
quint16 le16(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(b.constData()) + at);
}

// The first channel as -1..1 and the file's rate; false with the reason for anything else.
bool readPcm16(const QString& path, std::vector<double>& out, double& rate, std::string& why)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        why = "cannot read " + path.toStdString();
        return false;
    }
    const QByteArray b = f.readAll();
    if (b.size() < 12 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE") {
        why = path.toStdString() + " is no WAVE file";
        return false;
    }
    int channels = 0;
    for (int at = 12; at + 8 <= b.size();) {
        const QByteArray id = b.mid(at, 4);
        const int size = int(le32(b, at + 4));
        if (id == "fmt " && size >= 16) {
            if (le16(b, at + 8) != 1 || le16(b, at + 22) != 16) {
                why = path.toStdString() + " is not 16-bit PCM";
                return false;
            }
            channels = le16(b, at + 10);
            rate = double(le32(b, at + 12));
        } else if (id == "data" && channels > 0) {
            const int frames = std::min(size, int(b.size()) - at - 8) / (2 * channels);
            out.resize(std::size_t(frames));
            for (int i = 0; i < frames; ++i)
                out[std::size_t(i)] = qint16(le16(b, at + 8 + 2 * channels * i)) / 32768.0;
            return true;
        }
        at += 8 + size + (size & 1);
    }
    why = path.toStdString() + " holds no audio";
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    const zvcli::CommandLine cli("audio_tone", kUsage);
    std::vector<std::string> args;
    bool help = false;
    std::string problem;
    if (!cli.positionals(argc, argv, { kAudio, kTone }, 2, args, help, problem))
        return cli.refuse(problem);
    if (help)
        return cli.help();
    double tone = 0;
    if (!zvcli::number(kTone, args[1].c_str(), 1.0, 24000.0, tone, problem))
        return cli.refuse(problem);
    std::vector<double> audio;
    double rate = 0;
    if (!readPcm16(QString::fromLocal8Bit(args[0].c_str()), audio, rate, problem)) {
        cli.error(problem);
        return 1;
    }
    const zvtest::ToneReading r = zvtest::measureTone(audio, tone, rate);
    if (!r.valid) {
        cli.error(args[0] + ": too little audio to measure");
        return 1;
    }
    std::printf("%s: %.1f s at %.0f Hz, level %.1f dBFS, %.0f Hz tone SINAD %.1f dB (median of pieces of 1024 samples)\n",
        args[0].c_str(), double(audio.size()) / rate, rate, r.levelDbfs, tone, r.sinadDb);
    return 0;
}
