#pragma once
#include <QFile>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <vector>

#include "buffers/RingBuffer.h"
#include "buffers/TamrelComplex.h"
#include "file/IQFileHeaders.h"
#include "thread/WakeEvent.h"

class QDateTime;

namespace tq {
namespace file {

// Records one receiver's IQ stream to a 24-bit stereo WAV file. The stream thread hands
// raw frames to write(), which only copies them into a ring; the object's own thread sleeps
// until a few stream packets' worth waits (or a tenth of a second has passed with less),
// empties the ring to disk and writes the final headers at close().
class IQFile : public QThread
{
    Q_OBJECT
public:
    // Fixed underlying type: settings and callers may hand in any int, which setFormat clamps.
    enum Format : int { Own = 0, Wave = 1, Hdsdr = 2 };
    Q_ENUM(Format)

    using SystemTime = tq::file::SystemTime;
    using WaveHeader = tq::file::WaveHeader;
    using OrvxHeader = tq::file::OrvxHeader;
    using WinradHeader = tq::file::WinradHeader;

    static constexpr unsigned kRingBytes = 65536;

    // The header's time record of a local date and time.
    static SystemTime systemTime(const QDateTime& local);

    explicit IQFile(QObject* parent = nullptr);
    // Finishes a running recording, so the file is complete and the thread is gone.
    ~IQFile() override;

    bool open(const QString& fileName);
    void close();
    bool isOpen() const { return m_open.load(); }

    bool write(unsigned char* data, unsigned int length);
    bool write(std::vector<Tamrel::complex<double>>& samples);

    void setSampleRate(double rate) { m_sampleRate.store(rate); }
    double sampleRate() const { return m_sampleRate.load(); }
    void setFrequency(double hz) { m_frequency.store(hz); }
    double frequency() const { return m_frequency.load(); }
    void setPreamp(double dB) { m_preamp.store(dB); }
    double preamp() const { return m_preamp.load(); }
    void setFormat(Format format);
    Format format() const { return m_format.load(); }

    // Most sample bytes a recording in this layout can hold: past it the u32 sizes of the
    // headers would wrap.
    static constexpr std::uint64_t maxDataBytes(Format format)
    {
        const std::uint64_t riffExtra = format == Wave ? 36 : 100;
        return ((0xFFFFFFFFull - riffExtra) / 6) * 6;
    }

protected:
    void run() override;
    // Lowers the data limit of the next recordings (kept to whole frames and to
    // maxDataBytes); lets tests reach the limit without writing gigabytes.
    void setDataLimit(std::uint64_t bytes);

private:
    static SystemTime currentDateTime();
    static void scale(std::vector<std::uint8_t>& frames, double gain);
    void fillWaveHeader(WaveHeader& header, long long dataBytes, Format format) const;
    void fillOrvxHeader(OrvxHeader& header) const;
    void fillWinrHeader(WinradHeader& header) const;
    // Fills the headers and writes the whole header region at the current file position.
    bool writeHeaders(long long dataBytes, Format format);
    // Rewrites only the size fields for dataBytes, in place.
    void writeSizes(long long dataBytes, Format format);
    void finish();
    std::uint64_t dataLimit() const;

    SystemTime m_startTime{};
    SystemTime m_stopTime{};
    WaveHeader m_waveHeader{};
    OrvxHeader m_orvxHeader{};
    WinradHeader m_winradHeader{};
    std::atomic<double> m_preamp{0.0};
    std::atomic<double> m_frequency{0.0};
    std::atomic<double> m_sampleRate{39062.5};
    std::atomic<Format> m_format{Hdsdr};
    QFile m_file;
    Tamrel::RingBuffer<std::uint8_t> m_ring;
    std::vector<std::uint8_t> m_conversion;
    std::atomic<bool> m_open{false};
    WakeEvent m_wake; // posted by write() once a batch waits, and by close()

    // The layout of the running recording, fixed at open so that a change of the format
    // field cannot mix two layouts in one file.
    Format m_recordFormat = Hdsdr;
    // Producer side: bytes taken into the ring this recording, and whether more are refused.
    std::uint64_t m_accepted = 0;
    std::uint64_t m_limitOverride = 0;
    std::atomic<bool> m_refusing{false};
    std::atomic<bool> m_limitReached{false};
    // Writer side.
    long long m_dataBytes = 0;
    bool m_sizesFailed = false;
    std::vector<std::uint8_t> m_work;
};

} // namespace file
} // namespace tq
