#include "BoxGuard.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTest>

#include <algorithm>
#include <mutex>
#include <vector>

namespace zvtest
{

namespace
{
// The living ones, oldest first. Answerers and guards live on the GUI thread; the lock is
// there only so that a helper thread's look cannot race.
std::mutex g_orderLock;
std::vector<const ExpectedBoxes*> g_order;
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

ExpectedBoxes::ExpectedBoxes(Kind kind)
    : m_kind(kind)
{
    std::lock_guard<std::mutex> lock(g_orderLock);
    g_order.push_back(this);
}

ExpectedBoxes::~ExpectedBoxes()
{
    std::lock_guard<std::mutex> lock(g_orderLock);
    g_order.erase(std::remove(g_order.begin(), g_order.end(), this), g_order.end());
}

bool ExpectedBoxes::answers(const QWidget* modal) const
{
    return m_kind == Kind::AnyWindow || qobject_cast<const QMessageBox*>(modal) != nullptr;
}

bool ExpectedBoxes::turnFor(const QWidget* modal) const
{
    std::lock_guard<std::mutex> lock(g_orderLock);
    for (auto e = g_order.rbegin(); e != g_order.rend(); ++e)
        if ((*e)->answers(modal))
            return *e == this;
    return false;
}

bool ExpectedBoxes::any()
{
    std::lock_guard<std::mutex> lock(g_orderLock);
    return !g_order.empty();
}

BoxGuard::BoxGuard(Failure failure, int pollMs)
{
    setFailure(std::move(failure));
    m_timer.setInterval(pollMs);
    connect(&m_timer, &QTimer::timeout, this, &BoxGuard::poll);
    m_timer.start();
}

void BoxGuard::setFailure(Failure failure)
{
    m_failure = std::move(failure);
    if (!m_failure)
        m_failure = [](const QString& message) { QTest::qFail(qPrintable(message), __FILE__, __LINE__); };
}

void BoxGuard::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || ExpectedBoxes::any())
        return;
    // A firmware update's modal window shows its progress while the work goes on; nothing
    // waits in it for an answer.
    if (modal->findChild<QProgressBar*>() != nullptr)
        return;
    const QString title = modal->windowTitle();
    const QString seen = (title.isEmpty() ? QString() : QStringLiteral("\"%1\": ").arg(title))
        + QStringLiteral("\"%1\"").arg(modalText(modal));
    m_closed << seen;
    // Closed before the failure is told, so that a failure that ends the test function finds
    // the code under test already on its way out of the box.
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
    m_failure(QStringLiteral("a modal window no answerer expected: %1").arg(seen));
}

} // namespace zvtest
