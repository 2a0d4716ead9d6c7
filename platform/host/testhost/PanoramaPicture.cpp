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

// The picture's frame: sizes, fonts, the two axes and the plot's place, from the texts that
// go into the margins, so that no label is cut at the edges.
struct Frame
{
    static constexpr int width = 1200, height = 600, margin = 14, tick = 6, gap = 6;
    QFont font, titleFont;
    double hi = 0.0, lo = 0.0; // the level axis, dB
    double half = 0.0;         // half the span, kHz
    std::vector<double> xTicks, yTicks;
    int yLabelWidth = 0;
    QRect plot;

    // headroomDb: room above the highest point, on top of the usual, for the stations' labels.
    Frame(const PanoramaPicture& s, double headroomDb)
        : font(QStringLiteral("DejaVu Sans"))
    {
        font.setPixelSize(14);
        titleFont = font;
        titleFont.setPixelSize(17);
        titleFont.setBold(true);
        const QFontMetrics fm(font), tfm(titleFont);

        // Level axis: round to the tick step above the highest point, down to the noise floor.
        const float top = *std::max_element(s.line.begin(), s.line.end());
        std::vector<float> sorted = s.line;
        std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 20), sorted.end());
        const float floor5 = sorted[sorted.size() / 20];
        hi = std::ceil((top + 5.0 + headroomDb) / 10.0) * 10.0;
        lo = std::floor((floor5 - 10.0) / 10.0) * 10.0;
        lo = std::clamp(lo, hi - 160.0, hi - 60.0);
        const double dbStep = tickStep(hi - lo, 10);

        // Offset axis in kHz over the whole band.
        half = s.spanHz / 2000.0;
        const double kHzStep = tickStep(2.0 * half, 12);
        for (double f = std::ceil(-half / kHzStep) * kHzStep; f <= half + 1e-9; f += kHzStep)
            xTicks.push_back(std::abs(f) < 1e-9 ? 0.0 : f);
        for (double v = lo; v <= hi + 1e-9; v += dbStep)
            yTicks.push_back(v);

        for (double v : yTicks)
            yLabelWidth = std::max(yLabelWidth, fm.horizontalAdvance(number(v)));
        int xLabelHalf = 0;
        for (double f : xTicks)
            xLabelHalf = std::max(xLabelHalf, fm.horizontalAdvance(number(f)) / 2 + 2);
        const int noteHeight = s.note.isEmpty() ? 0 : fm.height() + gap / 2;
        plot = QRect(QPoint(margin + fm.height() + gap + yLabelWidth + gap + tick,
                         margin + tfm.height() + fm.height() + noteHeight + 2 * gap + fm.height() / 2),
            QPoint(width - margin - std::max(xLabelHalf, gap),
                height - margin - fm.height() - gap - fm.height() - tick - gap));
    }

    double xOf(double kHz) const { return plot.left() + (kHz + half) / (2.0 * half) * plot.width(); }
    double yOf(double dB) const { return plot.top() + (hi - dB) / (hi - lo) * plot.height(); }
    // The column of a mark, or -1 outside the line.
    int markX(const PanoramaMark& m) const
    {
        const double kHz = m.offsetHz / 1000.0;
        return kHz < -half || kHz > half ? -1 : int(std::lround(xOf(kHz)));
    }
};

std::vector<QRect> labelBoxes(const PanoramaPicture& s, const Frame& f)
{
    const QFontMetrics fm(f.font);
    std::vector<QRect> boxes(s.marks.size());
    // Left to right, each label in the first row where it keeps a gap to every label there.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < s.marks.size(); ++i)
        if (f.markX(s.marks[i]) >= 0)
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
        [&](std::size_t a, std::size_t b) { return s.marks[a].offsetHz < s.marks[b].offsetHz; });
    std::vector<int> rowEnds; // the right edge of the last label in each row
    for (std::size_t i : order) {
        const int w = fm.horizontalAdvance(s.marks[i].label) + 2 * Frame::gap;
        const int left = std::clamp(f.markX(s.marks[i]) - w / 2, f.plot.left() + 1, f.plot.right() - w);
        std::size_t row = 0;
        while (row < rowEnds.size() && left < rowEnds[row] + Frame::gap)
            ++row;
        if (row == rowEnds.size())
            rowEnds.push_back(0);
        rowEnds[row] = left + w;
        boxes[i] = QRect(left, f.plot.top() + Frame::gap + int(row) * (fm.height() + Frame::gap), w, fm.height());
    }
    return boxes;
}

// The frame whose level axis leaves the labels' rows above the highest point of the line, so
// that no label hides a station's peak.
Frame frameFor(const PanoramaPicture& s)
{
    const float top = *std::max_element(s.line.begin(), s.line.end());
    constexpr double kStepDb = 10.0;
    constexpr int kMostSteps = 10;
    for (int step = 0;; ++step) {
        Frame f(s, step * kStepDb);
        int lowest = f.plot.top();
        for (const QRect& box : labelBoxes(s, f))
            if (!box.isEmpty())
                lowest = std::max(lowest, box.bottom());
        if (f.yOf(top) > lowest || step == kMostSteps)
            return f;
    }
}

} // namespace

int panoramaPoint(double offsetHz, double spanHz, std::size_t n)
{
    if (n == 0 || !(spanHz > 0.0))
        return -1;
    const long k = std::lround(offsetHz / spanHz * double(n) + double(n / 2));
    return k < 0 || k >= long(n) ? -1 : int(k);
}

std::vector<QRect> panoramaLabelBoxes(const PanoramaPicture& s)
{
    if (s.line.empty() || !(s.spanHz > 0.0))
        return std::vector<QRect>(s.marks.size());
    return labelBoxes(s, frameFor(s));
}

QImage paintPanorama(const PanoramaPicture& s)
{
    if (s.line.empty() || !(s.spanHz > 0.0))
        return {};
    const Frame f = frameFor(s);
    const int width = Frame::width, height = Frame::height, margin = Frame::margin, tick = Frame::tick,
              gap = Frame::gap;
    const QRect& plot = f.plot;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kGround);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm(f.font), tfm(f.titleFont);

    p.setFont(f.titleFont);
    p.setPen(kText);
    // A long file name gives way in its middle rather than run off the picture.
    p.drawText(QRect(margin, margin, width - 2 * margin, tfm.height()), Qt::AlignHCenter | Qt::AlignVCenter,
        tfm.elidedText(s.title, Qt::ElideMiddle, width - 2 * margin));
    p.setFont(f.font);
    p.drawText(QRect(margin, margin + tfm.height() + gap / 2, width - 2 * margin, fm.height()),
        Qt::AlignHCenter | Qt::AlignVCenter, s.subtitle);
    if (!s.note.isEmpty()) {
        p.setPen(kMark);
        p.drawText(QRect(margin, margin + tfm.height() + fm.height() + gap, width - 2 * margin, fm.height()),
            Qt::AlignHCenter | Qt::AlignVCenter, s.note);
        p.setPen(kText);
    }

    for (double kHz : f.xTicks) {
        const int x = int(std::lround(f.xOf(kHz)));
        p.setPen(kGrid);
        p.drawLine(x, plot.top(), x, plot.bottom());
        p.setPen(kFrame);
        p.drawLine(x, plot.bottom(), x, plot.bottom() + tick);
        p.setPen(kText);
        const QString label = number(kHz);
        const int w = fm.horizontalAdvance(label);
        p.drawText(QRect(x - w, plot.bottom() + tick + gap / 2, 2 * w, fm.height()),
            Qt::AlignHCenter | Qt::AlignTop, label);
    }
    for (double v : f.yTicks) {
        const int y = int(std::lround(f.yOf(v)));
        p.setPen(kGrid);
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(kFrame);
        p.drawLine(plot.left() - tick, y, plot.left(), y);
        p.setPen(kText);
        p.drawText(
            QRect(plot.left() - tick - gap - f.yLabelWidth, y - fm.height() / 2, f.yLabelWidth, fm.height()),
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
        trace << QPointF(plot.left() + x + 0.5, f.yOf(std::clamp(double(v), f.lo, f.hi)));
    }
    p.drawPolyline(trace);

    // The stations: a dashed line at each, its name and dial frequency at the top.
    const std::vector<QRect> boxes = labelBoxes(s, f);
    for (std::size_t i = 0; i < s.marks.size(); ++i) {
        const int x = f.markX(s.marks[i]);
        if (x < 0)
            continue;
        p.setPen(QPen(kMark, 1.0, Qt::DashLine));
        p.drawLine(x, boxes[i].bottom(), x, plot.bottom());
    }
    for (std::size_t i = 0; i < s.marks.size(); ++i) {
        if (boxes[i].isEmpty())
            continue;
        p.fillRect(boxes[i], kGround);
        p.setPen(kMark);
        p.drawText(boxes[i], Qt::AlignCenter, s.marks[i].label);
    }
    p.end();
    return image;
}

} // namespace zvroad
