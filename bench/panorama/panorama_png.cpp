// Reads an IQ recording (the plain WAVE layout: 24-bit stereo, I then Q), runs the panorama
// job over it and paints its averaged line into a PNG, so a person can see the stations of
// the recorded band where they are expected.
//   panorama_png <recording.wav> <picture.png>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Dsp/PanSpectrum.h"
#include "IqRecording.h"

namespace {
constexpr int kFftSize = 4096;
constexpr int kBlock = 200;
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: panorama_png <recording.wav> <picture.png>\n");
        return 2;
    }
    std::vector<COMPLEX> iq;
    double rate = 0;
    if (!zvbench::readIqRecording(QString::fromLocal8Bit(argv[1]), iq, rate))
        return 1;

    tp::ThreadPoolOptions options;
    options.threadCount = 1;
    tp::HostThreadPool pool(options);
    PanSpectrumZavrin2 job(0u, pool);
    job.init(kFftSize, Window::BlackmanNuttall);
    job.setSendSpectrum(true);
    job.setAverSpectrType(0);
    job.setAverSpectrNum(20);
    for (std::size_t at = 0; at + kBlock <= iq.size(); at += kBlock) {
        job.addBuffer(iq.data() + at, kBlock);
        if ((at / kBlock) % (kFftSize / kBlock) == 0)
            job.process();
    }
    job.process();
    std::vector<float> line, waterfall;
    job.getSpectrum(line, waterfall);
    if (line.empty()) {
        std::fprintf(stderr, "panorama_png: the recording is shorter than one spectrum window\n");
        return 1;
    }

    const int width = 1024, height = 360, top = 20, bottom = 40, left = 50;
    const int plotW = width - left - 10, plotH = height - top - bottom;
    const float hi = *std::max_element(line.begin(), line.end()) + 5.0f;
    const float lo = hi - 100.0f;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(16, 16, 32));
    QPainter p(&image);
    p.setPen(QColor(60, 60, 90));
    for (int db = 0; db <= 100; db += 20) {
        const int y = top + int(plotH * db / 100.0);
        p.drawLine(left, y, left + plotW, y);
        p.drawText(2, y + 4, QString::number(int(hi - db)));
    }
    const double span = rate / 1000.0;
    for (int i = 0; i <= 8; ++i) {
        const int x = left + plotW * i / 8;
        p.drawLine(x, top, x, top + plotH);
        p.drawText(x - 20, height - 20, QString::number(-span / 2 + span * i / 8.0, 'f', 1));
    }
    p.drawText(left + plotW / 2 - 40, height - 4, QStringLiteral("offset (kHz), dB"));
    p.setPen(QColor(255, 220, 60));
    QPointF last;
    for (int x = 0; x < plotW; ++x) {
        const std::size_t a = line.size() * x / plotW, b = std::max(a + 1, line.size() * (x + 1) / plotW);
        const float v = *std::max_element(line.begin() + a, line.begin() + std::min(b, line.size()));
        const double y = top + plotH * std::clamp((hi - v) / (hi - lo), 0.0f, 1.0f);
        const QPointF pt(left + x, y);
        if (x > 0)
            p.drawLine(last, pt);
        last = pt;
    }
    p.end();
    if (!image.save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "panorama_png: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("panorama: %zu points at %.1f Hz from %zu samples -> %s\n", line.size(), rate, iq.size(), argv[2]);
    return 0;
}
