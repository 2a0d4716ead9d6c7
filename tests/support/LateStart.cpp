#include "LateStart.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <iterator>

#include "MessageBoxAnswerer.h"
#include "RerunLog.h"
#include "TimeFactor.h"

namespace zvtest
{

std::vector<BoxAnswer> lateReplyBoxes()
{
    std::vector<BoxAnswer> boxes;
    for (const LateReply& r : kLateReplies)
        boxes.push_back({ QLatin1String(r.box), QMessageBox::Ok });
    return boxes;
}

namespace
{
// The verdict on one reply the start waits for, from when the try began. A reply a busy machine
// held may still be on its way: it is waited for, so that it cannot meet the next try's wait.
ReplyVerdict judgeReply(const Awaited& request, std::int64_t beganNs, const CommandLog& log)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const ReplyVerdict v = firstExchange(log(), request, beganNs);
        if (v.kind != ReplyVerdict::Unanswered || waited.elapsed() >= scaledMs(kLateReplyMs))
            return v;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}
} // namespace

ReplyVerdict startReplyVerdict(const StartTry& attempt, const CommandLog& log)
{
    const auto replyOf = [](const QString& box) {
        return std::find_if(std::begin(kLateReplies), std::end(kLateReplies),
            [&](const LateReply& l) { return box == QLatin1String(l.box); });
    };
    if (attempt.boxes.isEmpty())
        return {};
    for (const QString& box : attempt.boxes)
        if (replyOf(box) == std::end(kLateReplies))
            return {};
    // Every box is judged by its own reply: the first must have come late; each after it too, or
    // its request never left (a late record closed the channel, and START then only fails). A
    // reply that left inside its wait is the plug-in's loss, whichever box it stands behind.
    ReplyVerdict first;
    QStringList texts;
    for (int k = 0; k < attempt.boxes.size(); ++k) {
        const ReplyVerdict v = judgeReply(replyOf(attempt.boxes[k])->request, attempt.beganNs, log);
        if (v.kind == ReplyVerdict::Inside)
            return v;
        if (k == 0)
            first = v;
        else if (v.kind == ReplyVerdict::NoRequest)
            continue;
        texts << v.text;
        if (!v.mayHaveComeLate() && first.mayHaveComeLate())
            first = v;
    }
    if (first.mayHaveComeLate())
        first.text = texts.join(QStringLiteral("; "));
    return first;
}

StartOutcome startAgainWhileLate(StartTry first, const std::function<StartTry()>& again,
    const CommandLog& log, const std::function<void(const QString& line)>& say)
{
    StartOutcome out { std::move(first), 0, false, {} };
    for (;;) {
        const ReplyVerdict v = startReplyVerdict(out.last, log);
        out.lastLate = v.mayHaveComeLate();
        if (v.kind == ReplyVerdict::Inside)
            out.lost = v.text + QStringLiteral(", and the plug-in did not take it");
        if (!out.lastLate || out.lateStarts >= kStartsAgain)
            break;
        ++out.lateStarts;
        say(QStringLiteral("%1: closed and started again (%2 of at most %3)")
                .arg(v.text)
                .arg(out.lateStarts)
                .arg(kStartsAgain));
        out.last = again();
    }
    return out;
}

bool startAgainAfterLateReply(const std::function<bool()>& openAndStart,
    const std::function<void()>& stopAndClose, const CommandLog& log, const StartFailure& failure)
{
    return startAgainAfterLateReply(openAndStart, openAndStart, stopAndClose, log, failure);
}

bool startAgainAfterLateReply(const std::function<bool()>& firstTry,
    const std::function<bool()>& openAndStart, const std::function<void()>& stopAndClose,
    const CommandLog& log, const StartFailure& failure)
{
    // A try's answerer names the boxes a late reply shows and nothing else: any other box fails
    // the test, at once by a rig's guard, or at the try's end.
    const std::vector<BoxAnswer> lateBoxes = lateReplyBoxes();
    const auto attempt = [&](const std::function<bool()>& start) {
        MessageBoxAnswerer box(lateBoxes);
        if (failure)
            box.setFailure(failure);
        StartTry t;
        t.beganNs = steadyNowNs();
        t.started = start();
        t.boxes = box.texts();
        return t;
    };
    const StartOutcome out = startAgainWhileLate(
        attempt(firstTry),
        [&] {
            stopAndClose();
            return attempt(openAndStart);
        },
        log,
        [](const QString& line) {
            qInfo("%s", qPrintable(line));
            noteTryAgain(line);
        });
    if (out.last.started && out.last.boxes.isEmpty())
        return true;
    const auto fail = [&](const QString& message) {
        if (failure)
            failure(message);
        else
            QTest::qFail(qPrintable(message), __FILE__, __LINE__);
    };
    if (!out.lost.isEmpty()) {
        fail(out.lost);
        return false;
    }
    for (const QString& text : out.last.boxes)
        fail(QStringLiteral("a box no answerer expected while starting: \"%1\"%2")
                 .arg(text, out.lastLate ? QStringLiteral(" (answered too late every time)") : QString()));
    return false;
}

} // namespace zvtest
