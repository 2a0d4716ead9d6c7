#include "VoiceFileWriter.h"

#include <QFile>

#include <algorithm>
#include <chrono>

namespace
{
// Short enough that the ring never fills, long enough to write in large pieces.
constexpr std::chrono::milliseconds kPollInterval { 2 };
constexpr unsigned kChunkSamples = 8192;
} // namespace

VoiceFileWriter::~VoiceFileWriter()
{
    finish();
}

void VoiceFileWriter::start(QFile* file)
{
    finish();
    if (m_ring.capacity() != kRingSamples)
        m_ring.resize(kRingSamples);
    m_ring.clear();
    m_chunk.resize(kChunkSamples);
    m_file = file;
    m_written = 0;
    m_dropped.store(0);
    m_stopping = false;
    m_thread = std::thread(&VoiceFileWriter::run, this);
}

bool VoiceFileWriter::push(const Tamrel::complex<double>* samples, unsigned count)
{
    if (count == 0)
        return true;
    if (m_ring.write(samples, count))
        return true;
    m_dropped.fetch_add(1);
    return false;
}

std::uint64_t VoiceFileWriter::finish()
{
    if (!m_thread.joinable())
        return 0;
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
    // Blocks pushed after the thread's last pass.
    drain();
    m_file = nullptr;
    return m_written;
}

void VoiceFileWriter::run()
{
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    while (!m_stopping) {
        lock.unlock();
        drain();
        lock.lock();
        m_wake.wait_for(lock, kPollInterval, [this] { return m_stopping; });
    }
}

void VoiceFileWriter::drain()
{
    for (;;) {
        const unsigned stored = m_ring.readAvailable();
        if (stored == 0)
            return;
        const unsigned n = std::min(stored, kChunkSamples);
        if (!m_ring.read(m_chunk.data(), n))
            return;
        // A failed write is not retried: the header then counts what the file really took.
        const qint64 took = m_file->write(reinterpret_cast<const char*>(m_chunk.data()),
            qint64(n) * qint64(sizeof(Tamrel::complex<double>)));
        if (took > 0)
            m_written += std::uint64_t(took);
    }
}
