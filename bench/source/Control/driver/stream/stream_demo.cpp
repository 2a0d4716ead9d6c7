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
#include "cli/CommandLine.h"
#include "file/IQFile.h"
#include "sim/core/SimControl.h"
#include "thread/tq_thread_safe_ptr.h"

namespace
{
const char* const kUsage
    = "usage: zv_netns_run zv_stream_demo <output folder> [seconds] [rate exponent]\n"
      "  Streams a synthetic band from the simulated transceiver on two receivers and records\n"
      "  receiver 0 to an IQ WAV file in the output folder.\n"
      "  seconds        how long to stream, 1-600 (10)\n"
      "  rate exponent  k of the sample rate 39062.5 * 2^k Hz: 0, 1, 2 or 3 (1: 78125 Hz)\n"
      "  --help         this text\n";
const zvcli::Arg kFolder { "<output folder>", "a folder name" };
const zvcli::Arg kSeconds { "seconds", "a whole number of seconds (1-600)" };
const zvcli::Arg kExponent { "rate exponent", "one of 0, 1, 2, 3" };
} // namespace

// Sets up in order of dependency, with the simulator's stream last, so the port is bound and the
// writer attached before it is told to send. The event loop then runs until the timer or a forced
// close ends it; teardown and the counters follow.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const zvcli::CommandLine cli("zv_stream_demo", kUsage);
    std::vector<std::string> args;
    bool help = false;
    std::string problem;
    if (!cli.positionals(argc, argv, { kFolder, kSeconds, kExponent }, 1, args, help, problem))
        return cli.refuse(problem);
    if (help)
        return cli.help();
    long long secondsArg = 10;
    std::size_t exponentArg = 1;
    // The size checks come first, so args[1] and args[2] are read only when given and an omitted
    // value keeps its default. oneOf() yields a position in the list, which serves as the exponent
    // because the list runs from 0 to 3 in order.
    if ((args.size() > 1 && !zvcli::integer(kSeconds, args[1].c_str(), 1, 600, secondsArg, problem))
        || (args.size() > 2 && !zvcli::oneOf(kExponent, args[2].c_str(), { "0", "1", "2", "3" }, exponentArg, problem)))
        return cli.refuse(problem);
    const int seconds = int(secondsArg);
    const int exponent = int(exponentArg);
    const QString folder = QString::fromLocal8Bit(args[0].c_str());
    // Exponent 3 gives 39062.5 * 8 = 312500 Hz. The writer gets this rate and the simulator the
    // exponent, so both must come from the same argument.
    const double rate = 39062.5 * (1 << exponent);
    auto sim = zvsim::SimControl::fromEnvironment();
    if (!sim) {
        cli.error("no simulator beside it: run it through zv_netns_run (see --help)");
        return 1;
    }

    UdpCmd2 command;
    if (!command.Open(streamrun::kCommandPort, streamrun::simAddress())) {
        cli.error("the command channel did not open");
        return 1;
    }
    sdr2_header info;
    if (!command.getInfo(&info)) {
        cli.error("the transceiver did not answer its information request");
        return 1;
    }
    std::printf("transceiver: firmware %u.%u, serial %u\n", info.versionMajor(), info.versionMinor(), info.serialNumber());

    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(
        QStringLiteral("rx0_%1.wav").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))));
    auto writer = tq::memory::make_safe_ptr<tq::file::IQFile>();
    writer.get_for_write()->setFormat(tq::file::IQFile::Wave);
    writer.get_for_write()->setSampleRate(rate);
    writer.get_for_write()->setFrequency(7100000.0);
    if (!writer.get_for_write()->open(file)) {
        cli.error("cannot write " + file.toStdString());
        return 1;
    }

    // Declared before the stream, which holds a pointer to it, so it is destroyed after the
    // stream.
    streamrun::PassThroughHub hub;
    StreamZavrin2 stream(&hub);
    stream.setWriterIQ({writer});
    int closes = 0;
    // A forced close ends the event loop early instead of waiting out the timer, and the count
    // makes the exit code 1.
    QObject::connect(&stream, &StreamZavrin2::forceClose, [&] {
        ++closes;
        app.quit();
    });
    if (!stream.open(streamrun::kStreamPort, streamrun::simAddress())) {
        cli.error("cannot bind the stream port");
        return 1;
    }
    sim->streamReset();
    sim->streamSide(100, 200, 500);
    // The simulator is asked for two seconds more than the timer below, 12 for the default 10, so
    // the run normally ends from this side.
    if (!sim->streamStart(streamrun::kOwnAddress, streamrun::kStreamPort, exponent, 2, false, seconds + 2)) {
        cli.error(sim->lastError());
        return 1;
    }
    std::printf("streaming: 2 receivers at %.1f Hz (AM station, SSB voice band, carrier over noise) for %d s\n", rate,
        seconds);
    // Shows the line before the long wait even when stdout is a pipe, which is block buffered.
    std::fflush(stdout);
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();

    // Closed before the file size is read for the report below.
    writer.get_for_write()->close();
    sim->streamStop();
    stream.close();
    command.Close();

    zvsim::StreamCounters c;
    sim->streamStats(c);
    const auto s = stream.statistics();
    // Mixes two sources: s holds the stream's own counts, c what the simulator counted at its end.
    std::printf("packets received: %llu, answered: %llu (with audio %llu, header only %llu)\n",
        (unsigned long long)s.received, (unsigned long long)s.answered, (unsigned long long)c.full,
        (unsigned long long)c.bare);
    std::printf("simulator: sent %llu receive, %llu side packets; replies %llu, late %llu\n",
        (unsigned long long)c.rxSent, (unsigned long long)c.sideSent, (unsigned long long)c.rxReplies,
        (unsigned long long)c.late);
    std::printf("drops: worker queues %llu, refused datagrams %llu; band-scope frames %d; watchdog closes %d\n",
        (unsigned long long)s.queueDrops, (unsigned long long)s.rejected, hub.bandScopeFrames.load(), closes);
    std::printf("written: %s (%lld bytes, IQ WAV at %.1f Hz)\n", qPrintable(file), (long long)QFileInfo(file).size(), rate);
    // Success needs no forced close and at least one receive reply seen by the simulator; late
    // replies and queue drops are reported but do not change the exit code.
    return closes == 0 && c.rxReplies > 0 ? 0 : 1;
}
