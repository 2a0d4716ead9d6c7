#pragma once
#include <QByteArray>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Control/audio/VoxDetector.h"
#include "Dsp/blocks/DspTypes.h"
#include "buffers/CircularBuffer.h"
#include "buffers/RingBuffer.h"
#include "thread/WakeEvent.h"

class orvxResamplerThread;

// Microphone selection: 0 and 1 the transceiver's own inputs, 2 the host sound card's
// input, 3 and above further host audio inputs.
using Microphone = std::int32_t;

// The computer's microphone as a transmit source: host blocks at 48000 Hz are converted to
// the DSP rate, and while VOX is on this thread watches them and reports the operator's
// voice to device control as a buttons packet with only the VOX bit.
class MicrophoneZavrin2 : public QThread
{
    Q_OBJECT
public:
    static constexpr unsigned kRingSize = 4096;
    static constexpr double kHostRate = 48000.0;
    static constexpr int kPacketBytes = 22;
    static constexpr std::uint32_t kVoxBit = 0x100;

    static MicrophoneZavrin2* instance();
    ~MicrophoneZavrin2() override;

    // Host audio threads: the block goes to the converter whole or not at all.
    bool write(std::vector<COMPLEX>& block);
    // Stream socket thread: exactly len samples into the front of out, or nothing. With len 0
    // and VOX on, exactly out.size() samples; with VOX off, everything stored (out resized).
    bool read(std::vector<COMPLEX>& out, unsigned long len);
    unsigned readAvalible() const;
    unsigned writeAvalible() const;

    void setStart(bool on);
    bool isStart() const { return started.load(); }
    void setVox(bool on);
    bool vox() const { return voxRunning.load(); }
    void setVoxTimeout(unsigned ms);
    unsigned voxTimeout() const { return timeoutMs.load(); }
    void setVoxThreshold(int dB);
    int voxThreshold() const { return thresholdDb.load(); }
    void setMicrophone(Microphone m);
    Microphone microphone() const { return microphoneId.load(); }
    void reset();

signals:
    void buttons(QByteArray packet);
    void voxChanged(bool);
    void voxTimeoutChanged(uint);
    void voxThresholdChanged(int);

protected:
    void run() override;

private:
    MicrophoneZavrin2();
    // Callers hold settingsMutex.
    void setVoxActive(bool on);
    void refreshDetectorEnabled();
    void clearDetection();
    static std::int64_t nowUs();

    std::atomic<bool> voxRunning { false };
    std::atomic<unsigned> timeoutMs { VoxDetector::kHangDefaultMs };
    std::atomic<int> thresholdDb { VoxDetector::kThresholdDefaultDb };
    bool voxActive = false;
    std::atomic<Microphone> microphoneId { 0 };
    std::atomic<bool> started { false };
    std::int64_t changeTime = 0;
    mutable Tamrel::RingBuffer<COMPLEX> voxRing { kRingSize };
    bool detectorEnabled = false;
    // The hang time in detector samples, worked out when the time is set.
    std::uint64_t hangSamples = VoxDetector::hangSamples(VoxDetector::hangSeconds(VoxDetector::kHangDefaultMs));
    VoxDetector::Levels levels = VoxDetector::levelsFor(VoxDetector::kThresholdDefaultDb);
    VoxDetector::State detection;
    const QByteArray silentPacket;
    const QByteArray voxPacket;
    std::unique_ptr<orvxResamplerThread> resampler;
    // The converter's output ring: what VOX watches, or what the transmit road reads.
    std::shared_ptr<CircularBuffer<COMPLEX>> converted;
    // The detector sleeps on it until the converter has output, or VOX is switched off.
    WakeEvent converterOutput;
    std::mutex settingsMutex;
};
