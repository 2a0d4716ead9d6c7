#include "BoxGuard.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTest>

#include <algorithm>
#include <mutex>

namespace zvtest
{

namespace
{
// The living ones, oldest first. Answerers and guards live on the GUI thread; the lock is
// there only so that a helper thread's look cannot race.
std::mutex g_orderLock;
std::vector<const ExpectedBoxes*> g_order;

BoxFailure orFail(BoxFailure failure)
{
    if (failure)
        return failure;
    return [](const QString& message) { QTest::qFail(qPrintable(message), __FILE__, __LINE__); };
}

// A window that waits for an answer: shown, and no firmware update's progress window, which
// shows its progress while the work goes on.
bool waitsForAnswer(QWidget* modal)
{
    return modal != nullptr && modal->isVisible() && modal->findChild<QProgressBar*>() == nullptr;
}

// Closes a window that no answerer expected and says which it was, as "title": "text".
// Closed before anyone is told, so that a failure that ends the test function finds the code
// under test already on its way out of the box.
QString closeUnexpected(QWidget* modal)
{
    const QString title = modal->windowTitle();
    const QString seen = (title.isEmpty() ? QString() : QStringLiteral("\"%1\": ").arg(title))
        + QStringLiteral("\"%1\"").arg(modalText(modal));
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
    return seen;
}

QString unexpectedMessage(const QString& seen)
{
    return QStringLiteral("a modal window no answerer expected: %1").arg(seen);
}
} // namespace

QString modalText(QWidget* modal)
{
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        return box->text();
    QStringList texts;
    const auto labels = modal->findChildren<QLabel*>();
    for (const QLabel* l : labels)
        texts << l->text();
    return texts.join(QLatin1Char('\n'));
}

QString boxName(const QWidget* modal)
{
    if (auto* box = qobject_cast<const QMessageBox*>(modal))
        return box->text();
    return modal->windowTitle();
}

ExpectedBoxes::ExpectedBoxes(QStringList names, Kind kind)
    : m_names(std::move(names))
    , m_taken(std::size_t(m_names.size()), false)
    , m_kind(kind)
    , m_failure(orFail({}))
{
    std::lock_guard<std::mutex> lock(g_orderLock);
    g_order.push_back(this);
}

ExpectedBoxes::~ExpectedBoxes()
{
    {
        std::lock_guard<std::mutex> lock(g_orderLock);
        g_order.erase(std::remove(g_order.begin(), g_order.end(), this), g_order.end());
    }
    for (const QString& seen : qAsConst(m_closed))
        m_failure(unexpectedMessage(seen));
}

void ExpectedBoxes::setFailure(BoxFailure failure)
{
    m_failure = orFail(std::move(failure));
}

bool ExpectedBoxes::names(const QWidget* modal) const
{
    if (modal == m_answering)
        return true;
    if (m_kind == Kind::MessageBoxes && qobject_cast<const QMessageBox*>(modal) == nullptr)
        return false;
    const QString name = boxName(modal);
    for (int k = 0; k < m_names.size(); ++k)
        if (!m_taken[std::size_t(k)] && m_names.at(k) == name)
            return true;
    return false;
}

bool ExpectedBoxes::newestNaming(const QWidget* modal) const
{
    std::lock_guard<std::mutex> lock(g_orderLock);
    for (auto e = g_order.rbegin(); e != g_order.rend(); ++e)
        if ((*e)->names(modal))
            return *e == this;
    return false;
}

bool ExpectedBoxes::named(const QWidget* modal)
{
    std::lock_guard<std::mutex> lock(g_orderLock);
    return std::any_of(g_order.begin(), g_order.end(), [&](const ExpectedBoxes* e) { return e->names(modal); });
}

int ExpectedBoxes::take(const QWidget* modal)
{
    if (!newestNaming(modal))
        return -1;
    const QString name = boxName(modal);
    for (int k = 0; k < m_names.size(); ++k) {
        if (!m_taken[std::size_t(k)] && m_names.at(k) == name) {
            m_taken[std::size_t(k)] = true;
            m_answering = modal;
            return k;
        }
    }
    return -1;
}

bool ExpectedBoxes::closeUnnamed(QWidget* modal)
{
    if (!waitsForAnswer(modal) || named(modal))
        return false;
    m_closed << closeUnexpected(modal);
    return true;
}

void ExpectedBoxes::release()
{
    std::fill(m_taken.begin(), m_taken.end(), true);
}

BoxGuard::BoxGuard(BoxFailure failure, int pollMs)
{
    setFailure(std::move(failure));
    m_timer.setInterval(pollMs);
    connect(&m_timer, &QTimer::timeout, this, &BoxGuard::poll);
    m_timer.start();
}

void BoxGuard::setFailure(BoxFailure failure)
{
    m_failure = orFail(std::move(failure));
}

void BoxGuard::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!waitsForAnswer(modal) || ExpectedBoxes::named(modal))
        return;
    const QString seen = closeUnexpected(modal);
    m_closed << seen;
    m_failure(unexpectedMessage(seen));
}

} // namespace zvtest
