// Reads an IQ recording (the plain WAVE layout: 24-bit stereo, I then Q), runs the panorama
// job over it and paints its averaged line into a PNG, so a person can see the stations of
// the recorded band where they are expected.
//   panorama_png <recording.wav> <picture.png>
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
#include "host/testhost/PanoramaPicture.h"

namespace
{
constexpr int kFftSize = 4096;
constexpr int kBlock = 200;
constexpr int kAveraged = 20;

const char* const kUsage
    = "usage: panorama_png <recording.wav> <picture.png>\n"
      "  Paints the averaged panorama of an IQ recording (24-bit stereo WAVE, I then Q)\n"
      "  into a PNG picture: level in dBFS over the offset from the tuned centre.\n"
      "  --help  this text\n";
const zvcli::Arg kRecording { "<recording.wav>", "an IQ recording file" };
const zvcli::Arg kPicture { "<picture.png>", "a picture file name ending in .png" };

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
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    zvcli::provideRuntimeFolder();
    QGuiApplication app(argc, argv);
    const zvcli::CommandLine cli("panorama_png", kUsage);
    std::vector<std::string> args;
    bool help = false;
    std::string problem;
    if (!cli.positionals(argc, argv, { kRecording, kPicture }, 2, args, help, problem))
        return cli.refuse(problem);
    if (help)
        return cli.help();
    const QString recording = QString::fromLocal8Bit(args[0].c_str());
    const QString picture = QString::fromLocal8Bit(args[1].c_str());
    if (!picture.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return cli.refuse(zvcli::notAllowed(kPicture, args[1]));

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
    scene.title = QStringLiteral("%1 \u2014 %2 Hz sample rate, centre at offset 0 kHz")
                      .arg(QFileInfo(recording).fileName(),
                          QString::number(rate, 'f', rate == std::floor(rate) ? 0 : 1));
    scene.subtitle
        = QStringLiteral("panorama of %1 s: %2-point FFT, Blackman-Nuttall window, %3 lines averaged")
              .arg(double(iq.size()) / rate, 0, 'f', 1)
              .arg(kFftSize)
              .arg(kAveraged);
    if (!zvroad::paintPanorama(scene).save(picture)) {
        cli.error("cannot write " + args[1]);
        return 1;
    }
    const auto peak = std::max_element(scene.line.begin(), scene.line.end());
    const double peakKHz = double(peak - scene.line.begin() - long(scene.line.size() / 2)) * rate
        / double(scene.line.size()) / 1000.0;
    std::printf("panorama: %zu points at %.1f Hz from %zu samples, peak %.1f dBFS at %+.2f kHz -> %s\n",
        scene.line.size(), rate, iq.size(), double(*peak), peakKHz, args[1].c_str());
    return 0;
}
