#pragma once
// Shared by the microphone tests: the process-wide microphone put back at rest, a record of
// its packets taken on whichever thread sends them, and a pump that feeds it host audio and
// drains what it hands on.
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QVector>

#include <functional>
#include <mutex>
#include <vector>

#include "Control/audio/MicrophoneZavrin2.h"

namespace mictest
{

inline MicrophoneZavrin2* mic()
{
    return MicrophoneZavrin2::instance();
}

// The packet device control must see, built from its description rather than the code.
inline QByteArray expectedPacket(bool vox)
{
    QByteArray p(22, '\0');
    if (vox)
        p[19] = '\x01';
    return p;
}

inline bool atRest()
{
    return !mic()->vox() && !mic()->isStart() && mic()->microphone() == 0 && !mic()->isRunning();
}

// Back to the state every test starts from: VOX off, stopped, selection 0, default settings,
// nothing reported active and nothing left in the rings.
inline void putAtRest()
{
    mic()->setVox(false);
    // A start empties the converter's rings, whatever was written while stopped.
    mic()->setStart(true);
    mic()->setStart(false);
    mic()->setMicrophone(0);
    mic()->reset();
    mic()->setVoxTimeout(500);
    mic()->setVoxThreshold(-30);
    std::vector<COMPLEX> rest;
    mic()->read(rest, 0);
}

// Monotonic time in ns since the log was made; packets are stamped on the sending thread.
class PacketLog
{
public:
    struct Entry {
        qint64 ns;
        QByteArray packet;
        QThread* thread;
    };

    PacketLog()
    {
        clock.start();
        connection = QObject::connect(mic(), &MicrophoneZavrin2::buttons, [this](const QByteArray& p) {
            std::lock_guard<std::mutex> lock(mutex);
            log.append({ clock.nsecsElapsed(), p, QThread::currentThread() });
        });
    }
    ~PacketLog() { QObject::disconnect(connection); }

    qint64 now() const { return clock.nsecsElapsed(); }
    QVector<Entry> entries() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }
    int count() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return log.size();
    }
    int firstActive() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (int i = 0; i < log.size(); ++i)
            if (log[i].packet == expectedPacket(true))
                return i;
        return -1;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        log.clear();
    }

private:
    QElapsedTimer clock;
    // A standard mutex, so that ThreadSanitizer sees the ordering it gives.
    mutable std::mutex mutex;
    QVector<Entry> log;
    QMetaObject::Connection connection;
};

// Feeds the microphone constant host audio in 10 ms blocks and drains what it hands on,
// keeping well under a ring's worth in flight so that nothing is dropped on the way.
class Pump
{
public:
    static constexpr int kBlock = 480;

    // Feeds at least `hostSamples` samples (without end when negative), or until `until`
    // holds, and then drains until everything fed has come out. Every run leaves nothing on
    // its way: the next run would count those samples as its own, end before its own came out
    // and leave them in turn, and its writes would put more than a ring's worth in flight, so
    // that the detector drops a whole block and the count stays short for good. False when
    // that did not happen within the time, or `until` never held.
    bool run(
        COMPLEX value, qint64 hostSamples, const std::function<bool()>& until = {}, int timeoutMs = 15000)
    {
        std::vector<COMPLEX> block(kBlock, value);
        std::vector<COMPLEX> out(MicrophoneZavrin2::kRingSize);
        qint64 written = 0;
        qint64 drained = 0;
        bool reached = false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            reached = reached || (until && until());
            const bool feeding = !reached && (hostSamples < 0 || written < hostSamples);
            // The converter holds back fewer than 200 input samples; the rest has come out.
            if (!feeding && drained >= converted(written - 199) - 2)
                return !until || reached;
            bool moved = false;
            if (feeding && converted(written) - drained < 2048 && mic()->write(block)) {
                written += kBlock;
                moved = true;
            }
            const unsigned k = mic()->readAvalible();
            if (k > 0 && mic()->read(out, k)) {
                drained += k;
                total += k;
                moved = true;
            }
            if (!moved)
                QThread::usleep(500);
        }
        return false;
    }

    qint64 drainedTotal() const { return total; }

private:
    static qint64 converted(qint64 host) { return host * 625 / 768; }
    qint64 total = 0;
};

// Busy-waits (bounded by its own argument) until `ms` have passed since `since` ns of `log`:
// a precondition for cases that must run after the 500 ms guard, never an assertion.
inline void waitUntil(const PacketLog& log, qint64 sinceNs, int ms)
{
    while (log.now() - sinceNs < qint64(ms) * 1000000)
        QThread::msleep(5);
}

} // namespace mictest
