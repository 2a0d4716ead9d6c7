/*
 * Feeds complex tones to DspSpectrum and checks the level lines it hands out, in decibels. Samples
 * enter through write(), process() turns the newest ones into a spectrum and emits a signal, and
 * read() fills two lines, one plain and one filtered, of the configured output size. Most tests
 * call process() directly, so the results do not depend on timing. The last one opens the object
 * and lets its own thread do the processing at the set interval.
 */
#include <QtTest>

#include <atomic>
#include <cmath>
#include <vector>

#include "dsp/spectrum/DspSpectrum.h"
#include "support/MessageCapture.h"

namespace {
// A complex tone exactly on bin k of an n-point transform.
std::vector<Tamrel::complex<double>> tone(int n, int k, double amplitude)
{
    // The tone makes exactly k turns in n samples, so an n-point transform puts it in bin k
    // without spreading into the neighbours.
    std::vector<Tamrel::complex<double>> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double phi = 2.0 * M_PI * k * i / n;
        v[i] = { amplitude * std::cos(phi), amplitude * std::sin(phi) };
    }
    return v;
}
}

class TestDspSpectrum : public QObject
{
    Q_OBJECT
private slots:
    void defaults()
    {
        DspSpectrum s;
        QCOMPARE(s.fftSize(), 32768);
        QCOMPARE(s.outSize(), 4096);
        QCOMPARE(s.interval(), 16);
        QCOMPARE(s.averaging(), 10);
        QVERIFY(!s.isOpen());
        s.setAveraging(3);
        s.setInterval(5);
        s.setOutSize(128);
        QCOMPARE(s.averaging(), 3);
        QCOMPARE(s.interval(), 5);
        QCOMPARE(s.outSize(), 128);
    }

    void toneLine()
    {
        const int n = 1024;
        DspSpectrum s;
        s.setFftSize(n);
        s.setOutSize(n);
        QCOMPARE(s.fftSize(), n);
        // Older samples of another tone are pushed out by the newest n.
        auto old = tone(n, 100, 1.0);
        s.write(old.data(), n);
        auto block = tone(n, 37, 0.5);
        s.write(block.data(), n);
        QSignalSpy ready(&s, &DspSpectrum::spectrum);
        // Repeating the pass on unchanged input gives the averaging time to settle, and each pass
        // has to announce its spectrum once.
        for (int i = 0; i < 50; ++i)
            s.process();
        QCOMPARE(ready.count(), 50);

        std::vector<float> result(n), filtered(n);
        float* lines[2] = { result.data(), filtered.data() };
        s.read(lines, n);
        // An amplitude of 0.5 should read 20 * log10(0.5), about -6.02 dB.
        const float want = 20.0f * std::log10(0.5f);
        QVERIFY2(qAbs(result[37] - want) < 0.05f, qPrintable(QString::number(result[37])));
        QCOMPARE(filtered[37], result[37]);
        // Bin 100 belongs to the older tone and would stand out if its samples were still
        // transformed. Bins 36 and 38 would show leakage from the tone in 37.
        for (int k : { 0, 36, 38, 100, 512, 1023 })
            QVERIFY2(result[k] < -120.0f, qPrintable(QString("bin %1: %2").arg(k).arg(result[k])));

        // Peak decimation keeps the tone visible in a narrower line.
        s.setOutSize(256);
        std::vector<float> narrow(256), narrowFiltered(256);
        float* narrowLines[2] = { narrow.data(), narrowFiltered.data() };
        s.read(narrowLines, 256);
        const float* top = std::max_element(narrow.data(), narrow.data() + 256);
        QCOMPARE(*top, result[37]);
        // Four bins go into one output point, and 37 / 4 = 9.25, so the peak belongs in point 9;
        // the check also accepts 10.
        QVERIFY(top - narrow.data() == 9 || top - narrow.data() == 10);

        // A line length other than the output size is not served.
        std::fill(result.begin(), result.end(), 7.0f);
        s.read(lines, n);
        QCOMPARE(result[37], 7.0f);
        s.read(nullptr, 256);
    }

    void smallFftTakesNewestSamples()
    {
        // The history holds at least 64 samples; a 16-point line must still show the newest 16.
        DspSpectrum s;
        s.setFftSize(16);
        s.setOutSize(16);
        // Twelve turns in 64 samples are three turns in 16, so these older samples would appear in
        // bin 3 of the short transform. That is why bin 3 has to be quiet below, while the newer
        // tone gives 0 dB in bin 5.
        auto old = tone(64, 12, 1.0);
        s.write(old.data(), 64);
        auto block = tone(16, 5, 1.0);
        s.write(block.data(), 16);
        for (int i = 0; i < 50; ++i)
            s.process();
        std::vector<float> result(16), filtered(16);
        float* lines[2] = { result.data(), filtered.data() };
        s.read(lines, 16);
        QVERIFY2(qAbs(result[5]) < 0.05f, qPrintable(QString::number(result[5])));
        QVERIFY2(result[3] < -120.0f, qPrintable(QString::number(result[3])));
    }

    void refusedFftSizeKeepsTheCurrentOne()
    {
        DspSpectrum s;
        s.setFftSize(512);
        zvtest::MessageCapture log;
        s.setFftSize(1000);
        s.setFftSize(0);
        QCOMPARE(s.fftSize(), 512);
        QVERIFY2(log.containsIgnoringBlanks("void DspSpectrum::setFftSize(int) Incorrect fft size"),
                 qPrintable(log.messages().join('\n')));
        auto block = tone(512, 3, 1.0);
        s.write(block.data(), 512);
        // The refused sizes have already logged messages; they are dropped so that the check below
        // sees just what process() reports at the retained size of 512.
        log.clear();
        s.process();
        QVERIFY2(log.warnings().isEmpty(), qPrintable(log.messages().join('\n')));
    }

    void clearRestartsTheFilters()
    {
        const int n = 256;
        DspSpectrum s;
        s.setFftSize(n);
        s.setOutSize(n);
        auto block = tone(n, 5, 1.0);
        s.write(block.data(), n);
        s.process();
        s.clear();
        // Filtering runs here without a new process(), so the lines show the state that clear()
        // left behind. Every bin must be at the -140 floor, including bin 5, where the tone had
        // been.
        s.filtering();
        std::vector<float> result(n), filtered(n);
        float* lines[2] = { result.data(), filtered.data() };
        s.read(lines, n);
        for (int k = 0; k < n; ++k)
            QVERIFY2(qAbs(result[k] + 140.0f) < 1e-3f, qPrintable(QString("bin %1: %2").arg(k).arg(result[k])));
    }

    void runsOnItsThread()
    {
        DspSpectrum s;
        s.setFftSize(256);
        s.setInterval(5);
        // These are atomic because the lambda writes them on the spectrum's thread while the test
        // reads them on its own.
        std::atomic<int> ready { 0 };
        std::atomic<QThread*> thread { nullptr };
        // A direct connection runs the lambda in the emitting thread, so it can record which
        // thread that is. DspSpectrum is itself a QThread, which is why its address is compared
        // below.
        connect(&s, &DspSpectrum::spectrum, &s, [&] {
            thread = QThread::currentThread();
            ++ready;
        }, Qt::DirectConnection);
        s.open();
        QVERIFY(s.isOpen());
        QTRY_VERIFY_WITH_TIMEOUT(ready >= 3, 5000);
        s.close();
        QVERIFY(!s.isOpen());
        QVERIFY(s.isFinished());
        QCOMPARE(thread.load(), static_cast<QThread*>(&s));
        const int seen = ready;
        // The wait gives a loop that was still running time to raise the count beyond seen.
        QTest::qWait(30);
        QCOMPARE(ready.load(), seen);
    }
};

QTEST_GUILESS_MAIN(TestDspSpectrum)
#include "test_dsp_spectrum.moc"
