// The files the plug-in writes survive the death of the process that writes them: a child
// process writes them over and over and is killed (SIGKILL) in a quiet moment or at any
// moment; what it leaves behind must read back, with sox where the layout is a WAVE file
// and with our own readers, as everything the writer had handed over, and the settings
// files must hold one whole saved generation, never part of one.
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QtTest>

#include <cstring>
#include <memory>
#include <vector>

#include "AmateurRegion.h"
#include "Common.h"
#include "Control/ATU/AtuMemory.h"
#include "Control/audio/voiceRecorder.h"
#include "CrashPatterns.h"
#include "IqRecording.h"
#include "file/IQFile.h"
#include "support/MessageCapture.h"
#include "support/ProgramRun.h"

using namespace crashtest;
using tq::file::IQFile;

namespace
{

constexpr int kStartMs = 20000;

// The header region of each layout, and where the size field that counts the samples lies.
struct Layout {
    int samplesAt;
    int countAt; // the data size, or the RIFF size in the own layout
    quint32 countExtra; // what that field adds to the sample bytes
};

Layout layoutOf(int format)
{
    switch (format) {
    case 0:
        return { 112, 4, 100 };
    case 1:
        return { 44, 40, 0 };
    default:
        return { 216, 212, 0 };
    }
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

quint32 u32At(const QByteArray& b, int at)
{
    quint32 v = 0;
    if (b.size() >= at + 4)
        std::memcpy(&v, b.constData() + at, 4);
    return v;
}

// A crash writer running as a child process; killed when the object goes.
class Writer
{
public:
    explicit Writer(const QStringList& args)
    {
        m_process.setProgram(QStringLiteral(ZV_CRASH_WRITER));
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~Writer() { kill(); }

    // The count of the next report line, or -1 when none came in time.
    qint64 nextReport(int timeoutMs = kStartMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!m_process.canReadLine()) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return -1;
            m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        }
        const QList<QByteArray> words = m_process.readLine().trimmed().split(' ');
        return words.size() == 2 ? words[1].toLongLong() : -1;
    }

    // The count of the first report at or above count, or -1.
    qint64 reportAtLeast(qint64 count)
    {
        for (;;) {
            const qint64 got = nextReport();
            if (got < 0 || got >= count)
                return got;
        }
    }

    // After the kill: the count of the last report the writer made, or fallback.
    qint64 lastReport(qint64 fallback)
    {
        qint64 last = fallback;
        for (const QByteArray& line : m_process.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> words = line.trimmed().split(' ');
            if (words.size() == 2)
                last = words[1].toLongLong();
        }
        return last;
    }

    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    bool killedBySignal() const { return m_process.exitStatus() == QProcess::CrashExit; }

private:
    QProcess m_process;
};

// Starts a writer that saves a settings file generation after generation and kills it
// delayMs after its second save: the last generation it reported, or -1 when it never saved
// or did not die by the kill.
qint64 killWhileSaving(const QString& mode, int delayMs)
{
    Writer writer({ mode });
    const qint64 saved = writer.reportAtLeast(2);
    if (saved < 2)
        return -1;
    QTest::qWait(delayMs);
    writer.kill();
    return writer.killedBySignal() ? writer.lastReport(saved) : -1;
}

// A recording of blocks blocks closed as it should be: what the killed one must begin with.
bool writeReference(const QString& path, int format, qint64 blocks)
{
    IQFile writer;
    writer.setFormat(IQFile::Format(format));
    writer.setSampleRate(39062.5);
    writer.setFrequency(7100000.0);
    if (!writer.open(path))
        return false;
    for (qint64 b = 0; b < blocks; ++b) {
        QByteArray bytes = iqBlock(b);
        while (!writer.write(reinterpret_cast<unsigned char*>(bytes.data()), unsigned(bytes.size())))
            QThread::usleep(200);
    }
    writer.close();
    return true;
}

// Decodes a WAVE file with sox into 32-bit samples; empty with the reason in error otherwise.
QByteArray soxDecode(const QString& sox, const QString& file, QString& error)
{
    const QString raw = file + QStringLiteral(".raw");
    const zvtest::ProgramRun r = zvtest::runProgram(sox,
        { file, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-e"), QStringLiteral("signed-integer"),
            QStringLiteral("-b"), QStringLiteral("32"), QStringLiteral("-L"), raw });
    const QByteArray decoded = readAll(raw);
    QFile::remove(raw);
    if (!r.finished || r.exitCode != 0 || !r.err.trimmed().isEmpty()) {
        error = QStringLiteral("sox on %1: exit %2, %3").arg(file).arg(r.exitCode).arg(r.err);
        return {};
    }
    return decoded;
}

QString voiceFile()
{
    return Common::settingsPath() + QStringLiteral("/voice/tranceiver0.wav");
}

} // namespace

class TestCrashWrites : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_sox;
    QString m_soxi;

    // Everything the killed IQ recording at path must be: its header counts whole frames,
    // never more than the disk holds and at most one writer pass (the ring) fewer; sox and
    // our reader read exactly those frames, and they are the start of the same recording
    // closed properly. Returns the frames counted.
    qint64 checkIqRecording(const QString& path, int format)
    {
        const Layout layout = layoutOf(format);
        const QByteArray killed = readAll(path);
        const qint64 onDisk = killed.size() - layout.samplesAt;
        const qint64 counted = qint64(u32At(killed, layout.countAt)) - layout.countExtra;
        const QString where = QStringLiteral("%1 (%2 bytes, header counts %3 sample bytes)")
                                  .arg(path)
                                  .arg(killed.size())
                                  .arg(counted);
        if (!QTest::qVerify(counted > 0 && counted % 6 == 0 && counted <= onDisk
                    && onDisk - counted < qint64(IQFile::kRingBytes) + 6,
                "header count", qPrintable(where), __FILE__, __LINE__))
            return -1;
        const qint64 frames = counted / 6;

        const QString referencePath = path + QStringLiteral(".reference.wav");
        if (!QTest::qVerify(
                writeReference(referencePath, format, (frames + kIqFramesPerBlock - 1) / kIqFramesPerBlock),
                "writeReference", "", __FILE__, __LINE__))
            return -1;
        const QByteArray reference = readAll(referencePath);
        if (!QTest::qVerify(
                reference.mid(layout.samplesAt, int(counted)) == killed.mid(layout.samplesAt, int(counted)),
                "samples on disk",
                qPrintable(where + QStringLiteral(": the samples differ from a closed recording's")),
                __FILE__, __LINE__))
            return -1;

        // Our reader: every counted frame, the same as the closed recording's.
        std::vector<COMPLEX> ours, closed;
        double rate = 0;
        QString error;
        if (!QTest::qVerify(zvbench::parseIqRecording(killed, ours, rate, error), "parseIqRecording",
                qPrintable(where + QStringLiteral(": ") + error), __FILE__, __LINE__))
            return -1;
        if (!QTest::qVerify(zvbench::parseIqRecording(reference, closed, rate, error), "reference",
                qPrintable(error), __FILE__, __LINE__))
            return -1;
        if (!QTest::qVerify(qint64(ours.size()) == frames && ours.size() <= closed.size()
                    && std::equal(ours.begin(), ours.end(), closed.begin(),
                        [](const COMPLEX& a, const COMPLEX& b) { return a.re == b.re && a.im == b.im; }),
                "own reader", qPrintable(where + QStringLiteral(": read %1 frames").arg(ours.size())),
                __FILE__, __LINE__))
            return -1;

        // sox knows the WAVE layouts; the own layout's data tag has no size, which no other
        // tool reads.
        if (format != IQFile::Own) {
            const zvtest::ProgramRun info = zvtest::runProgram(m_soxi, { QStringLiteral("-s"), path });
            if (!QTest::qVerify(info.exitCode == 0 && info.out.trimmed() == QString::number(frames), "soxi -s",
                    qPrintable(where + QStringLiteral(": soxi says ") + info.out + info.err),
                    __FILE__, __LINE__))
                return -1;
            const QByteArray soxKilled = soxDecode(m_sox, path, error);
            const QByteArray soxClosed = soxDecode(m_sox, referencePath, error);
            if (!QTest::qVerify(soxKilled.size() == frames * 8 && soxClosed.startsWith(soxKilled), "sox",
                    qPrintable(
                        where + QStringLiteral(": sox decoded %1 bytes ").arg(soxKilled.size()) + error),
                    __FILE__, __LINE__))
                return -1;
        }
        QFile::remove(referencePath);
        return frames;
    }

    // Plays the killed voice message through the recorder and checks every whole sample on
    // disk is the pattern and reaches the player; returns the samples played.
    qint64 checkVoiceMessage()
    {
        const QByteArray file = readAll(voiceFile());
        const qint64 whole = (file.size() - 72) / 16;
        if (!QTest::qVerify(file.size() >= 72 + 16, "voice file", qPrintable(QString::number(file.size())),
                __FILE__, __LINE__))
            return -1;
        for (qint64 i = 0; i < whole; ++i) {
            Tamrel::complex<double> s;
            std::memcpy(&s, file.constData() + 72 + i * 16, 16);
            const double expected = voiceSample(i).re;
            if (s.re != expected || s.im != expected) {
                QTest::qFail(qPrintable(QStringLiteral("sample %1 on disk is (%2, %3), recorded as %4")
                                            .arg(i)
                                            .arg(s.re)
                                            .arg(s.im)
                                            .arg(expected)),
                    __FILE__, __LINE__);
                return -1;
            }
        }

        voiceRecorder player(0);
        zvtest::MessageCapture messages;
        if (!QTest::qVerify(player.onPlay(true), "onPlay", qPrintable(messages.messages().join('\n')),
                __FILE__, __LINE__))
            return -1;
        // A message never finished: its header still counts no samples, and the player says so.
        if (!QTest::qVerify(messages.warnings().size() == 1
                    && messages.warnings().first().startsWith(
                        QStringLiteral("VoiceRecorder : file for read is incomplete! ") + voiceFile()),
                "warning", qPrintable(messages.warnings().join('\n')), __FILE__, __LINE__))
            return -1;
        std::vector<Tamrel::complex<double>> block(kVoiceBlock);
        qint64 played = 0;
        for (int guard = 0; player.isPlay() && guard < 1000000; ++guard) {
            for (auto& s : block)
                s = { 9.0, 9.0 };
            player.process(block.data(), kVoiceBlock, false);
            for (int i = 0; i < kVoiceBlock && played < whole; ++i, ++played) {
                // Past the fade-in the gain is 1 to within 1e-8.
                if (played < 2000)
                    continue;
                const double expected = voiceSample(played).re;
                if (std::abs(block[std::size_t(i)].re - expected) > 1e-6
                    || std::abs(block[std::size_t(i)].im - expected) > 1e-6) {
                    QTest::qFail(qPrintable(QStringLiteral("played sample %1 is %2, recorded as %3")
                                                .arg(played)
                                                .arg(block[std::size_t(i)].re)
                                                .arg(expected)),
                        __FILE__, __LINE__);
                    return -1;
                }
            }
        }
        if (!QTest::qVerify(!player.isPlay() && played == whole, "played",
                qPrintable(QString::number(played)), __FILE__, __LINE__))
            return -1;
        return played;
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"))
            QSKIP("needs a private XDG_CONFIG_HOME; run it through ctest");
        QVERIFY(m_dir.isValid());
        m_soxi = QStandardPaths::findExecutable(QStringLiteral("soxi"));
        m_sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
        QVERIFY2(
            !m_sox.isEmpty() && !m_soxi.isEmpty(), "sox and soxi are needed (scripts/setup installs them)");
    }

    void init()
    {
        QDir(Common::settingsPath()).removeRecursively();
        QVERIFY(QDir().mkpath(Common::settingsPath() + QStringLiteral("/voice")));
    }

    void iqRecordingKilledInAPause_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("own layout") << int(IQFile::Own);
        QTest::newRow("plain WAVE") << int(IQFile::Wave);
        QTest::newRow("HDSDR layout") << int(IQFile::Hdsdr);
    }
    // The writer thread empties its ring within milliseconds: a kill 150 ms after the last
    // block finds every block in the file and counted by its header.
    void iqRecordingKilledInAPause()
    {
        QFETCH(int, format);
        const QString path = m_dir.filePath(QStringLiteral("pause%1.wav").arg(format));
        Writer writer({ QStringLiteral("iq"), QString::number(format), path, QStringLiteral("5000") });
        const qint64 blocks = writer.nextReport();
        QVERIFY2(blocks > 0, "the writer never reported");
        QTest::qWait(150);
        writer.kill();
        QVERIFY(writer.killedBySignal());
        QCOMPARE(checkIqRecording(path, format), blocks * kIqFramesPerBlock);
    }

    void iqRecordingKilledAnywhere_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("delayMs");
        QRandomGenerator random(4711);
        for (int format : { int(IQFile::Own), int(IQFile::Wave), int(IQFile::Hdsdr) }) {
            for (int k = 0; k < 4; ++k) {
                const int delay = int(random.bounded(120));
                QTest::addRow("layout %d, %d ms after the first report", format, delay) << format << delay;
            }
        }
    }
    void iqRecordingKilledAnywhere()
    {
        QFETCH(int, format);
        QFETCH(int, delayMs);
        const QString path = m_dir.filePath(QStringLiteral("anywhere%1.wav").arg(format));
        QFile::remove(path); // the previous row's file would count as this writer's progress
        Writer writer({ QStringLiteral("iq"), QString::number(format), path, QStringLiteral("0") });
        QVERIFY2(writer.nextReport() > 0, "the writer never reported");
        // The first report's 40 blocks fit in the recorder's ring, so on a busy machine its
        // writer thread may not have written any yet: the kill lands among the writes only
        // once the header counts some.
        const Layout layout = layoutOf(format);
        QTRY_VERIFY_WITH_TIMEOUT(qint64(u32At(readAll(path), layout.countAt)) - layout.countExtra > 0, 5000);
        QTest::qWait(delayMs);
        writer.kill();
        QVERIFY(writer.killedBySignal());
        QVERIFY(checkIqRecording(path, format) >= qint64(40) * kIqFramesPerBlock - IQFile::kRingBytes / 6);
    }

    // The recorder hands its blocks to a writer thread that writes them straight to the file:
    // a kill after a pause finds every block, none left in a buffer of the dead process.
    void voiceMessageKilledInAPause()
    {
        Writer writer({ QStringLiteral("voice"), QStringLiteral("5000") });
        const qint64 blocks = writer.nextReport();
        QVERIFY2(blocks > 0, "the writer never reported");
        // The writer thread has the pause (5 s) to write what was handed to it; a busy machine
        // may run it late, so the kill waits for the file, well inside the pause.
        const qint64 whole = 72 + blocks * kVoiceBlock * 16;
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(voiceFile()).size(), whole, 4000);
        writer.kill();
        QVERIFY(writer.killedBySignal());
        QCOMPARE(QFileInfo(voiceFile()).size(), whole);
        QCOMPARE(checkVoiceMessage(), blocks * kVoiceBlock);
    }

    void voiceMessageKilledAnywhere_data()
    {
        QTest::addColumn<int>("delayMs");
        QRandomGenerator random(815);
        for (int k = 0; k < 4; ++k) {
            const int delay = int(random.bounded(120));
            QTest::addRow("%d ms after the first report", delay) << delay;
        }
    }
    void voiceMessageKilledAnywhere()
    {
        QFETCH(int, delayMs);
        Writer writer({ QStringLiteral("voice"), QStringLiteral("0") });
        QVERIFY2(writer.nextReport() > 0, "the writer never reported");
        QTest::qWait(delayMs);
        writer.kill();
        QVERIFY(writer.killedBySignal());
        QVERIFY(checkVoiceMessage() > 0);
    }

    // The tuner memory is saved through a temporary file renamed over the old one: whenever
    // the saving process dies, the file holds one whole generation of all 601 cells.
    void tunerMemoryKilledWhileSaving()
    {
        QRandomGenerator random(2024);
        for (int round = 0; round < 15; ++round) {
            const int delay = int(random.bounded(30));
            const QString what = QStringLiteral("round %1, killed %2 ms after a save").arg(round).arg(delay);
            const qint64 saved = killWhileSaving(QStringLiteral("atu"), delay);
            QVERIFY2(saved >= 2, qPrintable(what + QStringLiteral(": the writer never saved or was not killed")));
            zvtest::MessageCapture messages;
            tq::atu::AtuMemory memory;
            memory.restore();
            QVERIFY2(messages.warnings().isEmpty(), qPrintable(what + ": " + messages.warnings().join('\n')));
            memory.setEnable(true);
            memory.setFrequency(0);
            const std::optional<ATU_STATE> first = memory.param();
            QVERIFY2(first.has_value(), qPrintable(what + QStringLiteral(": cell 0 is empty")));
            int generation = -1;
            for (int g = int(saved); g <= int(saved) + 1; ++g)
                if (first->L == atuL(g) && first->C == atuC(g) && first->D == (atuD(g) ? 1 : 0))
                    generation = g;
            QVERIFY2(generation > 0,
                qPrintable(what
                    + QStringLiteral(": cell 0 holds L %1, C %2, neither generation %3 nor the next")
                          .arg(first->L)
                          .arg(first->C)
                          .arg(saved)));
            for (int cell = 1; cell < tq::atu::AtuMemory::kCellCount; ++cell) {
                memory.setFrequency(qint64(cell) * tq::atu::AtuMemory::kCellWidthHz);
                const std::optional<ATU_STATE> s = memory.param();
                QVERIFY2(s && *s == *first,
                    qPrintable(what
                        + QStringLiteral(": cell %1 is not of generation %2").arg(cell).arg(generation)));
            }
            // The dead writer's lock on the file does not keep the next save out.
            QElapsedTimer clock;
            clock.start();
            memory.save();
            QVERIFY2(clock.elapsed() < 5000, qPrintable(what + QStringLiteral(": the next save waited")));
        }
    }

    void bandPlanKilledWhileSaving()
    {
        QRandomGenerator random(1115);
        for (int round = 0; round < 15; ++round) {
            const int delay = int(random.bounded(10));
            const QString what = QStringLiteral("round %1, killed %2 ms after a save").arg(round).arg(delay);
            const qint64 saved = killWhileSaving(QStringLiteral("itu"), delay);
            QVERIFY2(saved >= 2, qPrintable(what + QStringLiteral(": the writer never saved or was not killed")));
            const QString file = Common::settingsPath() + QStringLiteral("/itu.ini");
            const QSettings stored(file, QSettings::IniFormat);
            const int country = stored.value(QStringLiteral("ITU/Country"), -1).toInt();
            QVERIFY2(country == kItuCountries[saved % 3] || country == kItuCountries[(saved + 1) % 3],
                qPrintable(what + QStringLiteral(": country %1 after save %2: ").arg(country).arg(saved)
                    + QString::fromLatin1(readAll(file))));
            QCOMPARE(stored.value(QStringLiteral("ITU/Band11M")).toString(), QStringLiteral("false"));
            QCOMPARE(stored.value(QStringLiteral("ITU/Band60M")).toString(), QStringLiteral("false"));
            zvtest::MessageCapture messages;
            AmateurRegion plan;
            // Its save may find the lock of a writer killed while taking it, and clear it.
            const QStringList warnings
                = messages.warnings().filter(QRegularExpression("^(?!.*removed the empty lock)"));
            QVERIFY2(warnings.isEmpty(), qPrintable(what + ": " + warnings.join('\n')));
            QVERIFY(plan.info().startsWith(
                QStringLiteral("Location: ") + QLocale::countryToString(QLocale::Country(country))));
        }
    }
};

QTEST_MAIN(TestCrashWrites)
#include "test_crash_writes.moc"
