// The panorama picture marks each station where the painted line shows it, at the
// layout the device gives its lines: point k at (k - n/2) * span / n from the centre, and
// its labels stay clear of each other; a station of the demo's band that sends past an edge
// of the span is marked again where that comes back in at the other edge.
#include <QGuiApplication>
#include <QImage>
#include <QtTest>

#include <cmath>
#include <vector>

#include "host/testhost/DemoBand.h"
#include "host/testhost/PanoramaPicture.h"

namespace
{
constexpr float kFloorDb = -110.0f;

// The point the layout puts offsetHz on, from the layout's own statement.
long pointOf(double offsetHz, double spanHz, std::size_t n)
{
    return std::lround(double(n) / 2.0 + offsetHz * double(n) / spanHz);
}

// The column of a that differs from b in the most rows.
int columnMostChanged(const QImage& a, const QImage& b)
{
    int best = -1;
    int bestRows = 0;
    for (int x = 0; x < a.width(); ++x) {
        int rows = 0;
        for (int y = 0; y < a.height(); ++y)
            rows += a.pixel(x, y) != b.pixel(x, y);
        if (rows > bestRows) {
            bestRows = rows;
            best = x;
        }
    }
    return best;
}
} // namespace

class TestPanoramaPicture : public QObject
{
    Q_OBJECT

private slots:
    void pointOfAnOffset_data()
    {
        QTest::addColumn<double>("offsetHz");
        QTest::addColumn<double>("spanHz");
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("expected");
        QTest::newRow("centre") << 0.0 << 78125.0 << 4096 << 2048;
        QTest::newRow("above") << 5000.0 << 78125.0 << 4096 << 2310;
        QTest::newRow("below, cropped span") << -14000.0 << 72000.0 << 4096 << 1252;
        QTest::newRow("lowest point") << -36000.0 << 72000.0 << 1024 << 0;
        QTest::newRow("beyond the low edge") << -36100.0 << 72000.0 << 1024 << -1;
        QTest::newRow("beyond the high edge") << 36000.0 << 72000.0 << 1024 << -1;
        QTest::newRow("no span") << 0.0 << 0.0 << 1024 << -1;
    }

    void pointOfAnOffset()
    {
        QFETCH(double, offsetHz);
        QFETCH(double, spanHz);
        QFETCH(int, points);
        QFETCH(int, expected);
        QCOMPARE(zvroad::panoramaPoint(offsetHz, spanHz, std::size_t(points)), expected);
    }

    void markSitsOnItsStation_data()
    {
        QTest::addColumn<double>("offsetHz");
        QTest::addColumn<double>("spanHz");
        QTest::addColumn<int>("points");
        QTest::newRow("78125 Hz, above the centre") << 5000.0 << 78125.0 << 4096;
        QTest::newRow("72000 Hz, below the centre") << -14000.0 << 72000.0 << 4096;
        QTest::newRow("312500 Hz, near the edge") << 140000.0 << 312500.0 << 2048;
    }

    // The mark's dashed line and the line's peak fall in the same column of the picture.
    void markSitsOnItsStation()
    {
        QFETCH(double, offsetHz);
        QFETCH(double, spanHz);
        QFETCH(int, points);
        zvroad::PanoramaPicture flat;
        flat.spanHz = spanHz;
        flat.title = QStringLiteral("title");
        flat.line.assign(std::size_t(points), kFloorDb);
        // A little ripple so the level axis has a floor below the peak.
        for (std::size_t k = 0; k < flat.line.size(); k += 2)
            flat.line[k] -= 3.0f;
        zvroad::PanoramaPicture peaked = flat;
        const long k = pointOf(offsetHz, spanHz, std::size_t(points));
        QVERIFY(k > 0 && k < points);
        peaked.line[std::size_t(k)] = -20.0f;
        zvroad::PanoramaPicture marked = peaked;
        marked.marks.push_back({ offsetHz, QStringLiteral("AM") });

        const QImage flatImage = zvroad::paintPanorama(flat);
        const QImage peakImage = zvroad::paintPanorama(peaked);
        const QImage markImage = zvroad::paintPanorama(marked);
        QVERIFY(!flatImage.isNull() && !peakImage.isNull() && !markImage.isNull());
        const int peakColumn = columnMostChanged(peakImage, flatImage);
        const int markColumn = columnMostChanged(markImage, peakImage);
        QVERIFY2(peakColumn >= 0 && markColumn >= 0, "the peak and the mark both show");
        QVERIFY2(std::abs(peakColumn - markColumn) <= 1,
            qPrintable(QStringLiteral("peak in column %1, mark in column %2").arg(peakColumn).arg(markColumn)));
    }

    // Every label stands clear of the others, inside the picture and above its own station's
    // line, however close the stations lie at the rate.
    void labelsNeverOverprint_data()
    {
        QTest::addColumn<double>("spanHz");
        QTest::addColumn<QList<double>>("offsetsHz");
        // A band of five stations from 14 kHz below the centre to 15 kHz above it.
        const QList<double> band{ -6000.0, 2000.0, -14000.0, 8000.0, 15000.0 };
        QTest::newRow("band at 39062.5 Hz") << 39062.5 << band;
        QTest::newRow("band at 78125 Hz") << 78125.0 << band;
        QTest::newRow("band at 156250 Hz") << 156250.0 << band;
        QTest::newRow("band at 312500 Hz") << 312500.0 << band;
        QTest::newRow("three on one frequency") << 78125.0 << QList<double>{ 5000.0, 5000.0, 5000.0 };
        QTest::newRow("at both edges") << 78125.0 << QList<double>{ -39000.0, 39000.0, -38000.0, 38500.0 };
    }

    void labelsNeverOverprint()
    {
        QFETCH(double, spanHz);
        QFETCH(QList<double>, offsetsHz);
        zvroad::PanoramaPicture bare;
        bare.spanHz = spanHz;
        bare.line.assign(2048, kFloorDb);
        bare.line[1000] = -40.0f;
        zvroad::PanoramaPicture p = bare;
        for (double offset : offsetsHz)
            p.marks.push_back({ offset, QStringLiteral("NFM %1 MHz").arg((14200000.0 + offset) / 1e6, 0, 'f', 3) });
        const std::vector<QRect> boxes = zvroad::panoramaLabelBoxes(p);
        QCOMPARE(boxes.size(), std::size_t(offsetsHz.size()));
        const QRect picture(0, 0, 1200, 600);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            QVERIFY2(!boxes[i].isEmpty() && picture.contains(boxes[i]), qPrintable(QStringLiteral("label %1").arg(i)));
            for (std::size_t j = 0; j < i; ++j)
                QVERIFY2(!boxes[i].intersects(boxes[j]),
                    qPrintable(QStringLiteral("labels %1 and %2 overlap").arg(j).arg(i)));
            // The station's own dashed line runs down from under its label.
            zvroad::PanoramaPicture one = bare;
            one.marks.push_back(p.marks[i]);
            const int column = columnMostChanged(zvroad::paintPanorama(one), zvroad::paintPanorama(bare));
            QVERIFY2(column >= boxes[i].left() && column <= boxes[i].right(),
                qPrintable(QStringLiteral("label %1 spans columns %2-%3, its station is in column %4")
                               .arg(i)
                               .arg(boxes[i].left())
                               .arg(boxes[i].right())
                               .arg(column)));
        }
    }

    void foldedStretchIsMarked_data()
    {
        QTest::addColumn<int>("receiver");
        QTest::addColumn<double>("spanHz");
        QTest::addColumn<double>("lowHz");  // where the folded stretch's mark may stand; both 0: none
        QTest::addColumn<double>("highHz");
        // Receiver 0's NFM station at +15 kHz (1 kHz tone, 2.5 kHz deviation) shows lines out to
        // +23 kHz; at 39062.5 Hz those past +19.53 kHz come back in from -19.53 to -16.06 kHz.
        QTest::newRow("receiver 0 at 39062.5 Hz") << 0 << 39062.5 << -19531.25 << -16062.5;
        QTest::newRow("receiver 0 at 78125 Hz") << 0 << 78125.0 << 0.0 << 0.0;
        QTest::newRow("receiver 0 at 312500 Hz") << 0 << 312500.0 << 0.0 << 0.0;
        // Receiver 1's NFM station at -9 kHz ends at -17 kHz, inside even the narrowest span.
        QTest::newRow("receiver 1 at 39062.5 Hz") << 1 << 39062.5 << 0.0 << 0.0;
    }

    void foldedStretchIsMarked()
    {
        QFETCH(int, receiver);
        QFETCH(double, spanHz);
        QFETCH(double, lowHz);
        QFETCH(double, highHz);
        const std::vector<zvroad::PanoramaMark> marks = zvroad::demoMarks(receiver, receiver == 0 ? 14.2e6 : 7.1e6, spanHz);
        std::vector<zvroad::PanoramaMark> folded;
        for (const zvroad::PanoramaMark& m : marks)
            if (m.label.contains(QStringLiteral("folded in")))
                folded.push_back(m);
        QCOMPARE(marks.size() - folded.size(), std::size_t(receiver == 0 ? 5 : 3));
        if (lowHz == 0.0 && highHz == 0.0) {
            QVERIFY2(folded.empty(), qPrintable(folded.empty() ? QString() : folded.front().label));
            return;
        }
        QCOMPARE(folded.size(), std::size_t(1));
        QVERIFY2(folded.front().offsetHz > lowHz && folded.front().offsetHz < highHz,
            qPrintable(QStringLiteral("%1 at %2 Hz").arg(folded.front().label).arg(folded.front().offsetHz)));
        QCOMPARE(folded.front().label, QStringLiteral("NFM 14.215 MHz: sidebands past the right edge, folded in"));
    }

    void markOutsideTheLineIsLeftOut()
    {
        zvroad::PanoramaPicture p;
        p.spanHz = 78125.0;
        p.line.assign(1024, kFloorDb);
        p.line[100] = -30.0f;
        zvroad::PanoramaPicture outside = p;
        outside.marks.push_back({ 50000.0, QStringLiteral("far") });
        QCOMPARE(zvroad::paintPanorama(outside), zvroad::paintPanorama(p));
        QVERIFY2(zvroad::panoramaLabelBoxes(outside).front().isEmpty(), "no label for a mark outside the line");
        p.line.clear();
        QVERIFY2(zvroad::paintPanorama(p).isNull(), "no line, no picture");
    }
};

QTEST_MAIN(TestPanoramaPicture)
#include "test_panorama_picture.moc"
