#include "Zavrin2dx.h"

#include <QFile>
#include <QHostAddress>

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>

#include "AmateurRegion.h"
#include "Common.h"
#include "Control/driver/SearchDialog.h"
#include "Control/driver/Zavrin2Searcher.h"
#include "vector/tqv.h"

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
} // namespace

Zavrin2DX::Zavrin2DX(QWidget* parent)
    : DeviceAbstract(parent)
{
    SDR::registerCwParamMetaType();
    TransceiverZavrin2::registerMetaType();
    qRegisterMetaType<QHostAddress>("QHostAddress");

    tqv::init();

    setupLogging();

    m_functions = std::make_shared<FunctionsZavrin2DX>();
    m_searcher.reset(Zavrin2Searcher::instance());
    m_functions->fill(*AmateurRegion::instance());
}

Zavrin2DX::~Zavrin2DX() = default;

void Zavrin2DX::setupLogging()
{
    try {
        const QString path = Common::logFile();
        const std::string localPath = QFile::encodeName(path).toStdString();
        if (!g_logFileOpened)
            QFile::remove(path);

        auto& sinks = logSinks();
        sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
        sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            localPath, kLogFileBytes, kLogFiles, false));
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

QString Zavrin2DX::name()
{
    return QStringLiteral("Zavrin2DX");
}

DeviceFunctionsAbstract* Zavrin2DX::getAvalibleFunctions()
{
    return m_functions.get();
}

SDR::CwParam Zavrin2DX::cwParam() const
{
    return m_cwParam;
}

void Zavrin2DX::setIqRecorder(IqRecorder* p)
{
    m_iqRecorder = p;
}

// Built up by the wiring, lifecycle, setter and reading work that follows; until then these
// keep the interface's answer of a device that is not initialised.

bool Zavrin2DX::init(BridgeAbstract&, QLayout*, bool, bool)
{
    return false;
}
void Zavrin2DX::deinit() { }
void Zavrin2DX::setManager(DeviceManagerAbstract*) { }
void Zavrin2DX::setCwParam(SDR::CwParam const&) { }
SpectrumView Zavrin2DX::receiverSpectrum(unsigned long)
{
    return {};
}
SpectrumView Zavrin2DX::transmitterSpectrum(unsigned long)
{
    return {};
}
SpectrumView Zavrin2DX::bandscopeSpectrum()
{
    return {};
}
void Zavrin2DX::emitAllSignals() { }

bool Zavrin2DX::open()
{
    return false;
}
void Zavrin2DX::close() { }
bool Zavrin2DX::start()
{
    return false;
}
void Zavrin2DX::stop() { }
bool Zavrin2DX::isOpen()
{
    return false;
}
bool Zavrin2DX::isStart()
{
    return false;
}
bool Zavrin2DX::setPreamp(uint)
{
    return false;
}
void Zavrin2DX::receiverEnabled(uint, bool) { }
void Zavrin2DX::receiverChannelEnable(uint, uint, bool) { }
bool Zavrin2DX::setRxFreq(int, double)
{
    return false;
}
bool Zavrin2DX::setTxFreq(int, qulonglong)
{
    return false;
}
void Zavrin2DX::setMainVolume(int) { }
void Zavrin2DX::setVolume(uint, uint, int) { }
void Zavrin2DX::setBalance(uint, uint, int) { }
void Zavrin2DX::setMute(uint, int, bool) { }
void Zavrin2DX::setAgcGain(uint, uint, int) { }
void Zavrin2DX::setAgcMode(uint, uint, uint) { }
void Zavrin2DX::setDownConverter(uint, uint, double) { }
void Zavrin2DX::setBandFilterIf(uint, uint, double, double) { }
void Zavrin2DX::setDspMode(uint, uint, uint) { }
void Zavrin2DX::setBin(uint, bool) { }
void Zavrin2DX::setNb1(uint, bool) { }
void Zavrin2DX::setNb2(uint, bool) { }
void Zavrin2DX::setNr(uint, bool) { }
void Zavrin2DX::setAnf(uint, bool) { }
void Zavrin2DX::setEnableCTCSS(int, bool) { }
void Zavrin2DX::setToneCTCSS(int, int) { }
void Zavrin2DX::setEnableTxCTCSS(int, bool) { }
void Zavrin2DX::setToneTxCTCSS(int, int) { }
void Zavrin2DX::setSqlEnable(uint, uint, bool) { }
void Zavrin2DX::setSqlValue(uint, uint, int) { }
void Zavrin2DX::setEqualizerEnable(uint, bool) { }
void Zavrin2DX::setEqualizerGains(uint, QList<int>) { }
void Zavrin2DX::setWfmStereo(uint, bool) { }
void Zavrin2DX::setFftSize(uint) { }
void Zavrin2DX::setFftAveragingType(uint) { }
void Zavrin2DX::setFftAveragingNum(uint) { }
void Zavrin2DX::setFftUpdateTime(uint) { }
bool Zavrin2DX::setMicId(uint, uint)
{
    return false;
}
bool Zavrin2DX::setMicGain(uint, int)
{
    return false;
}
bool Zavrin2DX::setMonEnable(bool)
{
    return false;
}
bool Zavrin2DX::setMonValue(int)
{
    return false;
}
void Zavrin2DX::setMonEnableInSsbForVac(bool) { }
void Zavrin2DX::setMonEnableInSsbForVoiceRecorder(bool) { }
bool Zavrin2DX::setDrive(uint, uint)
{
    return false;
}
bool Zavrin2DX::setToneDrive(uint, uint)
{
    return false;
}
void Zavrin2DX::setTrxMode(uint, uint, bool) { }
void Zavrin2DX::setTonMode(uint, uint, bool) { }
void Zavrin2DX::setSplit(uint, bool) { }
void Zavrin2DX::setPA(uint, bool) { }
void Zavrin2DX::setGenTX(bool) { }
void Zavrin2DX::setBandScope(bool, qulonglong, uint) { }
void Zavrin2DX::writeSettings(QSettings*) { }
void Zavrin2DX::readSettings(QSettings*) { }
void Zavrin2DX::writeProfile(QSettings*) { }
void Zavrin2DX::readProfile(QSettings*) { }
void Zavrin2DX::writeIQ(bool, int) { }
void Zavrin2DX::setVoxEnable(uint, bool) { }
void Zavrin2DX::setKeyer(uint, uint, bool) { }
void Zavrin2DX::setKeyer(uint, uint, bool, bool) { }
void Zavrin2DX::setVoicePlayPanel(uint, bool) { }
void Zavrin2DX::setVoicePlay(uint, bool) { }
void Zavrin2DX::setVoiceRec(uint, bool) { }
void Zavrin2DX::setRit(uint, uint, double) { }
void Zavrin2DX::setXit(uint, uint, double) { }
void Zavrin2DX::setBurstToneEnable(uint, bool) { }
void Zavrin2DX::setBurstToneParam(uint, double, double) { }

void Zavrin2DX::changeSampleRate(int) { }
void Zavrin2DX::changedVoxEnable(bool) { }
void Zavrin2DX::setEnableSynchDigl(bool) { }
void Zavrin2DX::setEnableSynchDigU(bool) { }
void Zavrin2DX::changedSdrSearch() { }
void Zavrin2DX::useNewTransceiver(TransceiverZavrin2) { }
void Zavrin2DX::sensorPower(double) { }
void Zavrin2DX::sensorSWR(double) { }
void Zavrin2DX::meterMic(double) { }
void Zavrin2DX::sensorTemperature(double) { }
void Zavrin2DX::sensorUpit(double) { }
void Zavrin2DX::sensorIpit(double) { }
void Zavrin2DX::preampModeChanged(bool) { }
void Zavrin2DX::changedDigOffset(int) { }
void Zavrin2DX::setRxAntSw(int) { }
void Zavrin2DX::setTxAntSw(int) { }
void Zavrin2DX::setCtcssLevel(int) { }
bool Zavrin2DX::isDeviceAvalible()
{
    return false;
}
void Zavrin2DX::on4k(bool) { }
void Zavrin2DX::onHideSpectrumSlopes(bool) { }
