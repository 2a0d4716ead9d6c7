#include "voiceRecorder.h"

#include <QDebug>
#include <QMessageBox>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "Common.h"

namespace
{
constexpr qint64 kSampleBytes = qint64(VoiceWaveHeader::kBytesPerSample);
constexpr qint64 kHeaderBytes = qint64(VoiceWaveHeader::kSize);

// Largest |re| or |im| over the whole samples of bytes; 0 without any.
float maxAmplitude(const char* bytes, qint64 size)
{
    double peak = 0.0;
    Tamrel::complex<double> s;
    for (qint64 at = 0; at + kSampleBytes <= size; at += kSampleBytes) {
        std::memcpy(&s, bytes + at, sizeof(s));
        peak = std::max({ peak, std::fabs(s.re), std::fabs(s.im) });
    }
    return float(peak);
}

void monoInPlace(Tamrel::complex<double>* samples, uint count)
{
    for (uint i = 0; i < count; ++i)
        samples[i].im = samples[i].re;
}
} // namespace

voiceRecorder::voiceRecorder(uint N, QObject* parent)
    : QObject(parent)
    , receiverIndex(N)
{
}

voiceRecorder::~voiceRecorder()
{
    // A recording still running is finished, so its file keeps a valid header.
    close();
}

QString voiceRecorder::fileName() const
{
    return Common::settingsPath() + QStringLiteral("/voice/tranceiver") + QString::number(receiverIndex)
        + QStringLiteral(".wav");
}

bool voiceRecorder::open()
{
    // A file object of its own: the member may belong to a running recording.
    QFile check(fileName());
    if (check.open(QIODevice::ReadWrite)) {
        check.close();
        std::lock_guard<std::mutex> lock(gainMutex);
        opened.store(true);
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(gainMutex);
        opened.store(false);
    }
    QMessageBox::critical(
        nullptr, QString(), QStringLiteral("RX %1: ").arg(receiverIndex) + tr("Can't open voice wave file."));
    return false;
}

void voiceRecorder::resetGain()
{
    playGainTarget = 1.0;
    playGain = 0.0;
}

void voiceRecorder::refusePlay(const QString& warning)
{
    {
        std::lock_guard<std::mutex> lock(gainMutex);
        opened.store(false);
        playing.store(false);
    }
    emit statePlay(receiverIndex, false);
    qWarning().noquote() << warning;
}

bool voiceRecorder::onPlay(bool on)
{
    {
        std::lock_guard<std::mutex> lock(gainMutex);
        if ((opened.load() && playing.load() && on) || recording.load())
            return false;
        if (on && playing.load())
            return true;
    }
    if (!on) {
        // The message is released here, on the GUI thread, also after the stream thread
        // ended the playback at the end of the file.
        QByteArray released;
        bool wasPlaying;
        {
            std::lock_guard<std::mutex> lock(gainMutex);
            resetGain();
            wasPlaying = playing.exchange(false);
            std::swap(released, playData);
            playPos = 0;
        }
        if (wasPlaying)
            emit statePlay(receiverIndex, false);
        return true;
    }

    // Each refusal keeps the recorder's own words and adds the file and what is wrong with it.
    const QString path = fileName();
    const auto refuse = [this, &path](const QString& words, const QString& reason) {
        refusePlay(words + QLatin1Char(' ') + path + QStringLiteral(": ") + reason);
        return false;
    };
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("VoiceRecorder%1 : Can't open file for read!").arg(receiverIndex),
            source.errorString());
    const QByteArray head = source.read(kHeaderBytes);
    if (head.isEmpty())
        return refuse(QStringLiteral("VoiceRecorder : file for read is empty!"),
            source.size() == 0 ? QStringLiteral("no bytes") : source.errorString());
    const QString badHeader = QStringLiteral("VoiceRecorder : file for read -> bad wave header!");
    VoiceWaveHeader read {};
    if (!VoiceWaveHeader::fromBytes(head.constData(), std::size_t(head.size()), read))
        return refuse(
            badHeader, QStringLiteral("only %1 of the %2 header bytes").arg(head.size()).arg(kHeaderBytes));
    const QString refusal = read.refusal(sampleRate);
    if (!refusal.isEmpty())
        return refuse(badHeader, refusal);
    const qint64 sampleBytes = source.size() - kHeaderBytes;
    if (sampleBytes > kMaxPlayBytes)
        return refuse(QStringLiteral("VoiceRecorder : file for read is too long!"),
            QStringLiteral("%1 sample bytes, at most %2 are played").arg(sampleBytes).arg(kMaxPlayBytes));
    warnIfCut(path, read.dataSize, sampleBytes);
    QByteArray message = source.readAll();
    source.close();
    header = read;
    peakAmplitude.store(maxAmplitude(message.constData(), message.size()));
    {
        std::lock_guard<std::mutex> lock(gainMutex);
        resetGain();
        std::swap(message, playData);
        playPos = 0;
        ++playRun;
        opened.store(true);
        playing.store(true);
    }
    emit statePlay(receiverIndex, true);
    return true;
}

void voiceRecorder::warnIfCut(const QString& path, std::uint64_t counted, qint64 held) const
{
    // The reader plays every byte after the header whatever the header counts: a recording
    // that a crash or a full disk cut short still plays, and the user learns why it is short.
    QStringList what;
    if (counted != std::uint64_t(held))
        what << QStringLiteral("its header counts %1 sample bytes, the file holds %2").arg(counted).arg(held);
    if (held % kSampleBytes != 0)
        what << QStringLiteral("its last %1 bytes are part of a sample").arg(held % kSampleBytes);
    if (what.isEmpty())
        return;
    qWarning().noquote() << QStringLiteral("VoiceRecorder : file for read is incomplete! ") + path
            + QStringLiteral(": ") + what.join(QStringLiteral(", "))
            + QStringLiteral("; playing what it holds");
}

float voiceRecorder::findMaxAmplitude(QFile& source)
{
    if (!source.isOpen())
        return 1.0f;
    const qint64 at = source.pos();
    const QByteArray rest = source.readAll();
    source.seek(at);
    return maxAmplitude(rest.constData(), rest.size());
}

bool voiceRecorder::onRec(bool on)
{
    {
        std::lock_guard<std::mutex> lock(gainMutex);
        if (on && opened.load() && recording.load())
            return true;
        if (playing.load())
            return false;
    }
    if (!on) {
        bool wasRecording;
        {
            std::lock_guard<std::mutex> lock(gainMutex);
            wasRecording = recording.exchange(false);
            if (wasRecording)
                opened.store(false);
        }
        if (!wasRecording)
            return true;
        finishRecording();
        return true;
    }
    if (recording.load())
        return true;

    file.setFileName(fileName());
    // Unbuffered: what the writer thread takes goes to the disk at once, so a process that
    // dies mid-message leaves every block written so far, not a buffer's worth fewer.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        QMessageBox::critical(nullptr, QString(), tr("Can't open a file for writing!"));
        {
            std::lock_guard<std::mutex> lock(gainMutex);
            opened.store(false);
        }
        emit stateRec(receiverIndex, false);
        qWarning().noquote() << "VoiceRecorder : can't open a file for writing!";
        return false;
    }
    // The complete header of an empty message, so that an interrupted recording still reads.
    header = VoiceWaveHeader::make(sampleRate, 0);
    file.write(reinterpret_cast<const char*>(&header), kHeaderBytes);
    writer.start(&file);
    {
        std::lock_guard<std::mutex> lock(gainMutex);
        opened.store(true);
        recording.store(true);
    }
    return true;
}

void voiceRecorder::Stop()
{
    if (isPlay()) {
        onPlay(false);
        emit statePlay(receiverIndex, false);
    } else if (isRec()) {
        onRec(false);
        emit stateRec(receiverIndex, false);
    }
}

void voiceRecorder::close()
{
    QByteArray released;
    bool wasRecording;
    {
        std::lock_guard<std::mutex> lock(gainMutex);
        opened.store(false);
        playing.store(false);
        wasRecording = recording.exchange(false);
        std::swap(released, playData);
        playPos = 0;
    }
    if (wasRecording)
        finishRecording();
}

void voiceRecorder::finishRecording()
{
    // No stream thread pushes any more: the writer takes the rest, then the header is
    // completed with the bytes the file really took.
    const std::uint64_t dataBytes = writer.finish();
    if (writer.droppedBlocks() > 0)
        qWarning().noquote() << QStringLiteral("VoiceRecorder : %1 blocks lost, the disk was too slow!")
                                    .arg(writer.droppedBlocks());
    header = VoiceWaveHeader::make(sampleRate, dataBytes);
    // Where the file cannot go back (a pipe), the placeholder stays rather than a header
    // landing behind the samples.
    if (file.seek(0))
        file.write(reinterpret_cast<const char*>(&header), kHeaderBytes);
    file.close();
}

void voiceRecorder::setTrxMode(bool on)
{
    trxMode.store(on);
}

void voiceRecorder::reportEnd(std::uint64_t run)
{
    if (QThread::currentThread() == thread()) {
        emit statePlay(receiverIndex, false);
        return;
    }
    // Sent from the recorder's own thread, where every start is announced: emitted here, the
    // end could reach the receivers after a start that the GUI thread made meanwhile. An end
    // that a newer playback made stale is dropped.
    QMetaObject::invokeMethod(
        this,
        [this, run] {
            bool current;
            {
                std::lock_guard<std::mutex> lock(gainMutex);
                current = run == playRun;
            }
            if (current)
                emit statePlay(receiverIndex, false);
        },
        Qt::QueuedConnection);
}

void voiceRecorder::process(Tamrel::complex<double>* samples, uint count, bool monoOut)
{
    if (samples == nullptr)
        count = 0;
    bool ended = false;
    bool untouched = false;
    std::uint64_t endedRun = 0;
    {
        std::lock_guard<std::mutex> lock(gainMutex);
        if (!opened.load())
            return;
        if (playing.load()) {
            const qint64 want = qint64(count) * kSampleBytes;
            const qint64 left = playData.size() - playPos;
            if (left >= want) {
                if (want > 0)
                    std::memcpy(samples, playData.constData() + playPos, std::size_t(want));
                playPos += want;
            } else {
                // The message ends in this block: a partial rest is padded with silence.
                ended = true;
                endedRun = playRun;
                untouched = left == 0;
                opened.store(false);
                playing.store(false);
                if (!untouched) {
                    std::memset(samples, 0, std::size_t(want));
                    std::memcpy(samples, playData.constData() + playPos, std::size_t(left));
                    playPos += left;
                }
            }
            if (!untouched) {
                // Fades in from silence with a time constant of 100 samples.
                for (uint i = 0; i < count; ++i) {
                    if (playGain != playGainTarget)
                        playGain = 0.99 * playGain + 0.01 * playGainTarget;
                    samples[i].re *= playGain;
                    samples[i].im *= playGain;
                }
            }
        } else if (recording.load() && count > 0) {
            monoInPlace(samples, count);
            writer.push(samples, count);
        }
    }
    if (ended)
        reportEnd(endedRun);
    if (untouched)
        return;
    if (count > 0 && monoOut)
        monoInPlace(samples, count);
}
