#include "host/testhost/Soak.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>

#include <unistd.h>

#include <array>

// Under AddressSanitizer the resident memory also holds freed blocks in quarantine and the
// allocator's per-thread caches, which grow for a long time without any leak; under
// ThreadSanitizer it holds the shadow of every page touched and the threads' access
// histories. There the growth is judged by the bytes the program holds allocated, as the
// sanitizer counts them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZV_SOAK_COUNTS_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_SOAK_COUNTS_HEAP 1
#endif
#endif
#ifdef ZV_SOAK_COUNTS_HEAP
// The sanitizer runtime's own count (its allocator interface; gcc installs no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "host/fake/Recorder.h"
#include "host/testhost/Books.h"
#include "interfaces/DeviceAbstract.h"
#include "sim/core/SimControl.h"

namespace zvroad
{

namespace
{
// The sample-rate box's index of 312500 Hz (39062.5 * 2^3).
constexpr int kRateIndex = 3;
// The simulator's stream is asked to last this much longer than the packets need at the
// slowest, transmit-heavy pace; the soak stops it itself when they are sent.
constexpr double kLeastPacketsPerSecond = 2000.0;
constexpr int kStreamSlackSeconds = 120;
constexpr int kSimMaxStreamSeconds = 4 * 3600;
constexpr int kSliceMs = 20;
constexpr int kPollMs = 250;
// The simulator sent nothing new for this long: the stream ended under the soak.
constexpr int kStallMs = 10000;
// After the simulator's stream stops, what is still on the link arrives within the longest
// hold of a reordered datagram (100 ms) each way; the books are read until they settle, well
// before the stream channel's 500 ms check closes the device.
constexpr int kSettleMs = 450;
constexpr int kSettleStepMs = 40;
// The operator's moves after each burst: both receivers a step up their sweep, the drive a
// step, then a dot on the host's CAT key.
constexpr std::array<double, 2> kSweepFromHz { { 14000000.0, 7000000.0 } };
constexpr double kSweepStepHz = 5000.0;
constexpr int kSweepSteps = 20;
constexpr int kDriveFromPercent = 20;
constexpr int kDriveStepPercent = 10;
constexpr int kDriveSteps = 7;
constexpr unsigned kCatKey = 2;
constexpr int kKeyAfterMs = 100;
constexpr int kDotMs = 40;

QString mib(qint64 bytes)
{
    return QStringLiteral("%1 MiB").arg(double(bytes) / 1048576.0, 0, 'f', 2);
}

QString percent(double share)
{
    return QStringLiteral("%1 %").arg(share * 100.0, 0, 'g', 3);
}
} // namespace

void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

zvsim::ImpairmentSettings remoteStationLink(std::uint64_t seed)
{
    zvsim::ImpairmentSettings s;
    s.delayMs = 100;
    s.jitterMs = 20;
    s.loss = 0.02;
    s.reorder = 0.05;
    s.reorderDepth = 2;
    s.only = "command";
    s.seed = seed;
    return s;
}

zvsim::ImpairmentSettings soakLink(std::uint64_t seed, bool remote)
{
    if (remote)
        return remoteStationLink(seed);
    zvsim::ImpairmentSettings s;
    s.loss = 0.01;
    s.duplicate = 0.01;
    s.reorder = 0.05;
    s.reorderDepth = 3;
    s.seed = seed;
    return s;
}

QString soakLinkText(std::uint64_t seed, bool remote)
{
    const zvsim::ImpairmentSettings s = soakLink(seed, remote);
    if (remote)
        return QStringLiteral("a remote station's command link, %1 ms each way with up to %2 ms of jitter, losing %3 "
                              "and reordering %4 of the commands and their replies (by up to %5), the stream untouched "
                              "(seed %6 out, %7 back)")
            .arg(s.delayMs)
            .arg(s.jitterMs)
            .arg(percent(s.loss), percent(s.reorder))
            .arg(s.reorderDepth)
            .arg(seed)
            .arg(seed + 1);
    return QStringLiteral("a link that loses %1, doubles %2 and reorders %3 of the datagrams (by up to %4), both ways "
                          "(seed %5 out, %6 back)")
        .arg(percent(s.loss), percent(s.duplicate), percent(s.reorder))
        .arg(s.reorderDepth)
        .arg(seed)
        .arg(seed + 1);
}

QStringList SoakBooks::discrepancies() const
{
    QStringList why;
    const auto check = [&why](bool holds, const QString& what) {
        if (!holds)
            why << what;
    };
    // The link is impaired once streaming runs: what crossed it before passed untouched, so
    // each side's count is what the link took plus that same untouched part.
    const quint64 sent = quint64(sentBy(sim));
    const quint64 received = pluginCount("received");
    const quint64 answered = pluginCount("answered");
    const quint64 heard = sim.rxReplies + sim.txReplies + sim.malformed;
    const auto lostOf = [](const zvsim::ImpairmentCounts& c) { return c.lost + c.silenced + c.overflow; };
    check(out.reconciles() && in.reconciles(), QStringLiteral("the link's own counts do not add up"));
    check(out.queued == 0 && in.queued == 0,
        QStringLiteral("%1 packets and %2 replies still on the way").arg(out.queued).arg(in.queued));
    check(out.offered <= sent && in.offered <= answered,
        QStringLiteral("the link carried %1 packets of %2 sent and %3 replies of %4 answered")
            .arg(out.offered)
            .arg(sent)
            .arg(in.offered)
            .arg(answered));
    check(sent + out.duplicated == received + lostOf(out),
        QStringLiteral(
            "the simulator sent %1 packets, the plug-in received %2; the link lost %3 and doubled %4")
            .arg(sent)
            .arg(received)
            .arg(lostOf(out))
            .arg(out.duplicated));
    check(pluginCount("rejected") == 0,
        QStringLiteral("the plug-in rejected %1 of the simulator's packets").arg(pluginCount("rejected")));
    check(answered == received,
        QStringLiteral("the plug-in answered %1 of %2 packets").arg(answered).arg(received));
    check(answered + in.duplicated == heard + lostOf(in),
        QStringLiteral(
            "the plug-in answered %1 times, the simulator heard %2 replies; the link lost %3 and doubled %4")
            .arg(answered)
            .arg(heard)
            .arg(lostOf(in))
            .arg(in.duplicated));
    check(sim.malformed == 0, QStringLiteral("%1 replies were malformed").arg(sim.malformed));
    return why;
}

Soak::Soak(const SoakOptions& options, zvsim::SimControl& sim, Print print)
    : m_options(options)
    , m_sim(sim)
    , m_print(std::move(print))
{
    const int seconds = std::min(
        kSimMaxStreamSeconds, int(double(m_options.packets) / kLeastPacketsPerSecond) + kStreamSlackSeconds);
    if (!m_sim.streamReset() || !m_sim.streamAuto(false, seconds))
        fail(QStringLiteral("the simulator refused the soak's stream: ")
            + QString::fromStdString(m_sim.lastError()));
}

bool Soak::impairLink()
{
    const zvsim::ImpairmentSettings link = soakLink(m_options.seed, m_options.remote);
    // The way back draws from the next seed: the same draws both ways would lose the n-th
    // reply exactly where they lose the n-th packet.
    const zvsim::ImpairmentSettings back = soakLink(m_options.seed + 1, m_options.remote);
    m_print(QStringLiteral("soak: %1 packets on %2 (seed %3 out, %4 back)")
                .arg(m_options.packets)
                .arg(QString::fromStdString(zvsim::formatImpairment(link)))
                .arg(link.seed)
                .arg(back.seed));
    if (m_sim.impair(zvsim::SimControl::Link::Out, link) && m_sim.impair(zvsim::SimControl::Link::In, back))
        return true;
    fail(QStringLiteral("the simulator refused the soak's link: ")
        + QString::fromStdString(m_sim.lastError()));
    return false;
}

qint64 Soak::residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * qint64(::sysconf(_SC_PAGESIZE)) : 0;
}

QString Soak::heldName()
{
#ifdef ZV_SOAK_COUNTS_HEAP
    return QStringLiteral("the heap in use (the sanitizer's count; the RSS holds its own bookkeeping)");
#else
    return QStringLiteral("resident memory");
#endif
}

qint64 Soak::heldBytes()
{
#ifdef ZV_SOAK_COUNTS_HEAP
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    return residentBytes();
#endif
}

void Soak::fail(const QString& why)
{
    m_report.failures << why;
    m_print(QStringLiteral("soak: FAILED: ") + why);
}

void Soak::prepare(DeviceAbstract& device)
{
    device.receiverEnabled(1, true);
}

void Soak::operate(DeviceAbstract& device, int step)
{
    for (std::size_t r = 0; r < kSweepFromHz.size(); ++r) {
        m_last.rxHz[r] = kSweepFromHz[r] + double(step % kSweepSteps) * kSweepStepHz;
        if (!device.setRxFreq(unsigned(r), m_last.rxHz[r]))
            fail(QStringLiteral("setRxFreq(%1, %2) refused").arg(r).arg(m_last.rxHz[r], 0, 'f', 0));
    }
    m_last.drivePercent = kDriveFromPercent + (step % kDriveSteps) * kDriveStepPercent;
    if (!device.setDrive(0, unsigned(m_last.drivePercent)))
        fail(QStringLiteral("setDrive(0, %1) refused").arg(m_last.drivePercent));
}

bool Soak::readBooks(DeviceAbstract& device, SoakBooks& books)
{
    // The plug-in's counts first: what the simulator sent and the link did by the time they
    // are read covers all that the plug-in had received.
    QVariantMap counts;
    const bool read = m_options.linkCounters != nullptr && m_options.linkCounters(&device, &counts);
    books.plugin = counts;
    return read && m_sim.streamStats(books.sim)
        && m_sim.impairmentCounts(zvsim::SimControl::Link::Out, books.out, "stream")
        && m_sim.impairmentCounts(zvsim::SimControl::Link::In, books.in, "stream");
}

void Soak::progress(DeviceAbstract& device)
{
    SoakBooks b;
    readBooks(device, b);
    m_print(soakProgressLine(b, m_report.bursts, residentBytes()));
}

void Soak::rotateRecording(DeviceAbstract& device, bool last)
{
    if (!m_recording.isEmpty()) {
        device.writeIQ(false, 0);
        if (!QFile::remove(m_recording))
            fail(QStringLiteral("the recording %1 is not there to delete").arg(m_recording));
        m_recording.clear();
    }
    if (last)
        return;
    const QDir folder(m_options.recordDir);
    const QStringList before = folder.entryList({ QStringLiteral("*.wav") }, QDir::Files);
    device.writeIQ(true, 0);
    for (const QString& name : folder.entryList({ QStringLiteral("*.wav") }, QDir::Files))
        if (!before.contains(name))
            m_recording = folder.filePath(name);
    if (m_recording.isEmpty())
        fail(QStringLiteral("writeIQ(true, 0) made no file in %1").arg(m_options.recordDir));
    else
        ++m_report.recordings;
}

bool Soak::run(DeviceAbstract& device)
{
    // The open and the start cross an untouched link: their exchanges wait for one reply
    // each, which a lossy link takes away now and then, and the soak is about the streaming.
    if (!m_report.failures.isEmpty() || !impairLink())
        return false;
    const QMetaObject::Connection closed
        = QObject::connect(&device, &DeviceAbstract::devClosed, [this] { ++m_report.devClosed; });
    fakehost::Recorder::setKeeping(false);
    m_report.rssStart = residentBytes();
    const qint64 warmUp = m_options.packets / 5;
    QElapsedTimer clock;
    clock.start();
    qint64 sent = 0;
    qint64 sentAt = 0;
    qint64 nextPoll = 0;
    qint64 nextProgress = m_options.progressMs;
    qint64 nextBurst = m_options.burstEveryMs;
    qint64 burstEnds = -1;
    qint64 keyDownAt = -1;
    qint64 keyUpAt = -1;
    qint64 nextFile = m_options.recordFileMs;
    operate(device, 0);
    rotateRecording(device, false);
    while (m_report.failures.isEmpty()) {
        runEvents(kSliceMs);
        const qint64 now = clock.elapsed();
        if (now >= nextPoll) {
            nextPoll = now + kPollMs;
            zvsim::StreamCounters c;
            if (!m_sim.streamStats(c)) {
                fail(QStringLiteral("the simulator gives no stream counts"));
                break;
            }
            if (sentBy(c) != sent)
                sentAt = now;
            sent = sentBy(c);
        }
        if (sent >= m_options.packets)
            break;
        if (!device.isStart() || m_report.devClosed > 0) {
            fail(QStringLiteral("the device stopped streaming after %1 packets").arg(sent));
            break;
        }
        if (now - sentAt > kStallMs) {
            fail(QStringLiteral("the simulator sent nothing for %1 s").arg(kStallMs / 1000));
            break;
        }
        if (m_report.rssWarm == 0 && sent >= warmUp) {
            m_report.rssWarm = residentBytes();
            m_report.heldWarm = heldBytes();
        }
        if (burstEnds < 0 && now >= nextBurst) {
            device.setTrxMode(0, 0, true);
            burstEnds = now + m_options.burstMs;
            ++m_report.bursts;
        } else if (burstEnds >= 0 && now >= burstEnds) {
            device.setTrxMode(0, 0, false);
            burstEnds = -1;
            nextBurst = now + m_options.burstEveryMs;
            operate(device, m_report.bursts);
            keyDownAt = now + kKeyAfterMs;
        }
        if (keyDownAt >= 0 && now >= keyDownAt) {
            device.setKeyer(0u, kCatKey, true);
            keyDownAt = -1;
            keyUpAt = now + kDotMs;
        } else if (keyUpAt >= 0 && now >= keyUpAt) {
            device.setKeyer(0u, kCatKey, false);
            keyUpAt = -1;
            ++m_report.keyings;
        }
        if (now >= nextFile) {
            rotateRecording(device, false);
            nextFile = now + m_options.recordFileMs;
        }
        if (now >= nextProgress) {
            progress(device);
            nextProgress = now + m_options.progressMs;
        }
    }
    if (burstEnds >= 0)
        device.setTrxMode(0, 0, false);
    if (keyUpAt >= 0)
        device.setKeyer(0u, kCatKey, false);
    rotateRecording(device, true);
    m_report.rssEnd = residentBytes();
    m_report.heldEnd = heldBytes();
    // Where the operator left the transceiver, once what the link carries has arrived; the
    // stream still runs, as it would for a station that stays on.
    m_report.end = settledEndState(m_sim, m_last);
    m_print(QStringLiteral("soak: ") + m_report.end.line());
    if (!m_report.end.agrees())
        fail(m_report.end.line());
    progress(device);

    // The books: the simulator's stream stops, what is on the way arrives, and every count
    // must then reconcile.
    m_sim.streamStop();
    QElapsedTimer settle;
    settle.start();
    QStringList open;
    do {
        runEvents(kSettleStepMs);
        if (!readBooks(device, m_report.books)) {
            open = QStringList { QStringLiteral("the counts could not be read") };
            continue;
        }
        open = m_report.books.discrepancies();
    } while (!open.isEmpty() && settle.elapsed() < kSettleMs);
    QObject::disconnect(closed);
    fakehost::Recorder::setKeeping(true);

    for (const QString& line : soakPacketLines(m_report.books))
        m_print(QStringLiteral("soak: books: ") + line);
    m_print(QStringLiteral("soak: books: ")
        + (open.isEmpty() ? QStringLiteral("every count reconciles") : QStringLiteral("DOES NOT RECONCILE")));
    for (const QString& why : open)
        fail(why);
    if (m_report.rssWarm == 0) {
        // A soak that ended before its warm-up did has no growth to judge, and has failed already.
        m_print(QStringLiteral("soak: RSS %1 at the start, %2 at the end; the warm-up was not reached")
                    .arg(mib(m_report.rssStart), mib(m_report.rssEnd)));
    } else {
        const qint64 growth = m_report.heldEnd - m_report.heldWarm;
        const bool steady = growth < m_options.rssLimitBytes;
        m_print(
            QStringLiteral("soak: RSS %1 at the start, %2 after the warm-up, %3 at the end: %4 KiB growth")
                .arg(mib(m_report.rssStart), mib(m_report.rssWarm), mib(m_report.rssEnd))
                .arg((m_report.rssEnd - m_report.rssWarm) / 1024));
        m_print(QStringLiteral("soak: %1 grew by %2 KiB after the warm-up: %3")
                    .arg(heldName())
                    .arg(growth / 1024)
                    .arg(steady ? QStringLiteral("within the limit") : QStringLiteral("TOO MUCH")));
        if (!steady)
            fail(QStringLiteral("%1 grew by %2 KiB after the warm-up (limit %3 KiB)")
                     .arg(heldName())
                     .arg(growth / 1024)
                     .arg(m_options.rssLimitBytes / 1024));
    }
    m_report.ok = m_report.failures.isEmpty();
    return m_report.ok;
}

} // namespace zvroad
