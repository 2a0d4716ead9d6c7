#pragma once
// The plug-in waits 30 ms for the transceiver's reply to START, 100 ms for the PA controller's
// information and 300 ms for the transceiver's, as its protocol asks; a busy machine can hold
// a reply the simulated transceiver did send longer than that. The plug-in then shows a box
// and closes, as it would for a person, who starts it again. A test that needs a running
// device, and checks nothing of those windows (the command channel's own tests measure them),
// starts it as that person does: again, at most twice more, where the simulator did answer;
// each repeat is said in the output.
// Any other box, or a request that got no reply at all, ends the repeats at once, and the test
// fails with the box's text. The road (host/testhost/Road.cpp) starts its device the same way.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace zvtest
{

// What the plug-in's box says when START's reply did not come in time.
inline constexpr char kCantStart[] = "Can't start Zavrin2DX!";
// ... and the information request's, which the start sends first.
inline constexpr char kCantConnect[] = "Can't connect to Zavrin2DX!";
// A PA information reply that did not come in time reads as a PA that needs its firmware; the
// update that follows stops at its image, which a test binary does not carry, with this box.
inline constexpr char kNoPaImage[] = "Failed to read firmware file!";

// A reply the start waits for briefly: the box its absence shows, and its application command.
struct LateReply
{
    const char* box;
    std::uint16_t code;
    const char* name;
};
inline constexpr LateReply kLateReplies[] = {
    { kCantStart, 0x0001, "START" },
    { kCantConnect, 0x001A, "the information request" },
    { kNoPaImage, 0x0054, "the PA information request" },
};

// Whether the transceiver replied to the last application command of that code it received;
// asked while the GUI thread's events are served.
using Answered = std::function<bool(std::uint16_t code)>;
// How often a start is made again after a reply that came too late.
inline constexpr int kStartsAgain = 2;

// One try at starting: whether the device runs, and the texts of the boxes it showed meanwhile.
struct StartTry
{
    bool started = false;
    QStringList boxes;
};

struct StartOutcome
{
    StartTry last;         // the last try
    int lateStarts = 0;    // the tries before it, each ended by a reply that came too late
    bool lastLate = false; // the last try too (the repeats ran out)
};

// How long after the plug-in gave up a reply still counts as late rather than missing: the
// reply a busy machine held is on its way, and the next try waits for it, so that it cannot
// meet the next try's wait.
inline constexpr int kLateReplyMs = 1000;

// The late reply a try failed by alone: the one box it showed is that reply's, and the
// transceiver did reply within kLateReplyMs; null otherwise.
const LateReply* startCameLate(const StartTry& attempt, const Answered& answered);

// From the first try, tries again (again: what the host does after the device told it that it
// closed, then open and start) while a try came late, at most kStartsAgain times; say gets one
// line for each repeat.
StartOutcome startAgainWhileLate(StartTry first, const std::function<StartTry()>& again,
    const Answered& answered, const std::function<void(const QString& line)>& say);

// For a test: openAndStart true when the device runs; stopAndClose what the host does after the
// device told it that it closed. Each try's boxes are answered OK; true when the device runs and
// the last try showed no box, otherwise each box's text goes to failure (by default
// QTest::qFail: the test fails).
using StartFailure = std::function<void(const QString& message)>;
bool startAgainAfterLateReply(const std::function<bool()>& openAndStart, const std::function<void()>& stopAndClose,
    const Answered& answered, const StartFailure& failure = {});
// The same where the first try is another way to start, such as a new rate that restarts a
// running device: firstTry true when the device runs. A START that failed closes the device
// but leaves the host to stop it, so a try that asks the device must want it open as well.
bool startAgainAfterLateReply(const std::function<bool()>& firstTry, const std::function<bool()>& openAndStart,
    const std::function<void()>& stopAndClose, const Answered& answered, const StartFailure& failure = {});

} // namespace zvtest
