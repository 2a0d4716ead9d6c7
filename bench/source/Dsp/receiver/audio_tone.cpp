// Measures the test tone in a 16-bit PCM WAVE file as rx_listen measures a receiver's audio:
// the first channel's level and the tone's SINAD over a stretch of it, so a person can judge
// what the host's sound card played while it played one station.
//   audio_tone <audio.wav> <tone Hz> [<from s> <to s>]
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
const char* const kUsage = "usage: audio_tone <audio.wav> <tone Hz> [<from s> <to s>]\n"
                           "  Prints the level of a 16-bit PCM WAVE file's first channel and the SINAD of\n"
                           "  its test tone, measured as rx_listen measures a receiver's audio, over the\n"
                           "  stretch from..to seconds into the file (its second half when not given).\n"
                           "  --help  this text\n";
const zvcli::Arg kAudio { "<audio.wav>", "a 16-bit PCM WAVE file" };
// The range in this text is repeated as the limits 1.0 and 24000.0 in main, so the two must change
// together. The same goes for the 0-86400 of the two times below and kLongestSeconds.
const zvcli::Arg kTone { "<tone Hz>", "a tone frequency in Hz (1-24000)" };
const zvcli::Arg kFrom { "<from s>", "a time in seconds into the file (0-86400)" };
const zvcli::Arg kTo { "<to s>", "a time in seconds into the file, after <from s> (0-86400)" };
constexpr double kLongestSeconds = 86400.0;

// There is no bounds check here: at + 4 must not pass the end of b. The bytes may sit at any
// alignment.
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
    // Zero means no fmt chunk has been taken yet. A data chunk met in that state is stepped over
    // like an unknown one, and the test also keeps the frame division below from dividing by zero.
    int channels = 0;
    // Chunks follow the 12-byte RIFF header, each with a 4-byte id and a 4-byte size before its
    // body. Fewer than 8 bytes left cannot hold another header, so the walk ends.
    for (int at = 12; at + 8 <= b.size();) {
        const QByteArray id = b.mid(at, 4);
        const int size = int(le32(b, at + 4));
        if (id == "fmt " && size >= 16) {
            // The body starts at at + 8 with the format tag. Only tag 1 passes, so a file with the
            // extensible tag is refused even if its samples are 16-bit PCM.
            if (le16(b, at + 8) != 1 || le16(b, at + 22) != 16) {
                why = path.toStdString() + " is not 16-bit PCM";
                return false;
            }
            channels = le16(b, at + 10);
            rate = double(le32(b, at + 12));
        } else if (id == "data" && channels > 0) {
            // The smaller of the declared size and the bytes present counts, so a cut-off file
            // still yields its whole frames. In stereo a frame is 4 bytes: 4000 declared but 1002
            // present gives 250 frames.
            const int frames = std::min(size, int(b.size()) - at - 8) / (2 * channels);
            out.resize(std::size_t(frames));
            // Stepping by whole frames picks out the first channel. The qint16 cast restores the
            // sign, so 0x8000 becomes -1.0 and 0x7FFF just under 1.
            for (int i = 0; i < frames; ++i)
                out[std::size_t(i)] = qint16(le16(b, at + 8 + 2 * channels * i)) / 32768.0;
            return true;
        }
        // RIFF pads an odd-sized chunk with one byte that its size leaves out: a size of 5 moves
        // on by 14.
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
    if (!cli.positionals(argc, argv, { kAudio, kTone, kFrom, kTo }, 2, args, help, problem))
        return cli.refuse(problem);
    if (help)
        return cli.help();
    double tone = 0;
    if (!zvcli::number(kTone, args[1].c_str(), 1.0, 24000.0, tone, problem))
        return cli.refuse(problem);
    // A stretch is given whole or not at all.
    if (args.size() == 3)
        return cli.refuse(zvcli::missing(kTo));
    // Negative means no stretch was given, which no accepted time can be, since both ranges start
    // at 0.
    double from = -1;
    double to = -1;
    if (args.size() == 4
        && (!zvcli::number(kFrom, args[2].c_str(), 0.0, kLongestSeconds, from, problem)
            || !zvcli::number(kTo, args[3].c_str(), 0.0, kLongestSeconds, to, problem)))
        return cli.refuse(problem);
    // Equal times are refused too, as they would leave nothing to measure.
    if (args.size() == 4 && to <= from)
        return cli.refuse(zvcli::notAllowed(kTo, args[3]));
    std::vector<double> audio;
    double rate = 0;
    if (!readPcm16(QString::fromLocal8Bit(args[0].c_str()), audio, rate, problem)) {
        cli.error(problem);
        return 1;
    }
    const double seconds = double(audio.size()) / rate;
    if (from < 0) {
        from = seconds / 2;
        to = seconds;
    }
    // The default stretch ends exactly at seconds and cannot get in here, so args[3] is read only
    // when it was given.
    if (to > seconds) {
        cli.error(args[0] + ": holds " + QString::number(seconds, 'f', 1).toStdString() + " s, less than the "
            + args[3] + " s to measure to");
        return 1;
    }
    // Times are cut down to whole sample indices and the end is exclusive: 1.5 to 2.5 s at 48000
    // Hz takes samples 72000 to 119999.
    const std::vector<double> stretch(audio.begin() + long(from * rate), audio.begin() + long(to * rate));
    const zvtest::ToneReading r = zvtest::measureTone(stretch, tone, rate, 0.0);
    if (!r.valid) {
        cli.error(args[0] + ": too little audio to measure");
        return 1;
    }
    std::printf("%s: %.1f-%.1f s of %.1f s at %.0f Hz, level %.1f dBFS, %.0f Hz tone SINAD %.1f dB (median of %d pieces of 1024 samples)\n",
        args[0].c_str(), from, to, seconds, rate, r.levelDbfs, tone, r.sinadDb, r.pieces);
    return 0;
}
