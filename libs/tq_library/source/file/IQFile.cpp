#include "file/IQFile.h"

#include <QDateTime>
#include <QtDebug>

#include <algorithm>
#include <chrono>
#include <array>
#include <cmath>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>

#include <unistd.h>

#include "file/IQSamples.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "The recording headers are written as in memory and must be little-endian"
#endif

namespace tq {
namespace file {

namespace {

// The writer waits for a little more than one stream frame before it touches the disk.
constexpr unsigned kMinPassBytes = 101;
// It is woken once four stream packets' worth waits (a quarter of a second at the lowest
// rate, 2.6 ms at the highest; 50 packets of room are left), and looks by itself when a tenth
// of a second passed with less: few wake-ups, and the file on disk stays that close to the
// stream.
constexpr unsigned kWakeBytes = 4 * 1200;
constexpr std::chrono::milliseconds kLongestWait{100};
constexpr std::size_t kMaxHeaderBytes = sizeof(WaveHeader) + sizeof(WinradHeader) + 8;
// Where the size fields lie in the file.
constexpr off_t kRiffSizeOffset = offsetof(WaveHeader, riffSize);
constexpr off_t kWaveDataSizeOffset = offsetof(WaveHeader, nextSize);
constexpr off_t kHdsdrDataSizeOffset = sizeof(WaveHeader) + sizeof(WinradHeader) + 4;

std::uint32_t toU32(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

void setTag(char (&tag)[4], const char* text)
{
    std::memcpy(tag, text, 4);
}

} // namespace

IQFile::IQFile(QObject* parent) : QThread(parent)
{
    m_ring.resize(kRingBytes);
    m_conversion.reserve(kRingBytes);
    m_work.reserve(kRingBytes);
}

IQFile::~IQFile()
{
    close();
}

void IQFile::setFormat(Format format)
{
    m_format.store(static_cast<Format>(std::clamp(static_cast<int>(format), int(Own), int(Hdsdr))));
}

void IQFile::setDataLimit(std::uint64_t bytes)
{
    m_limitOverride = bytes - bytes % kIqFrameBytes;
}

std::uint64_t IQFile::dataLimit() const
{
    const std::uint64_t hard = maxDataBytes(m_recordFormat);
    return m_limitOverride != 0 ? std::min(m_limitOverride, hard) : hard;
}

bool IQFile::open(const QString& fileName)
{
    if (m_open.load()) {
        qWarning() << __PRETTY_FUNCTION__ << "already opened!";
        return false;
    }
    m_file.setFileName(fileName);
    // Unbuffered: the writer thread's single write per pass goes straight to the file and
    // its result tells whether the bytes landed.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        qWarning() << __PRETTY_FUNCTION__ << "Failed to open file for writing!\n";
        return false;
    }
    m_recordFormat = format();
    m_startTime = currentDateTime();
    m_stopTime = SystemTime{};
    // Complete headers for an empty recording, so that even a file whose recording never
    // finished describes itself; they are rewritten with the real sizes at the end.
    if (!writeHeaders(0, m_recordFormat)) {
        m_file.close();
        return false;
    }

    m_ring.clear();
    m_accepted = 0;
    m_dataBytes = 0;
    m_refusing.store(false);
    m_limitReached.store(false);
    m_sizesFailed = false;
    m_open.store(true);
    start(QThread::InheritPriority);
    return true;
}

void IQFile::close()
{
    if (!m_open.load())
        return;
    m_open.store(false);
    m_wake.post();
    wait();
}

bool IQFile::write(unsigned char* data, unsigned int length)
{
    if (!m_open.load() || m_refusing.load() || data == nullptr || length == 0)
        return false;
    if (m_accepted + length > dataLimit()) {
        m_limitReached.store(true);
        m_refusing.store(true);
        return false;
    }
    if (!m_ring.write(data, length))
        return false;
    m_accepted += length;
    if (m_ring.readAvailable() >= kWakeBytes)
        m_wake.post();
    return true;
}

bool IQFile::write(std::vector<Tamrel::complex<double>>& samples)
{
    if (!m_open.load())
        return false;
    const std::size_t bytes = samples.size() * kIqFrameBytes;
    // A block that could never fit is refused before it is converted, which also keeps the
    // conversion buffer within the capacity reserved for it.
    if (bytes == 0 || bytes > kRingBytes)
        return false;
    m_conversion.resize(bytes);
    complexToIqFrames(samples.data(), samples.size(), m_conversion.data());
    return write(m_conversion.data(), static_cast<unsigned>(bytes));
}

void IQFile::run()
{
    const Format format = m_recordFormat;
    const double gain = format == Hdsdr ? std::pow(10.0, 1.5) : 100.0;
    bool failed = false;
    bool limitReported = false;
    const char* const where = __PRETTY_FUNCTION__;

    const auto reportLimit = [this, &limitReported, where] {
        if (limitReported || !m_limitReached.load())
            return;
        limitReported = true;
        qWarning() << where
                   << "the file has reached its size limit, further IQ data is dropped!";
    };
    // Moves the whole frames waiting in the ring to the file when at least minBytes wait.
    const auto pass = [&](unsigned minBytes) {
        const unsigned used = m_ring.readAvailable();
        const unsigned n = used - used % kIqFrameBytes;
        if (used < minBytes || n == 0)
            return false;
        m_work.resize(n);
        m_ring.read(m_work);
        if (failed)
            return true;
        if (format != Own)
            scale(m_work, gain);
        const qint64 written = m_file.write(reinterpret_cast<const char*>(m_work.data()), n);
        if (written > 0) {
            m_dataBytes += written - written % static_cast<qint64>(kIqFrameBytes);
            writeSizes(m_dataBytes, format);
        }
        if (written != static_cast<qint64>(n)) {
            // Keep the headers true to what is on disk rather than to what was sent.
            failed = true;
            m_refusing.store(true);
            qWarning() << where
                       << "Failed to write IQ data, the recording takes no more samples!";
        }
        return true;
    };

    while (m_open.load()) {
        reportLimit();
        if (!pass(kMinPassBytes))
            m_wake.wait(kLongestWait);
    }
    // Blocks that write() accepted before close() belong to the recording.
    pass(static_cast<unsigned>(kIqFrameBytes));
    reportLimit();
    finish();
}

void IQFile::finish()
{
    m_stopTime = currentDateTime();
    if (m_file.seek(0))
        writeHeaders(m_dataBytes, m_recordFormat);
    else
        qWarning() << __PRETTY_FUNCTION__ << "Failed to rewrite the headers:" << m_file.errorString();
    m_file.close();
    m_ring.clear();
}

bool IQFile::writeHeaders(long long dataBytes, Format format)
{
    fillWaveHeader(m_waveHeader, dataBytes, format);
    fillOrvxHeader(m_orvxHeader);
    fillWinrHeader(m_winradHeader);

    std::array<char, kMaxHeaderBytes> region{};
    std::size_t size = 0;
    const auto append = [&region, &size](const void* p, std::size_t n) {
        std::memcpy(region.data() + size, p, n);
        size += n;
    };
    append(&m_waveHeader, sizeof m_waveHeader);
    if (format == Hdsdr) {
        const std::uint32_t d = static_cast<std::uint32_t>(dataBytes);
        append(&m_winradHeader, sizeof m_winradHeader);
        append("data", 4);
        append(&d, sizeof d);
    } else if (format == Own) {
        append(&m_orvxHeader, sizeof m_orvxHeader);
        append("data", 4);
    }
    if (m_file.write(region.data(), static_cast<qint64>(size)) != static_cast<qint64>(size)) {
        qWarning() << __PRETTY_FUNCTION__ << "Failed to write the headers:" << m_file.errorString();
        return false;
    }
    return true;
}

void IQFile::writeSizes(long long dataBytes, Format format)
{
    // After the samples they count, so the headers never claim a byte the disk has not
    // taken: a recording whose process dies reads up to its last whole pass. pwrite leaves
    // the file position, where the next pass appends, alone.
    const std::uint32_t d = static_cast<std::uint32_t>(dataBytes);
    const std::uint32_t riff = d + (format == Wave ? 36u : 100u);
    const int fd = m_file.handle();
    bool ok = ::pwrite(fd, &riff, sizeof riff, kRiffSizeOffset) == static_cast<ssize_t>(sizeof riff);
    if (format != Own) {
        const off_t at = format == Wave ? kWaveDataSizeOffset : kHdsdrDataSizeOffset;
        ok = ::pwrite(fd, &d, sizeof d, at) == static_cast<ssize_t>(sizeof d) && ok;
    }
    if (!ok && !m_sizesFailed) {
        m_sizesFailed = true;
        qWarning() << __PRETTY_FUNCTION__
                   << "Failed to keep the header sizes current; a crash would lose the recording's length:"
                   << qt_error_string(errno);
    }
}

void IQFile::fillWaveHeader(WaveHeader& header, long long dataBytes, Format format) const
{
    const std::uint32_t d = static_cast<std::uint32_t>(dataBytes);
    const std::uint32_t rate = toU32(sampleRate());
    setTag(header.riffTag, "RIFF");
    // The extended layouts count d + 100 here whatever their real length; readers of the
    // own layout take d from it, as its data tag carries no size.
    header.riffSize = d + 100;
    setTag(header.waveTag, "WAVE");
    setTag(header.fmtTag, "fmt ");
    header.fmtSize = 16;
    header.audioFormat = 1;
    header.channels = 2;
    header.sampleRate = rate;
    header.byteRate = (rate * 48u) / 8u;
    header.blockAlign = 6;
    header.bitsPerSample = 24;
    switch (format) {
    case Own:
        setTag(header.nextTag, "orvx");
        header.nextSize = sizeof(OrvxHeader);
        break;
    case Hdsdr:
        setTag(header.nextTag, "auxi");
        header.nextSize = sizeof(WinradHeader);
        break;
    case Wave:
        setTag(header.nextTag, "data");
        header.nextSize = d;
        header.riffSize = d + 36;
        break;
    }
}

void IQFile::fillOrvxHeader(OrvxHeader& header) const
{
    header.version = 1;
    header.startTime = m_startTime;
    header.stopTime = m_stopTime;
    header.reserved = 0;
    header.frequency = frequency();
    header.sampleRate = sampleRate();
    header.preamp = preamp();
}

void IQFile::fillWinrHeader(WinradHeader& header) const
{
    header.startTime = m_startTime;
    header.stopTime = m_stopTime;
    header.centerFrequency = toU32(frequency());
    std::memset(header.unused, 0, sizeof header.unused);
}

IQFile::SystemTime IQFile::currentDateTime()
{
    return systemTime(QDateTime::currentDateTime());
}

IQFile::SystemTime IQFile::systemTime(const QDateTime& local)
{
    const QDate date = local.date();
    const QTime time = local.time();
    SystemTime t;
    t.year = static_cast<std::uint16_t>(date.year());
    t.month = static_cast<std::uint16_t>(date.month());
    t.dayOfWeek = static_cast<std::uint16_t>(date.dayOfWeek());
    t.day = static_cast<std::uint16_t>(date.day());
    t.hour = static_cast<std::uint16_t>(time.hour());
    t.minute = static_cast<std::uint16_t>(time.minute());
    t.second = static_cast<std::uint16_t>(time.second());
    t.milliseconds = static_cast<std::uint16_t>(time.msec());
    return t;
}

void IQFile::scale(std::vector<std::uint8_t>& frames, double gain)
{
    scaleIqFrames(frames.data(), frames.size(), gain);
}

} // namespace file
} // namespace tq
