#include "LateStart.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <iterator>

#include "MessageBoxAnswerer.h"
#include "TimeFactor.h"

namespace zvtest
{

const LateReply* startCameLate(const StartTry& attempt, const Answered& answered)
{
    if (attempt.started || attempt.boxes.size() != 1)
        return nullptr;
    const LateReply* late = std::find_if(std::begin(kLateReplies), std::end(kLateReplies),
        [&](const LateReply& r) { return attempt.boxes.front() == QLatin1String(r.box); });
    if (late == std::end(kLateReplies))
        return nullptr;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (answered(late->code))
            return late;
        if (waited.elapsed() >= scaledMs(kLateReplyMs))
            return nullptr;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

StartOutcome startAgainWhileLate(StartTry first, const std::function<StartTry()>& again,
    const Answered& answered, const std::function<void(const QString& line)>& say)
{
    StartOutcome out { std::move(first), 0, false };
    for (;;) {
        const LateReply* late = startCameLate(out.last, answered);
        out.lastLate = late != nullptr;
        if (!late || out.lateStarts >= kStartsAgain)
            break;
        ++out.lateStarts;
        say(QStringLiteral("the transceiver answered %1 after the plug-in had stopped waiting for it: "
                           "closed and started again (%2 of at most %3)")
                .arg(QLatin1String(late->name))
                .arg(out.lateStarts)
                .arg(kStartsAgain));
        out.last = again();
    }
    return out;
}

bool startAgainAfterLateReply(const std::function<bool()>& openAndStart, const std::function<void()>& stopAndClose,
    const Answered& answered, const StartFailure& failure)
{
    return startAgainAfterLateReply(openAndStart, openAndStart, stopAndClose, answered, failure);
}

bool startAgainAfterLateReply(const std::function<bool()>& firstTry, const std::function<bool()>& openAndStart,
    const std::function<void()>& stopAndClose, const Answered& answered, const StartFailure& failure)
{
    const auto attempt = [](const std::function<bool()>& start) {
        MessageBoxAnswerer box({ QMessageBox::Ok });
        StartTry t;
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
        answered, [](const QString& line) { qInfo("%s", qPrintable(line)); });
    if (out.last.started && out.last.boxes.isEmpty())
        return true;
    for (const QString& text : out.last.boxes) {
        const QString message = QStringLiteral("a box no answerer expected while starting: \"%1\"%2")
                                    .arg(text, out.lastLate ? QStringLiteral(" (answered too late every time)") : QString());
        if (failure)
            failure(message);
        else
            QTest::qFail(qPrintable(message), __FILE__, __LINE__);
    }
    return false;
}

} // namespace zvtest
