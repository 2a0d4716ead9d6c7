#include "MicrophoneZavrin2.h"

#include <QDebug>
#include <QtEndian>

#include <chrono>

#include "Control/driver/Stream/ButtonsPacket.h"
#include "Dsp/blocks/resample/orvxResamplerThread.h"
#include "vector/FpuGuard.h"

namespace
{
QByteArray statusPacket(bool vox)
{
    QByteArray packet(MicrophoneZavrin2::kPacketBytes, '\0');
    const std::uint32_t word = vox ? MicrophoneZavrin2::kVoxBit : 0u;
    qToLittleEndian<quint32>(word, packet.data() + ButtonsPacket::kStatusOffset);
    return packet;
}
} // namespace

MicrophoneZavrin2* MicrophoneZavrin2::instance()
{
    static MicrophoneZavrin2 microphone;
    return &microphone;
}

MicrophoneZavrin2::MicrophoneZavrin2()
    : silentPacket(statusPacket(false))
    , voxPacket(statusPacket(true))
    , resampler(std::make_unique<orvxResamplerThread>())
    , converted(resampler->buffer())
{
    setObjectName(QStringLiteral("MicrophoneZavrin2DX"));
    resampler->setObjectName(QStringLiteral("RsMicrophone"));
    resampler->init(kHostRate, VoxDetector::kRate);
    resampler->setOutputWake(&converterOutput);
}

MicrophoneZavrin2::~MicrophoneZavrin2()
{
    if (voxRunning.exchange(false)) {
        converterOutput.post();
        wait();
    }
    // The converter's worker posts to converterOutput, which goes with this object.
    resampler->close();
}

std::int64_t MicrophoneZavrin2::nowUs()
{
    // Monotonic: a clock set back must not hold VOX off, nor one set forward skip the guard.
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

bool MicrophoneZavrin2::write(std::vector<COMPLEX>& block)
{
    return resampler->write(block);
}

bool MicrophoneZavrin2::read(std::vector<COMPLEX>& out, unsigned long len)
{
    if (len > out.size()) {
        qWarning() << __PRETTY_FUNCTION__ << ": block of" << out.size() << "samples cannot take" << len;
        return false;
    }
    // Neither ring ever holds more.
    if (len > kRingSize)
        return false;
    if (voxRunning.load()) {
        if (len == 0)
            return voxRing.read(out);
        return voxRing.read(out.data(), unsigned(len));
    }
    if (len == 0)
        return converted->read(out, false);
    return converted->read(out.data(), int(len));
}

unsigned MicrophoneZavrin2::readAvalible() const
{
    if (voxRunning.load())
        return voxRing.readAvailable();
    return converted->readAvailable();
}

unsigned MicrophoneZavrin2::writeAvalible() const
{
    return voxRing.writeAvailable();
}

void MicrophoneZavrin2::setStart(bool on)
{
    if (on == started.load())
        return;
    std::lock_guard<std::mutex> lock(settingsMutex);
    started.store(on);
    voxRing.clear();
    clearDetection();
    refreshDetectorEnabled();
    if (on)
        resampler->open();
    else
        resampler->close();
    changeTime = nowUs();
}

void MicrophoneZavrin2::setVox(bool on)
{
    if (voxRunning.exchange(on) == on)
        return;
    {
        std::lock_guard<std::mutex> lock(settingsMutex);
        voxRing.clear();
        refreshDetectorEnabled();
        clearDetection();
        changeTime = nowUs();
    }
    // The detector takes settingsMutex on every pass, so it is never held here while waiting.
    if (on) {
        start(QThread::InheritPriority);
    } else {
        converterOutput.post();
        wait();
    }
}

void MicrophoneZavrin2::setVoxTimeout(unsigned ms)
{
    const unsigned clamped = VoxDetector::clampHangMs(ms);
    if (clamped == timeoutMs.load())
        return;
    std::lock_guard<std::mutex> lock(settingsMutex);
    timeoutMs.store(clamped);
    hangSamples = VoxDetector::hangSamples(VoxDetector::hangSeconds(clamped));
}

void MicrophoneZavrin2::setVoxThreshold(int dB)
{
    const int clamped = VoxDetector::clampThreshold(dB);
    if (clamped == thresholdDb.load())
        return;
    std::lock_guard<std::mutex> lock(settingsMutex);
    thresholdDb.store(clamped);
    levels = VoxDetector::levelsFor(clamped);
}

void MicrophoneZavrin2::setMicrophone(Microphone m)
{
    if (m < 0) {
        qWarning() << __PRETTY_FUNCTION__ << ": no microphone" << m << "- selection stays"
                   << microphoneId.load();
        return;
    }
    std::lock_guard<std::mutex> lock(settingsMutex);
    microphoneId.exchange(m);
    refreshDetectorEnabled();
    if (!detectorEnabled)
        clearDetection();
    if (!voxRunning.load())
        setVoxActive(false);
    changeTime = nowUs();
}

void MicrophoneZavrin2::reset()
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    clearDetection();
    voxRing.clear();
    setVoxActive(false);
}

void MicrophoneZavrin2::setVoxActive(bool on)
{
    if (on == voxActive)
        return;
    voxActive = on;
    qDebug() << __PRETTY_FUNCTION__ << on;
    emit buttons(on ? voxPacket : silentPacket);
}

void MicrophoneZavrin2::refreshDetectorEnabled()
{
    detectorEnabled = microphoneId.load() >= 2 && voxRunning.load();
}

void MicrophoneZavrin2::clearDetection()
{
    // The hang goes with the detection: a cleared detector whose count still ran would
    // report the rest of the old hang as voice.
    detection.clear();
}

void MicrophoneZavrin2::run()
{
    tqv::FlushDenormalsGuard flushToZero;
    // The converter's ring never holds more, so reading into this never allocates again.
    std::vector<COMPLEX> block(200);
    block.reserve(converted->capacity());
    // The flag is tested on every pass: audio that keeps arriving must not keep setVox(false)
    // waiting.
    while (voxRunning.load()) {
        if (!converted->read(block, false)) {
            // Until the converter's next output, or setVox(false).
            converterOutput.wait();
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(settingsMutex);
            // Switched off while this block was on its way: switching off reports nothing.
            if (!voxRunning.load())
                break;
            if (detectorEnabled)
                VoxDetector::detect(
                    block.data(), block.size(), levels, hangSamples, detection);
            const bool guardOver = nowUs() - changeTime > VoxDetector::kGuardUs;
            setVoxActive(detection.detected && started.load() && microphoneId.load() >= 2 && guardOver);
        }
        // Whole or not at all: what the transmit road has not taken yet stays.
        voxRing.write(block.data(), unsigned(block.size()));
    }
}
