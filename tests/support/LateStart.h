#pragma once
// The plug-in waits 30 ms for the transceiver's reply to START, 100 ms for the PA controller's
// information, 300 ms for the transceiver's, 400 ms for each calibration record and 200 ms for
// the ADC mode, as its protocol asks; a busy machine can hold a reply the simulated transceiver
// did send longer than that. The plug-in then shows a box (and closes, or fails the START it
// can no longer send), as it would for a person, who starts it again. A test that needs a running
// device, and checks nothing of those windows (tests/source/Control/device/test_reply_waits
// holds each reply to either side of its window), starts it as that person does: again, at
// most twice more, where the clock shows that the reply left after the plug-in's wait for it
// had ended (support/ReplyClock.h), judging each box the try showed by its own reply; each
// repeat is said in the output and noted for the run's summary (support/RerunLog.h).
// A reply that left inside the wait, which the plug-in then did not take, fails the test at
// once and names the request; so does any other box, or a request that got no reply at all,
// with the box's text. The road (host/testhost/Road.cpp) starts its device the same way.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

#include "MessageBoxAnswerer.h"
#include "ReplyClock.h"

namespace zvtest
{

// What the plug-in's box says when START's reply did not come in time.
inline constexpr char kCantStart[] = "Can't start Zavrin2DX!";
// ... and the information request's, which the start sends first.
inline constexpr char kCantConnect[] = "Can't connect to Zavrin2DX!";
// A PA information reply that did not come in time reads as a PA that needs its firmware; the
// update that follows stops at its image, which a test binary does not carry, with this box.
inline constexpr char kNoPaImage[] = "Failed to read firmware file!";
// A plug-in that carries the image (the built library a rig loads) asks the PA again before
// it updates, and shows this box when that reply is late too.
inline constexpr char kNoPaInfo[] = "Failed to read information about PA!";
// The calibration records' and the ADC mode's, which the start reads.
inline constexpr char kNoAdminRecord[] = "Can't read calibration!";
inline constexpr char kNoUserRecord[] = "Can't read user calibration!";
inline constexpr char kNoAdcMode[] = "Can not read ADC mode!";

// A reply the start waits for briefly: the box its absence shows, and the request.
struct LateReply
{
    const char* box;
    Awaited request;
};
inline constexpr LateReply kLateReplies[] = {
    { kCantStart, { "START", 0xFF32, 0x0001, 30, true } },
    { kCantConnect, { "the information request", 0xFF32, 0x001A, 300, true } },
    { kNoPaImage, { "the PA information request", 0xFF32, 0x0054, 100, true } },
    { kNoPaInfo, { "the PA information request", 0xFF32, 0x0054, 100, true } },
    { kNoAdminRecord, { "the admin calibration request", 0xFF32, 0x000E, 400, true } },
    { kNoUserRecord, { "the user calibration request", 0xFF32, 0x0010, 400, true } },
    { kNoAdcMode, { "the ADC mode request", 0xFF32, 0x001F, 200, true } },
};

// Each of those boxes, named once and answered OK: what a try at starting expects, and nothing
// else.
std::vector<BoxAnswer> lateReplyBoxes();

// How often a start is made again after a reply that came too late.
inline constexpr int kStartsAgain = 2;

// One try at starting: when it began, whether the device runs, and the texts of the boxes it
// showed meanwhile.
struct StartTry
{
    std::int64_t beganNs = 0;
    bool started = false;
    QStringList boxes;
};

struct StartOutcome
{
    StartTry last;         // the last try
    int lateStarts = 0;    // the tries before it, each ended by a reply that came too late
    bool lastLate = false; // the last try too (the repeats ran out)
    // Where the last try ended because the plug-in lost a reply that left inside its wait:
    // what the clock shows, naming the request.
    QString lost;
};

// How long after the plug-in gave up a reply still counts as late rather than missing: the
// reply a busy machine held is on its way, and the next try waits for it, so that it cannot
// meet the next try's wait.
inline constexpr int kLateReplyMs = 1000;

// The verdict on a try's boxes, where every box it showed is one of those replies': Late where
// the first box's reply left late and each later one's too, or its request never left (a record
// read late closes the channel, and START can then only fail); Inside where any of them left
// inside its wait; otherwise the first box's, or the first later one that was not late.
// NoRequest where it showed none, or another box.
ReplyVerdict startReplyVerdict(const StartTry& attempt, const CommandLog& log);

// From the first try, tries again (again: what the host does after the device told it that it
// closed, then open and start) while a try came late by the clock, at most kStartsAgain times;
// say gets one line for each repeat.
StartOutcome startAgainWhileLate(StartTry first, const std::function<StartTry()>& again,
    const CommandLog& log, const std::function<void(const QString& line)>& say);

// For a test: openAndStart true when the device runs; stopAndClose what the host does after the
// device told it that it closed. Each try's boxes are answered OK; true when the device runs and
// the last try showed no box, otherwise the lost reply, or each box's text, goes to failure (by
// default QTest::qFail: the test fails).
using StartFailure = std::function<void(const QString& message)>;
bool startAgainAfterLateReply(const std::function<bool()>& openAndStart,
    const std::function<void()>& stopAndClose, const CommandLog& log, const StartFailure& failure = {});
// The same where the first try is another way to start, such as a new rate that restarts a
// running device: firstTry true when the device runs. A START that failed closes the device
// but leaves the host to stop it, so a try that asks the device must want it open as well.
bool startAgainAfterLateReply(const std::function<bool()>& firstTry,
    const std::function<bool()>& openAndStart, const std::function<void()>& stopAndClose,
    const CommandLog& log, const StartFailure& failure = {});

} // namespace zvtest
