// The panorama picture marks each station where the painted line shows it, at the
// layout the device gives its lines: point k at (k - n/2) * span / n from the centre.
#include <QGuiApplication>
#include <QImage>
#include <QtTest>

#include <cmath>
#include <vector>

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

    void markOutsideTheLineIsLeftOut()
    {
        zvroad::PanoramaPicture p;
        p.spanHz = 78125.0;
        p.line.assign(1024, kFloorDb);
        p.line[100] = -30.0f;
        zvroad::PanoramaPicture outside = p;
        outside.marks.push_back({ 50000.0, QStringLiteral("far") });
        QCOMPARE(zvroad::paintPanorama(outside), zvroad::paintPanorama(p));
        p.line.clear();
        QVERIFY2(zvroad::paintPanorama(p).isNull(), "no line, no picture");
    }
};

QTEST_MAIN(TestPanoramaPicture)
#include "test_panorama_picture.moc"
