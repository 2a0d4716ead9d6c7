// Reads an IQ recording (the plain WAVE layout: 24-bit stereo, I then Q), runs the panorama
// job over it and paints its averaged line into a PNG, so a person can see the stations of
// the recorded band where they are expected.
//   panorama_png <recording.wav> <picture.png>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Dsp/PanSpectrum.h"
#include "IqRecording.h"
#include "cli/CommandLine.h"
#include "cli/RuntimeFolder.h"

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

// The picture's colours: light text and trace on a dark ground, grid lines in between.
const QColor kGround(16, 16, 32);
const QColor kGrid(52, 52, 84);
const QColor kFrame(150, 150, 180);
const QColor kText(225, 225, 235);
const QColor kTrace(255, 220, 60);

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

// Round tick spacing: the smallest of 1, 2, 2.5, 5 times a power of ten that gives at most
// maxTicks intervals over span.
double tickStep(double span, int maxTicks)
{
    double decade = std::pow(10.0, std::floor(std::log10(span / maxTicks)));
    for (;; decade *= 10.0)
        for (double m : { 1.0, 2.0, 2.5, 5.0 })
            if (span / (m * decade) <= maxTicks)
                return m * decade;
}

QString number(double v)
{
    // A typographic minus reads better than a hyphen beside the digits.
    const QString text = QString::number(std::abs(v), 'g', 6);
    return v < -1e-9 ? QStringLiteral("\u2212") + text : text;
}

struct Scene {
    QString title;
    QString subtitle;
    double rate = 0; // Hz
    std::vector<float> line; // dBFS, point k at offset (k - n/2) * rate / n
};

QImage paint(const Scene& s)
{
    const int width = 1200, height = 600, margin = 14, tick = 6, gap = 6;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kGround);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    QFont titleFont = font;
    titleFont.setPixelSize(17);
    titleFont.setBold(true);
    const QFontMetrics fm(font), tfm(titleFont);

    // Level axis: round to the tick step above the highest point, down to the noise floor.
    const float top = *std::max_element(s.line.begin(), s.line.end());
    std::vector<float> sorted = s.line;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 20), sorted.end());
    const float floor5 = sorted[sorted.size() / 20];
    double hi = std::ceil((top + 5.0) / 10.0) * 10.0;
    double lo = std::floor((floor5 - 10.0) / 10.0) * 10.0;
    lo = std::clamp(lo, hi - 160.0, hi - 60.0);
    const double dbStep = tickStep(hi - lo, 10);

    // Offset axis in kHz over the whole band.
    const double half = s.rate / 2000.0;
    const double kHzStep = tickStep(2.0 * half, 12);
    std::vector<double> xTicks, yTicks;
    for (double f = std::ceil(-half / kHzStep) * kHzStep; f <= half + 1e-9; f += kHzStep)
        xTicks.push_back(std::abs(f) < 1e-9 ? 0.0 : f);
    for (double v = lo; v <= hi + 1e-9; v += dbStep)
        yTicks.push_back(v);

    // Margins from the texts that go there, so that no label is cut at the edges.
    int yLabelWidth = 0;
    for (double v : yTicks)
        yLabelWidth = std::max(yLabelWidth, fm.horizontalAdvance(number(v)));
    int xLabelHalf = 0;
    for (double f : xTicks)
        xLabelHalf = std::max(xLabelHalf, fm.horizontalAdvance(number(f)) / 2 + 2);
    const QRect plot(QPoint(margin + fm.height() + gap + yLabelWidth + gap + tick,
                         margin + tfm.height() + fm.height() + 2 * gap + fm.height() / 2),
        QPoint(width - margin - std::max(xLabelHalf, gap),
            height - margin - fm.height() - gap - fm.height() - tick - gap));

    auto xOf = [&](double kHz) { return plot.left() + (kHz + half) / (2.0 * half) * plot.width(); };
    auto yOf = [&](double dB) { return plot.top() + (hi - dB) / (hi - lo) * plot.height(); };

    p.setFont(titleFont);
    p.setPen(kText);
    // A long file name gives way in its middle rather than run off the picture.
    p.drawText(QRect(margin, margin, width - 2 * margin, tfm.height()), Qt::AlignHCenter | Qt::AlignVCenter,
        tfm.elidedText(s.title, Qt::ElideMiddle, width - 2 * margin));
    p.setFont(font);
    p.drawText(QRect(margin, margin + tfm.height() + gap / 2, width - 2 * margin, fm.height()),
        Qt::AlignHCenter | Qt::AlignVCenter, s.subtitle);

    for (double f : xTicks) {
        const int x = int(std::lround(xOf(f)));
        p.setPen(kGrid);
        p.drawLine(x, plot.top(), x, plot.bottom());
        p.setPen(kFrame);
        p.drawLine(x, plot.bottom(), x, plot.bottom() + tick);
        p.setPen(kText);
        const QString label = number(f);
        const int w = fm.horizontalAdvance(label);
        p.drawText(QRect(x - w, plot.bottom() + tick + gap / 2, 2 * w, fm.height()),
            Qt::AlignHCenter | Qt::AlignTop, label);
    }
    for (double v : yTicks) {
        const int y = int(std::lround(yOf(v)));
        p.setPen(kGrid);
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(kFrame);
        p.drawLine(plot.left() - tick, y, plot.left(), y);
        p.setPen(kText);
        p.drawText(
            QRect(plot.left() - tick - gap - yLabelWidth, y - fm.height() / 2, yLabelWidth, fm.height()),
            Qt::AlignRight | Qt::AlignVCenter, number(v));
    }
    p.setPen(kFrame);
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot);

    p.setPen(kText);
    p.drawText(QRect(plot.left(), height - margin - fm.height(), plot.width(), fm.height()),
        Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("offset from centre (kHz)"));
    p.save();
    p.translate(margin, plot.center().y());
    p.rotate(-90);
    p.drawText(QRect(-plot.height() / 2, 0, plot.height(), fm.height()), Qt::AlignHCenter | Qt::AlignTop,
        QStringLiteral("level (dBFS)"));
    p.restore();

    // Each column shows the highest point it covers, so a narrow carrier is not lost.
    p.setClipRect(plot.adjusted(1, 1, -1, -1));
    p.setPen(QPen(kTrace, 1.2));
    const std::size_t n = s.line.size();
    QPolygonF trace;
    for (int x = 0; x < plot.width(); ++x) {
        const std::size_t a = n * std::size_t(x) / std::size_t(plot.width());
        const std::size_t b = std::max(a + 1, n * std::size_t(x + 1) / std::size_t(plot.width()));
        const float v = *std::max_element(s.line.begin() + long(a), s.line.begin() + long(std::min(b, n)));
        trace << QPointF(plot.left() + x + 0.5, yOf(std::clamp(double(v), lo, hi)));
    }
    p.drawPolyline(trace);
    p.end();
    return image;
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
    Scene scene;
    scene.rate = rate;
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
    if (!paint(scene).save(picture)) {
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
