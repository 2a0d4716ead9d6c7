#include "LateStart.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <QThread>

#include "MessageBoxAnswerer.h"
#include "TimeFactor.h"

namespace zvtest
{

bool startCameLate(const StartTry& attempt, const std::function<bool()>& startAnswered)
{
    if (attempt.started || attempt.boxes != QStringList { QString::fromLatin1(kCantStart) })
        return false;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (startAnswered())
            return true;
        if (waited.elapsed() >= scaledMs(kLateReplyMs))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

StartOutcome startAgainWhileLate(StartTry first, const std::function<StartTry()>& again,
    const std::function<bool()>& startAnswered, const std::function<void(const QString& line)>& say)
{
    StartOutcome out { std::move(first), 0, false };
    while ((out.lastLate = startCameLate(out.last, startAnswered)) && out.lateStarts < kStartsAgain) {
        ++out.lateStarts;
        say(QStringLiteral("the transceiver answered START after the plug-in had stopped waiting for it: "
                           "closed and started again (%1 of at most %2)")
                .arg(out.lateStarts)
                .arg(kStartsAgain));
        out.last = again();
    }
    return out;
}

bool startAgainAfterLateReply(const std::function<bool()>& openAndStart, const std::function<void()>& stopAndClose,
    const std::function<bool()>& startAnswered, const StartFailure& failure)
{
    return startAgainAfterLateReply(openAndStart, openAndStart, stopAndClose, startAnswered, failure);
}

bool startAgainAfterLateReply(const std::function<bool()>& firstTry, const std::function<bool()>& openAndStart,
    const std::function<void()>& stopAndClose, const std::function<bool()>& startAnswered, const StartFailure& failure)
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
        startAnswered, [](const QString& line) { qInfo("%s", qPrintable(line)); });
    if (out.last.started && out.last.boxes.isEmpty())
        return true;
    for (const QString& text : out.last.boxes) {
        const QString message = QStringLiteral("a box no answerer expected while starting: \"%1\"%2")
                                    .arg(text, out.lastLate ? QStringLiteral(" (START answered too late every time)") : QString());
        if (failure)
            failure(message);
        else
            QTest::qFail(qPrintable(message), __FILE__, __LINE__);
    }
    return false;
}

} // namespace zvtest
