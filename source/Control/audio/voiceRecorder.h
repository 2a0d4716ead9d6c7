#pragma once
#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Control/audio/VoiceFileWriter.h"
#include "Control/audio/VoiceWaveHeader.h"
#include "buffers/TamrelComplex.h"

// Records a short voice message of one receiver and plays it back into the receive road or
// as transmit audio. Start and stop run on the GUI thread, process() on the stream threads.
// The GUI side does every file operation itself and takes gainMutex only to flip the flags
// and swap the message buffer, so a stream thread never waits for the disk: playback reads
// the whole message into memory first, and recorded blocks go to a writer thread.
class voiceRecorder : public QObject
{
    Q_OBJECT
public:
    // Longest message played: it is read into memory whole.
    static constexpr qint64 kMaxPlayBytes = qint64(1) << 30;

    explicit voiceRecorder(uint N, QObject* parent = nullptr);
    ~voiceRecorder() override;

    // The voice file of this receiver: settings folder + "/voice/tranceiver" + N + ".wav".
    QString fileName() const;

    // Checks at start-up that the voice file can be opened for reading and writing.
    bool open();
    bool isOpen() const { return opened.load(); }
    bool isPlay() const { return playing.load(); }
    bool isRec() const { return recording.load(); }
    bool onPlay(bool on);
    bool onRec(bool on);
    void Stop();
    void close();
    // Largest |re| or |im| of the samples from the file's position on; the position is
    // kept. 1.0 for a file that is not open.
    float findMaxAmplitude(QFile& file);
    // One audio block of a stream thread: plays the message over it or records it.
    void process(Tamrel::complex<double>* samples, uint count, bool monoOut);

    // Largest sample magnitude of the message being played; the DSP hub scales the
    // transmitted message by its inverse.
    std::atomic<float> peakAmplitude { 1.0f };

public slots:
    void setTrxMode(bool on);

signals:
    void statePlay(uint N, bool playing);
    void stateRec(uint N, bool recording);

private:
    void resetGain();
    // A refused start of playback: flags down, statePlay(N, false), the warning.
    void refusePlay(const QString& warning);
    void finishRecording();
    // One warning when the header's count and the samples held disagree, or a sample is cut.
    void warnIfCut(const QString& path, std::uint64_t counted, qint64 held) const;
    // statePlay(N, false) for the end of the message, on the recorder's own thread.
    void reportEnd(std::uint64_t run);

    const uint receiverIndex;
    // Written under gainMutex; read without it by the getters on the stream threads.
    std::atomic<bool> opened { false };
    std::atomic<bool> playing { false };
    std::atomic<bool> recording { false };
    const std::uint32_t sampleRate = 39062;
    // Open only while recording; the writer thread owns it in between.
    QFile file;
    VoiceWaveHeader header {};
    std::atomic<bool> trxMode { false };
    // Guards the flags, the gains, the message and its position, and the hand-over of
    // recorded blocks to the writer.
    std::mutex gainMutex;
    double playGainTarget = 1.0;
    double playGain = 0.0;
    QByteArray playData;
    qint64 playPos = 0;
    // Counts accepted starts, so that the end of an earlier playback is told apart.
    std::uint64_t playRun = 0;
    VoiceFileWriter writer;
};
