// Writes one of the plug-in's files over and over until it is killed, saying on standard
// output how far it got: "written N" after N whole blocks of a recording, "saved G" after
// generation G of a settings file. With a pause, it rests that long after each report, so a
// kill then finds every block the writer took. It ends by itself after a while, so that a
// test that died cannot leave it running.
//
//   crash_writer iq FORMAT PATH PAUSE_MS     IQ recording in layout FORMAT (0, 1, 2)
//   crash_writer voice PAUSE_MS              receiver 0's voice message
//   crash_writer atu                         tuner memory, all cells, generation after generation
//   crash_writer itu                         band plan, country after country
#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "AmateurRegion.h"
#include "Control/ATU/AtuMemory.h"
#include "Control/audio/voiceRecorder.h"
#include "CrashPatterns.h"
#include "file/IQFile.h"

using namespace crashtest;

namespace
{

constexpr qint64 kLifetimeMs = 20000;
constexpr int kBlocksPerReport = 40;

class Reporter
{
public:
    explicit Reporter(int pauseMs)
        : m_pauseMs(pauseMs)
    {
        m_alive.start();
    }
    // False once the writer has run long enough.
    bool report(const char* what, qint64 count)
    {
        if (std::printf("%s %lld\n", what, static_cast<long long>(count)) < 0 || std::fflush(stdout) != 0)
            return false;
        if (m_pauseMs > 0)
            QThread::msleep(unsigned(m_pauseMs));
        return m_alive.elapsed() < kLifetimeMs;
    }

private:
    int m_pauseMs;
    QElapsedTimer m_alive;
};

int recordIq(int format, const QString& path, int pauseMs)
{
    tq::file::IQFile writer;
    writer.setFormat(tq::file::IQFile::Format(format));
    writer.setSampleRate(39062.5);
    writer.setFrequency(7100000.0);
    if (!writer.open(path))
        return 1;
    Reporter reporter(pauseMs);
    for (qint64 block = 0;; ++block) {
        QByteArray bytes = iqBlock(block);
        // A full ring refuses the block: offer it again, so the file is the pattern unbroken.
        while (!writer.write(reinterpret_cast<unsigned char*>(bytes.data()), unsigned(bytes.size())))
            QThread::usleep(200);
        QThread::usleep(300);
        if ((block + 1) % kBlocksPerReport == 0 && !reporter.report("written", block + 1))
            break;
    }
    writer.close();
    return 0;
}

int recordVoice(int pauseMs)
{
    voiceRecorder recorder(0);
    if (!recorder.onRec(true))
        return 1;
    Reporter reporter(pauseMs);
    std::vector<Tamrel::complex<double>> block(kVoiceBlock);
    for (qint64 n = 0;; ++n) {
        for (int i = 0; i < kVoiceBlock; ++i)
            block[std::size_t(i)] = voiceSample(n * kVoiceBlock + i);
        recorder.process(block.data(), kVoiceBlock, false);
        QThread::usleep(300);
        if ((n + 1) % kBlocksPerReport == 0 && !reporter.report("written", n + 1))
            break;
    }
    recorder.Stop();
    return 0;
}

int saveAtu()
{
    Reporter reporter(0);
    for (int generation = 1;; ++generation) {
        tq::atu::AtuMemory memory;
        memory.setEnable(true);
        ATU_STATE state;
        state.L = atuL(generation);
        state.C = atuC(generation);
        state.D = atuD(generation) ? 1 : 0;
        for (int cell = 0; cell < tq::atu::AtuMemory::kCellCount; ++cell) {
            memory.setFrequency(qint64(cell) * tq::atu::AtuMemory::kCellWidthHz);
            memory.setParam(state);
        }
        memory.save();
        if (!reporter.report("saved", generation))
            return 0;
    }
}

int saveItu()
{
    Reporter reporter(0);
    AmateurRegion plan;
    for (int generation = 1;; ++generation) {
        plan.setCountry(QLocale::Country(kItuCountries[generation % 3]));
        if (!reporter.report("saved", generation))
            return 0;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    if (mode == QLatin1String("iq") && args.size() == 4)
        return recordIq(args[1].toInt(), args[2], args[3].toInt());
    if (mode == QLatin1String("voice") && args.size() == 2)
        return recordVoice(args[1].toInt());
    if (mode == QLatin1String("atu") && args.size() == 1)
        return saveAtu();
    if (mode == QLatin1String("itu") && args.size() == 1)
        return saveItu();
    std::fprintf(stderr, "crash_writer: unknown arguments\n");
    return 2;
}
