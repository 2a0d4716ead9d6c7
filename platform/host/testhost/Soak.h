#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <functional>

#include "LinkCounters.h"
#include "host/testhost/EndState.h"
#include "sim/core/Impairment.h"
#include "sim/core/StreamCounters.h"

class DeviceAbstract;

namespace zvsim
{
class SimControl;
}

namespace zvroad
{

// Lets the host's event loop run for ms, as the host's own idle time would.
void runEvents(int ms);

// A remote station's command link: a long internet path, 100 ms each way with up to 20 ms of
// jitter, 2 % of the datagrams lost and 5 % overtaken by one or two, the commands alone.
zvsim::ImpairmentSettings remoteStationLink(std::uint64_t seed);

// The link a soak runs on: 1 % loss, 1 % duplication and 5 % reordering by up to 3 datagrams,
// from the given seed (the way back from the next one); remote: the remote station's command
// link instead, the stream untouched.
zvsim::ImpairmentSettings soakLink(std::uint64_t seed, bool remote = false);
// That link in words, both ways.
QString soakLinkText(std::uint64_t seed, bool remote = false);

// The stream channel's counts at the end of a soak, as the plug-in and the simulator kept them.
struct SoakBooks {
    zvsim::StreamCounters sim; // what the simulator's stream side sent and heard back
    zvsim::ImpairmentCounts out; // the stream's datagrams on the way to the plug-in
    zvsim::ImpairmentCounts in; // the plug-in's replies on the way back
    QVariantMap plugin; // the plug-in's own counts (LinkCounters.h)

    quint64 pluginCount(const char* name) const { return plugin.value(QLatin1String(name)).toULongLong(); }
    // Every way the counts fail to reconcile, one sentence each; empty when they all hold:
    // every packet sent reached the plug-in or was lost by the link (a duplicate counts
    // twice), every one that reached it was answered and every answer reached the simulator
    // or was lost, and nothing is still on the way. The link may have been impaired after the
    // first packets: what crossed it before counts on both sides alike.
    QStringList discrepancies() const;
};

// A long run of the whole plug-in on the impaired link: both receivers at 312500 Hz, the
// panorama read, a transmit burst every few seconds, each followed by an operator's moves (both
// receivers retuned a step, the drive changed, a dot keyed), and an IQ recording on (a new
// file every few seconds, the finished one deleted so that an hour fits on the disk), until the
// simulator has sent the given number of stream packets. A line every few seconds and at the
// end says what was sent, received and answered, dropped by the plug-in's queues, the
// stream's misses and jumps, the audio the sound card got and its underruns, and the
// process's resident memory; last, whether the transceiver ends where the plug-in left it.
struct SoakOptions {
    qint64 packets = 0;
    std::uint64_t seed = 1;
    bool remote = false; // the remote station's command link (remoteStationLink) in place of the soak's
    QString recordDir;
    int progressMs = 5000;
    int burstEveryMs = 4000;
    int burstMs = 200;
    int recordFileMs = 10000;
    // Memory (heldBytes()) may grow by less than this from the end of the warm-up to the end.
    qint64 rssLimitBytes = 1 << 20;
    // The plug-in's own counts, resolved in the loaded library; without it the books cannot
    // be read and the soak fails.
    zavrin2dx::LinkCountersEntry linkCounters = nullptr;
};

struct SoakReport {
    bool ok = false;
    QStringList failures;
    SoakBooks books;
    qint64 rssStart = 0; // when streaming began
    qint64 rssWarm = 0; // at the end of the warm-up
    qint64 rssEnd = 0;
    // What the growth limit is held against (heldBytes()), after the warm-up and at the end.
    qint64 heldWarm = 0;
    qint64 heldEnd = 0;
    int bursts = 0;
    int recordings = 0;
    int devClosed = 0;
    int keyings = 0; // dots keyed
    // What the transceiver holds at the end against what the plug-in was last told.
    EndState end;
};

class Soak
{
public:
    using Print = std::function<void(const QString&)>;
    // Sets up the simulator's stream for the soak; the link is impaired once run() starts.
    Soak(const SoakOptions& options, zvsim::SimControl& sim, Print print);

    // Settings before open: the rate and the second receiver.
    void prepare(DeviceAbstract& device);
    // Runs on a started device until the packets are sent, then stops the simulator's stream
    // and settles the books; false (and report().failures) when anything did not hold.
    bool run(DeviceAbstract& device);
    const SoakReport& report() const { return m_report; }
    const SoakOptions& options() const { return m_options; }

    // This process's resident memory, from /proc/self/statm.
    static qint64 residentBytes();
    // The memory whose growth fails a soak: the resident memory, or under AddressSanitizer the
    // heap bytes in use (its resident memory also holds freed blocks in quarantine).
    static qint64 heldBytes();
    static QString heldName();

private:
    bool impairLink();
    // The operator's moves of the step-th cycle: both receivers and the drive (step 0: where
    // the soak starts).
    void operate(DeviceAbstract& device, int step);
    bool readBooks(DeviceAbstract& device, SoakBooks& books);
    void progress(DeviceAbstract& device);
    void rotateRecording(DeviceAbstract& device, bool last);
    void fail(const QString& why);

    SoakOptions m_options;
    zvsim::SimControl& m_sim;
    Print m_print;
    SoakReport m_report;
    QString m_recording;
    HostLast m_last; // what the soak last told the plug-in
};

} // namespace zvroad
