// The first demo: against the simulated transceiver in the namespace runner's network,
// opens the command and stream channels, lets the simulator stream a synthetic band on two
// receivers and records receiver 0 to a WAV file.
//   zv_netns_run zv_stream_demo <output folder> [seconds, default 10] [rate exponent 0-3]
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "Control/driver/Stream/StreamZavrin2.h"
#include "Control/driver/UdpCmd2.h"
#include "StreamRun.h"
#include "file/IQFile.h"
#include "sim/core/SimControl.h"
#include "thread/tq_thread_safe_ptr.h"

// Runs one timed recording session and turns its outcome into an exit status. The command channel
// is opened and questioned first, then the file writer, then the stream socket, and only then is
// the simulator told to send, so each stage finds the one before it ready. While the event loop
// runs, the stream object holds the writer, and the loop ends on the timer or on a forced close.
// Counters from both ends are printed once the traffic has been stopped. Status 2 means a missing
// folder argument or no simulator environment, 1 a failed step or a bad run.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: zv_stream_demo <output folder> [seconds] [rate exponent 0-3]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Text that is not a number reads as 0 and is raised to 1 second; the default of 10 applies
    // only when the argument is absent.
    const int seconds = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 600) : 10;
    const int exponent = argc > 3 ? std::clamp(std::atoi(argv[3]), 0, 3) : 1;
    // Each exponent step doubles the rate: 0 gives 39062.5 Hz, the default 1 gives 78125 Hz and 3
    // gives 312500 Hz.
    const double rate = 39062.5 * (1 << exponent);
    auto sim = zvsim::SimControl::fromEnvironment();
    if (!sim) {
        std::fprintf(stderr, "zv_stream_demo: run it through zv_netns_run\n");
        return 2;
    }

    UdpCmd2 command;
    if (!command.Open(streamrun::kCommandPort, streamrun::simAddress())) {
        std::fprintf(stderr, "zv_stream_demo: the command channel did not open\n");
        return 1;
    }
    sdr2_header info;
    // Asked before the folder and file are made, so a transceiver that stays silent leaves nothing
    // on disk.
    if (!command.getInfo(&info)) {
        std::fprintf(stderr, "zv_stream_demo: the transceiver did not answer its information request\n");
        return 1;
    }
    std::printf("transceiver: firmware %u.%u, serial %u\n", info.versionMajor(), info.versionMinor(), info.serialNumber());

    QDir().mkpath(folder);
    // The name resolves to one second, so two runs started within the same second in one folder
    // share a file name.
    const QString file = QDir(folder).filePath(
        QStringLiteral("rx0_%1.wav").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))));
    auto writer = tq::memory::make_safe_ptr<tq::file::IQFile>();
    writer.get_for_write()->setFormat(tq::file::IQFile::Wave);
    writer.get_for_write()->setSampleRate(rate);
    writer.get_for_write()->setFrequency(7100000.0);
    if (!writer.get_for_write()->open(file)) {
        std::fprintf(stderr, "zv_stream_demo: cannot write %s\n", qPrintable(file));
        return 1;
    }

    streamrun::PassThroughHub hub;
    StreamZavrin2 stream(&hub);
    stream.setWriterIQ({writer});
    int closes = 0;
    // A forced close ends the event loop early, and the count makes the exit status 1 even if
    // packets were answered.
    QObject::connect(&stream, &StreamZavrin2::forceClose, [&] {
        ++closes;
        app.quit();
    });
    if (!stream.open(streamrun::kStreamPort, streamrun::simAddress())) {
        std::fprintf(stderr, "zv_stream_demo: cannot bind the stream port\n");
        return 1;
    }
    sim->streamReset();
    sim->streamSide(100, 200, 500);
    // The simulator gets two seconds more than the recording, 12 for a run of 10, so the timer
    // below ends the run first.
    if (!sim->streamStart(streamrun::kOwnAddress, streamrun::kStreamPort, exponent, 2, false, seconds + 2)) {
        std::fprintf(stderr, "zv_stream_demo: %s\n", sim->lastError().c_str());
        return 1;
    }
    std::printf("streaming: 2 receivers at %.1f Hz (AM station, SSB voice band, carrier over noise) for %d s\n", rate,
        seconds);
    std::fflush(stdout);
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();

    writer.get_for_write()->close();
    sim->streamStop();
    stream.close();
    command.Close();

    zvsim::StreamCounters c;
    sim->streamStats(c);
    const auto s = stream.statistics();
    std::printf("packets received: %llu, answered: %llu (with audio %llu, header only %llu)\n",
        (unsigned long long)s.received, (unsigned long long)s.answered, (unsigned long long)c.full,
        (unsigned long long)c.bare);
    std::printf("simulator: sent %llu receive, %llu side packets; replies %llu, late %llu\n",
        (unsigned long long)c.rxSent, (unsigned long long)c.sideSent, (unsigned long long)c.rxReplies,
        (unsigned long long)c.late);
    std::printf("drops: worker queues %llu, refused datagrams %llu; band-scope frames %d; watchdog closes %d\n",
        (unsigned long long)s.queueDrops, (unsigned long long)s.rejected, hub.bandScopeFrames.load(), closes);
    std::printf("written: %s (%lld bytes, IQ WAV at %.1f Hz)\n", qPrintable(file), (long long)QFileInfo(file).size(), rate);
    // Success needs at least one receive reply counted by the simulator, so a run without traffic
    // fails even though no close was forced.
    return closes == 0 && c.rxReplies > 0 ? 0 : 1;
}
