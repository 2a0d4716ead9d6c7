// Reads an IQ recording (the plain WAVE layout: 24-bit stereo, I then Q), runs the panorama
// job over it and paints its averaged line into a PNG, so a person can see the stations of
// the recorded band where they are expected; with "demo", the stations of the demo's
// recording are marked at their dial frequencies.
//   panorama_png <recording.wav> <picture.png> [demo]
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Dsp/blocks/spectrum/PanSpectrum.h"
#include "IqRecording.h"
#include "cli/CommandLine.h"
#include "cli/RuntimeFolder.h"
#include "host/testhost/DemoBand.h"
#include "host/testhost/PanoramaPicture.h"

namespace
{
constexpr int kFftSize = 4096;
constexpr int kBlock = 200;
constexpr int kAveraged = 20;

const char* const kUsage
    = "usage: panorama_png <recording.wav> <picture.png> [demo]\n"
      "  Paints the averaged panorama of an IQ recording (24-bit stereo WAVE, I then Q)\n"
      "  into a PNG picture: level in dBFS over the offset from the tuned centre, and the\n"
      "  share of the samples at full scale where the recording clipped.\n"
      "  demo    the recording is the one scripts/demo makes of receiver 0: its dial\n"
      "          frequency and its stations are marked\n"
      "  --help  this text\n";
const zvcli::Arg kRecording { "<recording.wav>", "an IQ recording file" };
const zvcli::Arg kPicture { "<picture.png>", "a picture file name ending in .png" };
const zvcli::Arg kBand { "<band>", "demo (the only band known: that of scripts/demo's recording)" };
// Receiver 0 records, tuned by the road's setters.
constexpr int kDemoReceiver = 0;

// The averaged panorama line (dB, DC in the middle) of the samples through the plug-in's job;
// empty when they did not fill one window.
std::vector<float> panorama(const std::vector<COMPLEX>& iq)
{
    tp::ThreadPoolOptions options;
    options.threadCount = 1;
    tp::HostThreadPool pool(options);
    PanSpectrumZavrin2 job(0u, pool);
    job.init(kFftSize, Window::BlackmanNuttall);
    job.setSendSpectrum(true);
    job.setAverSpectrType(0);
    job.setAverSpectrNum(kAveraged);
    // The job hands out a line of its size whether or not a pass ran.
    int passes = 0;
    QObject::connect(&job, &PanSpectrumZavrin2::spectrum, [&passes] { ++passes; });
    for (std::size_t at = 0; at < iq.size(); at += kBlock) {
        job.addBuffer(iq.data() + at, int(std::min<std::size_t>(kBlock, iq.size() - at)));
        if ((at / kBlock) % (kFftSize / kBlock) == 0)
            job.process();
    }
    job.addBuffer(nullptr, 0);
    job.process();
    std::vector<float> line, waterfall;
    if (passes > 0)
        job.getSpectrum(line, waterfall);
    return line;
}

// What a full-scale tone on a bin reads through the same job: the line's 0 dBFS.
float fullScale()
{
    std::vector<COMPLEX> tone(std::size_t(kFftSize) * 4);
    const double step = 2.0 * M_PI * 64.0 / kFftSize;
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = COMPLEX { std::cos(step * double(i)), std::sin(step * double(i)) };
    const std::vector<float> line = panorama(tone);
    return line.empty() ? 0.0f : *std::max_element(line.begin(), line.end());
}

} // namespace

int main(int argc, char** argv)
{
    // Judged before the application, which makes a runtime folder (cli/RuntimeFolder.h).
    const zvcli::CommandLine cli("panorama_png", kUsage);
    std::vector<std::string> args;
    bool help = false;
    std::string problem;
    if (!cli.positionals(argc, argv, { kRecording, kPicture, kBand }, 2, args, help, problem))
        return cli.refuse(problem);
    if (help)
        return cli.help();
    const QString recording = QString::fromLocal8Bit(args[0].c_str());
    const QString picture = QString::fromLocal8Bit(args[1].c_str());
    if (!picture.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return cli.refuse(zvcli::notAllowed(kPicture, args[1]));
    const bool demo = args.size() > 2;
    if (demo && args[2] != "demo")
        return cli.refuse(zvcli::notAllowed(kBand, args[2]));

    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    zvcli::provideRuntimeFolder();
    QGuiApplication app(argc, argv);

    std::vector<COMPLEX> iq;
    double rate = 0;
    QString error;
    if (!zvbench::readIqRecording(recording, iq, rate, error)) {
        cli.error(error.toStdString());
        return 1;
    }
    zvroad::PanoramaPicture scene;
    scene.spanHz = rate;
    scene.line = panorama(iq);
    if (scene.line.empty()) {
        cli.error(args[0] + ": the recording holds " + std::to_string(iq.size())
            + " samples, too few for one spectrum window (more than " + std::to_string(kFftSize) + ")");
        return 1;
    }
    const float zero = fullScale();
    for (float& v : scene.line)
        v -= zero;
    const QString rateText = QString::number(rate, 'f', rate == std::floor(rate) ? 0 : 1);
    const double dialHz = zvroad::roadFrequencyHz(kDemoReceiver);
    scene.title = demo ? QStringLiteral("%1 \u2014 receiver %2 at %3 MHz, %4 Hz sample rate")
                             .arg(QFileInfo(recording).fileName())
                             .arg(kDemoReceiver)
                             .arg(dialHz / 1e6, 0, 'f', 3)
                             .arg(rateText)
                       : QStringLiteral("%1 \u2014 %2 Hz sample rate, centre at offset 0 kHz")
                             .arg(QFileInfo(recording).fileName(), rateText);
    scene.subtitle
        = QStringLiteral("panorama of %1 s: %2-point FFT, Blackman-Nuttall window, %3 lines averaged")
              .arg(double(iq.size()) / rate, 0, 'f', 1)
              .arg(kFftSize)
              .arg(kAveraged);
    const double clipped = zvbench::fullScaleShare(iq);
    if (clipped > 0.0)
        scene.note = QStringLiteral("%1 % of the samples sit at full scale: the recording clipped, which spreads "
                                    "its strong stations over the whole band")
                         .arg(100.0 * clipped, 0, 'f', 1);
    if (demo)
        scene.marks = zvroad::demoMarks(kDemoReceiver, dialHz, rate);
    if (!zvroad::paintPanorama(scene).save(picture)) {
        cli.error("cannot write " + args[1]);
        return 1;
    }
    const auto peak = std::max_element(scene.line.begin(), scene.line.end());
    const double peakKHz = double(peak - scene.line.begin() - long(scene.line.size() / 2)) * rate
        / double(scene.line.size()) / 1000.0;
    std::printf("panorama: %zu points at %.1f Hz from %zu samples, peak %.1f dBFS at %+.2f kHz, %.1f %% of the "
                "samples at full scale",
        scene.line.size(), rate, iq.size(), double(*peak), peakKHz, 100.0 * clipped);
    if (demo)
        std::printf(", centre %.3f MHz, %zu marks", dialHz / 1e6, scene.marks.size());
    std::printf(" -> %s\n", args[1].c_str());
    return 0;
}
