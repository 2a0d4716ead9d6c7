#pragma once
// The GUI thread of a test that opens the device, watched for as long as the test's rig lives,
// and judged when the rig goes:
// - its stalls while the device runs (armWhile: open and started, from the start to the stop
//   or a close): a 5 ms timer on the GUI thread notes the gaps between its ticks, and no gap
//   may pass 50 ms; then the stream's worker waits on the GUI thread for every status word.
//   The timer ticks inside nested event loops too (a command's wait for its reply, a box), so
//   a wait there is no stall; the time a modal window takes to come up, and its drawing
//   later, are Qt's building and drawing of a window of Qt's, and are left out;
// - each call made through ZV_NO_WAIT, one that does not wait for the transceiver (a
//   frequency, a mode, a filter, a gain, a switch to transmit): its own time on the thread,
//   nested event loops included, may not pass 20 ms. A call that waits in an event loop of its
//   own keeps the timer ticking: only its own length shows it.
// Both measure the thread's own clock: the time it spent ready to run but waiting for a
// processor is left out (on a loaded machine that is the scheduler's delay, not something the
// plug-in made the thread do), and so is the test's own work: its requests to the simulator's
// control channel, and what it does inside an OwnWork (an analysis, a program or a child it
// waits for; the support's analyses and runners hold one). A test that blocks the thread
// otherwise (a thread it joins, a sleep) skips that gap with skipGap(). Not judged under
// ThreadSanitizer, whose bookkeeping stops every thread now and then for longer: the paths
// measured still run there and are checked for races.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QWidget;

namespace zvtest
{

class GuiWatch : public QObject
{
public:
    static constexpr double kStallBoundMs = 50.0;
    static constexpr double kCallBoundMs = 20.0;
    using Failure = std::function<void(const QString& message)>;

    // failure: by default failTest; the test of the watch records it instead.
    explicit GuiWatch(Failure failure = {});
    ~GuiWatch() override;
    GuiWatch(const GuiWatch&) = delete;
    GuiWatch& operator=(const GuiWatch&) = delete;

    // Stalls count while armed() holds (by default always): for a device test, while the
    // device runs.
    void armWhile(std::function<bool()> armed);
    // The gap around the test's own blocking work is not the plug-in's: the next tick starts
    // afresh.
    void skipGap();
    double worstStallMs() const { return m_worstMs; }
    // The newest living one, which ZV_NO_WAIT reports to; null when none lives.
    static GuiWatch* current();
    // The calling thread's own clock, in nanoseconds: steady time less its run-queue wait and
    // its waits for the simulator's control channel.
    static long long ownNs();
    // Fails the running test with the message as a check of a measured time
    // (support/TimingCheck.h): a stall or a slow call is a time the loaded machine can stretch,
    // so a test that may run again after such failures alone (zv_add_test's TIMING or WATCHED)
    // does; a fault that holds the thread fails every run.
    static void failTest(const QString& message);

    // Measures from its making to its end (the end of the full expression ZV_NO_WAIT makes).
    class Call
    {
    public:
        Call(const char* expression, const char* file, int line);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        GuiWatch* m_watch;
        const char* m_expression;
        const char* m_file;
        int m_line;
        long long m_startNs;
    };

    // A stretch the test starts on purpose that the watch does not judge, from its making to its
    // end: a restart (a new rate), which is a start, and a start waits for the transceiver.
    class Unjudged
    {
    public:
        Unjudged();
        ~Unjudged();
        Unjudged(const Unjudged&) = delete;
        Unjudged& operator=(const Unjudged&) = delete;

    private:
        GuiWatch* m_watch;
    };

    // The test's own work from its making to its end, left out of the clock (nested ones count
    // once). Costs nothing while no watch lives.
    class OwnWork
    {
    public:
        OwnWork();
        ~OwnWork();
        OwnWork(const OwnWork&) = delete;
        OwnWork& operator=(const OwnWork&) = delete;

    private:
        long long m_startNs = -1;
    };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tick();
    void judge();

    Failure m_failure;
    std::function<bool()> m_armed;
    QTimer m_timer;
    long long m_lastNs = -1;
    const QWidget* m_lastModal = nullptr;
    int m_unjudged = 0;
    double m_worstMs = 0.0;
    QString m_worstIn;
    QStringList m_slowCalls;
};

} // namespace zvtest

// A host call that does not wait for the transceiver: call runs as written, its value is the
// expression's, and its own time on the GUI thread is held to GuiWatch::kCallBoundMs by the
// living watch.
#define ZV_NO_WAIT(call) (static_cast<void>(::zvtest::GuiWatch::Call(#call, __FILE__, __LINE__)), (call))
