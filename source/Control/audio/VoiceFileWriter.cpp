#include "VoiceFileWriter.h"

#include <QFile>

#include <pthread.h>

#include <algorithm>
#include <chrono>

namespace
{
constexpr unsigned kChunkSamples = 8192;
// The writer is woken when half a chunk waits (about 0.1 s of audio, far below the ring's
// 6.7 s), and looks by itself after a tenth of a second with less.
constexpr unsigned kWakeSamples = kChunkSamples / 2;
constexpr std::chrono::milliseconds kLongestWait { 100 };
} // namespace

VoiceFileWriter::~VoiceFileWriter()
{
    finish();
}

VoiceFileWriter::VoiceFileWriter()
    : m_ring(kRingSamples)
    , m_chunk(kChunkSamples)
{
}

void VoiceFileWriter::start(QFile* file)
{
    finish();
    m_ring.clear();
    m_file = file;
    m_written = 0;
    m_dropped.store(0);
    m_stopping.store(false);
    m_thread = std::thread(&VoiceFileWriter::run, this);
}

bool VoiceFileWriter::push(const Tamrel::complex<double>* samples, unsigned count)
{
    if (count == 0)
        return true;
    if (m_ring.write(samples, count)) {
        if (m_ring.readAvailable() >= kWakeSamples)
            m_wake.post();
        return true;
    }
    m_dropped.fetch_add(1);
    return false;
}

std::uint64_t VoiceFileWriter::finish()
{
    if (!m_thread.joinable())
        return 0;
    m_stopping.store(true);
    m_wake.post();
    m_thread.join();
    // Blocks pushed after the thread's last pass.
    drain();
    m_file = nullptr;
    return m_written;
}

void VoiceFileWriter::run()
{
    // Named, so that what it costs is seen apart from the threads around it.
    pthread_setname_np(pthread_self(), "VoiceFileWriter");
    while (!m_stopping.load()) {
        drain();
        m_wake.wait(kLongestWait);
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
