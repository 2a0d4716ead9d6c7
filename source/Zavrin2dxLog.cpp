// The plug-in's log: spdlog's logger with its file in the settings folder, and the Qt messages
// the plug-in writes (qInfo, qWarning, ...) relayed into that file.
#include <QFile>

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include "Common.h"
#include "Zavrin2dx.h"

namespace
{
// A file rotates at 100 MiB; the count is high enough that no file of a session is dropped.
constexpr std::size_t kLogFileBytes = 104857600;
constexpr std::size_t kLogFiles = 99999;
constexpr char kLoggerName[] = "Orvex2";
constexpr char kLogPattern[] = "[thread %t , time %H:%M:%S:%e] %v";

// Every construction appends its sinks here; the list lives as long as the process.
std::vector<spdlog::sink_ptr>& logSinks()
{
    static std::vector<spdlog::sink_ptr> sinks;
    return sinks;
}

// Set once a construction has opened the log file. The default logger keeps writing to the
// file it opened, so a later construction must not unlink it from under that logger.
bool g_logFileOpened = false;

// The plug-in writes its messages through Qt, whose handler is the host's: they reach the
// file only through this relay. It writes to the file's sink alone: the host's handler
// prints them already, and the standard-output sink would print them twice.
std::shared_ptr<spdlog::logger> g_relayLogger;
std::atomic<bool> g_relaying { false };
// The handler before the relay, which gets every message after it.
std::atomic<QtMessageHandler> g_nextHandler { nullptr };
// GUI thread: the roots alive with the relay started, and whether the relay is among Qt's
// handlers. A handler installed after it calls it, so it stays there until that one goes.
int g_relayUsers = 0;
bool g_relayInChain = false;

spdlog::level::level_enum levelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return spdlog::level::debug;
    case QtInfoMsg:
        return spdlog::level::info;
    case QtWarningMsg:
        return spdlog::level::warn;
    case QtCriticalMsg:
        return spdlog::level::err;
    case QtFatalMsg:
        return spdlog::level::critical;
    }
    return spdlog::level::info;
}

void relay(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // A fatal message aborts in the next handler: the file has it first.
    if (g_relaying.load(std::memory_order_acquire) && g_relayLogger)
        g_relayLogger->log(levelOf(type), "{}", message.toStdString());
    if (const QtMessageHandler next = g_nextHandler.load(std::memory_order_acquire))
        next(type, context, message);
}
} // namespace

void Zavrin2DX::setupLogging()
{
    try {
        const QString path = Common::logFile();
        const std::string localPath = QFile::encodeName(path).toStdString();
        if (!g_logFileOpened)
            QFile::remove(path);

        auto& sinks = logSinks();
        sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
        auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(localPath, kLogFileBytes, kLogFiles, false);
        sinks.push_back(file);
        if (!g_logFileOpened) {
            // The relay writes where the default logger does: the first construction's file.
            g_relayLogger = std::make_shared<spdlog::logger>(kLoggerName, file);
            g_relayLogger->set_level(spdlog::level::info);
            g_relayLogger->flush_on(spdlog::level::debug);
        }
        g_logFileOpened = true;

        auto logger = std::make_shared<spdlog::logger>(kLoggerName, sinks.begin(), sinks.end());
        spdlog::register_logger(logger);
        spdlog::set_default_logger(logger);
        for (const auto& sink : sinks)
            sink->set_pattern(kLogPattern);
        spdlog::flush_on(spdlog::level::debug);
        spdlog::set_level(spdlog::level::info);
    } catch (const spdlog::spdlog_ex& e) {
        std::printf("any failed: %s\n", e.what());
        std::fflush(stdout);
    } catch (...) {
        // The plug-in works without a log.
    }
}

void Zavrin2DX::startLogRelay()
{
    if (!g_relayLogger || g_relayUsers++ > 0)
        return;
    // Still there under a later handler, it takes the messages that one hands on; installed
    // again on top, it would hand them to that handler, which hands them back.
    if (!g_relayInChain) {
        g_nextHandler.store(qInstallMessageHandler(relay), std::memory_order_release);
        g_relayInChain = true;
    }
    g_relaying.store(true, std::memory_order_release);
}

void Zavrin2DX::stopLogRelay()
{
    if (!g_relayLogger || g_relayUsers == 0 || --g_relayUsers > 0)
        return;
    g_relaying.store(false, std::memory_order_release);
    const QtMessageHandler current = qInstallMessageHandler(g_nextHandler.load(std::memory_order_acquire));
    if (current == relay)
        g_relayInChain = false;
    else
        qInstallMessageHandler(current); // passing the messages on, under the later handler
}
