#include "host/testhost/PanoramaPicture.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace zvroad {

namespace
{
// The picture's colours: light text and trace on a dark ground, grid lines in between.
const QColor kGround(16, 16, 32);
const QColor kGrid(52, 52, 84);
const QColor kFrame(150, 150, 180);
const QColor kText(225, 225, 235);
const QColor kTrace(255, 220, 60);
const QColor kMark(110, 220, 255);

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

} // namespace

int panoramaPoint(double offsetHz, double spanHz, std::size_t n)
{
    if (n == 0 || !(spanHz > 0.0))
        return -1;
    const long k = std::lround(offsetHz / spanHz * double(n) + double(n / 2));
    return k < 0 || k >= long(n) ? -1 : int(k);
}

QImage paintPanorama(const PanoramaPicture& s)
{
    if (s.line.empty() || !(s.spanHz > 0.0))
        return {};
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
    const double half = s.spanHz / 2000.0;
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
        s.levelAxis);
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

    // The stations: a dashed line at each, its name in rows at the top so neighbours keep
    // their labels apart.
    constexpr int kLabelRows = 3;
    for (std::size_t i = 0; i < s.marks.size(); ++i) {
        const double kHz = s.marks[i].offsetHz / 1000.0;
        if (kHz < -half || kHz > half)
            continue;
        const int x = int(std::lround(xOf(kHz)));
        p.setPen(QPen(kMark, 1.0, Qt::DashLine));
        p.drawLine(x, plot.top(), x, plot.bottom());
        const QString& label = s.marks[i].label;
        const int w = fm.horizontalAdvance(label) + 2 * gap;
        const int y = plot.top() + gap + int(i % kLabelRows) * (fm.height() + gap);
        const int left = std::clamp(x - w / 2, plot.left() + 1, plot.right() - w);
        p.fillRect(QRect(left, y, w, fm.height()), kGround);
        p.setPen(kMark);
        p.drawText(QRect(left, y, w, fm.height()), Qt::AlignCenter, label);
    }
    p.end();
    return image;
}

} // namespace zvroad
