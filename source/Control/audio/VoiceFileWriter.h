#pragma once
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "buffers/RingBuffer.h"
#include "buffers/TamrelComplex.h"
#include "thread/WakeEvent.h"

class QFile;

// Moves recorded audio from the stream threads to disk. push() only copies a block into a
// ring under its spin lock and wakes the writer's own thread once a chunk's worth waits; the
// thread empties the ring into the file then, or when a tenth of a second has passed with
// less, so no stream thread ever waits for the disk.
class VoiceFileWriter
{
public:
    // About 6.7 s of audio at the DSP rate: far more than the writer ever lags.
    static constexpr unsigned kRingSamples = 1u << 18;

    // The ring and the chunk are made here, with the recorder, rather than at a recording's
    // start: megabytes zeroed there held the host's GUI thread at its call.
    VoiceFileWriter();
    ~VoiceFileWriter();
    VoiceFileWriter(const VoiceFileWriter&) = delete;
    VoiceFileWriter& operator=(const VoiceFileWriter&) = delete;

    // Takes the open file until finish(); samples are appended at its current position.
    void start(QFile* file);
    // Stream thread: stores the whole block or, when the ring is full, drops it.
    bool push(const Tamrel::complex<double>* samples, unsigned count);
    // Stops the thread, writes what is left and gives the file back. Returns the sample
    // bytes the file took since start(); 0 when nothing was started.
    std::uint64_t finish();
    // Blocks refused since start() because the ring was full.
    std::uint64_t droppedBlocks() const { return m_dropped.load(); }

private:
    void run();
    void drain();

    Tamrel::RingBuffer<Tamrel::complex<double>> m_ring;
    std::vector<Tamrel::complex<double>> m_chunk;
    QFile* m_file = nullptr;
    std::uint64_t m_written = 0;
    std::atomic<std::uint64_t> m_dropped { 0 };
    std::thread m_thread;
    WakeEvent m_wake;
    std::atomic<bool> m_stopping { false };
};
