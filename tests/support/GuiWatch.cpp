#include "GuiWatch.h"

#include <QApplication>
#include <QFileInfo>
#include <QWindow>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <vector>

#include "ThreadCounters.h"
#include "TimeFactor.h"
#include "TimingCheck.h"
#include "sim/core/ControlWait.h"

namespace zvtest
{

namespace
{
constexpr int kTickMs = 5;

// The living ones, oldest first; all on the GUI thread.
std::vector<GuiWatch*>& living()
{
    static std::vector<GuiWatch*> watches;
    return watches;
}

// The test function running, with its row: a rig that lives for the whole test case is judged
// in its cleanup, and the failure says where the stall was.
QString where()
{
    const char* function = QTest::currentTestFunction();
    const char* row = QTest::currentDataTag();
    if (function == nullptr)
        return QString();
    return QStringLiteral(" in %1%2").arg(QLatin1String(function), row ? QStringLiteral("(%1)").arg(QLatin1String(row)) : QString());
}

double msOf(long long ns)
{
    return double(ns) / 1e6;
}

// The test's own work left out so far, and how deep the OwnWorks now go.
thread_local long long t_ownWorkNs = 0;
thread_local int t_ownWorkDepth = 0;
} // namespace

long long GuiWatch::ownNs()
{
    const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    return now - std::max(0LL, runQueueWaitNs()) - zvsim::controlWaitNs() - t_ownWorkNs;
}

GuiWatch::OwnWork::OwnWork()
{
    if (t_ownWorkDepth++ == 0 && current() != nullptr)
        m_startNs = ownNs();
}

GuiWatch::OwnWork::~OwnWork()
{
    if (m_startNs >= 0)
        t_ownWorkNs += ownNs() - m_startNs;
    --t_ownWorkDepth;
}

GuiWatch::Unjudged::Unjudged()
    : m_watch(current())
{
    if (m_watch)
        ++m_watch->m_unjudged;
}

GuiWatch::Unjudged::~Unjudged()
{
    if (m_watch) {
        --m_watch->m_unjudged;
        m_watch->skipGap();
    }
}

GuiWatch::GuiWatch(Failure failure)
    : m_failure(std::move(failure))
{
    if (!m_failure)
        m_failure = &GuiWatch::failTest;
    living().push_back(this);
    qApp->installEventFilter(this);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &GuiWatch::tick);
    m_timer.start(kTickMs);
}

GuiWatch::~GuiWatch()
{
    living().erase(std::remove(living().begin(), living().end(), this), living().end());
    judge();
}

GuiWatch* GuiWatch::current()
{
    return living().empty() ? nullptr : living().back();
}

void GuiWatch::skipGap()
{
    m_lastNs = -1;
}

void GuiWatch::armWhile(std::function<bool()> armed)
{
    m_armed = std::move(armed);
}

bool GuiWatch::eventFilter(QObject* watched, QEvent* event)
{
    // A modal window is drawn in its loop, when it is first shown on the screen and again as it
    // settles (a box does once it is up): Qt's drawing of a window of Qt's, which the plug-in
    // does no part of (it draws nothing of its own), is left out of the clock as the test's own
    // work is. The drawing is the window's own handling of the event, made here so that it can
    // be measured.
    const QWidget* modal = QApplication::activeModalWidget();
    const bool drawsModal = modal != nullptr
        && ((event->type() == QEvent::UpdateRequest && watched == modal)
            || (event->type() == QEvent::Expose && watched == modal->windowHandle()));
    if (!drawsModal)
        return false;
    const OwnWork drawing;
    return watched->event(event);
}

void GuiWatch::tick()
{
    const long long now = ownNs();
    QWidget* modal = QApplication::activeModalWidget();
    const bool armed = m_unjudged == 0 && (!m_armed || m_armed());
    // A window coming up is Qt's building and drawing of it: the gap that ends in the first
    // tick of its event loop is not judged.
    const bool windowCameUp = modal != nullptr && modal != m_lastModal;
    if (armed && m_lastNs >= 0 && !windowCameUp && msOf(now - m_lastNs) > m_worstMs) {
        m_worstMs = msOf(now - m_lastNs);
        m_worstIn = where();
    }
    m_lastNs = armed ? now : -1;
    m_lastModal = modal;
}

void GuiWatch::failTest(const QString& message)
{
    QTest::qVerify(false, "the GUI thread's watch", (QByteArray(kTimingTag) + message.toUtf8()).constData(),
        __FILE__, __LINE__);
}

void GuiWatch::judge()
{
    if (kThreadSanitizer)
        return;
    if (m_worstMs > kStallBoundMs)
        m_failure(QStringLiteral("the GUI thread stalled for %1 ms%2 (at most %3 ms)")
                      .arg(m_worstMs, 0, 'f', 1)
                      .arg(m_worstIn)
                      .arg(kStallBoundMs));
    for (const QString& call : qAsConst(m_slowCalls))
        m_failure(QStringLiteral("a call that does not wait for the transceiver took %1 (at most %2 ms)")
                      .arg(call)
                      .arg(kCallBoundMs));
}

GuiWatch::Call::Call(const char* expression, const char* file, int line)
    : m_watch(current())
    , m_expression(expression)
    , m_file(file)
    , m_line(line)
    , m_startNs(ownNs())
{
}

GuiWatch::Call::~Call()
{
    const double ms = msOf(ownNs() - m_startNs);
    if (m_watch && ms > kCallBoundMs)
        m_watch->m_slowCalls << QStringLiteral("%1 ms: %2 (%3:%4)%5")
                                    .arg(ms, 0, 'f', 1)
                                    .arg(QLatin1String(m_expression), QFileInfo(QString::fromUtf8(m_file)).fileName())
                                    .arg(m_line)
                                    .arg(where());
}

} // namespace zvtest
