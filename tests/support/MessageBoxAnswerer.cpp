/*
 * Answers expected message boxes from a timer that keeps firing inside their modal event loop.
 * Each poll asks the guard whether the active box is one of those named, records what it says,
 * then presses the chosen button. Windows that are not taken go back to the guard to be closed.
 */
#include "MessageBoxAnswerer.h"

#include <QAbstractButton>
#include <QApplication>

namespace zvtest {

namespace
{
QStringList textsOf(const std::vector<BoxAnswer>& answers)
{
    QStringList out;
    for (const BoxAnswer& a : answers)
        out << a.text;
    return out;
}
} // namespace

MessageBoxAnswerer::MessageBoxAnswerer(std::vector<BoxAnswer> answers, int pollMs)
    : m_answers(std::move(answers))
    , m_expecting(textsOf(m_answers), ExpectedBoxes::Kind::MessageBoxes)
{
    m_timer.setInterval(pollMs);
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxAnswerer::poll);
    m_timer.start();
}

void MessageBoxAnswerer::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    auto* box = qobject_cast<QMessageBox*>(modal);
    // The index also selects the button in m_answers, so the guard's texts must keep that list's
    // order.
    const int k = box != nullptr && box->isVisible() ? m_expecting.take(box) : -1;
    if (k < 0) {
        m_expecting.closeUnnamed(modal);
        return;
    }
    // Everything is read before the click, which can close the box.
    m_titles << box->windowTitle();
    m_texts << box->text();
    m_informative << box->informativeText();
    m_parents << box->parentWidget();
    m_icons << int(box->icon());
    if (m_beforeAnswer)
        m_beforeAnswer(box->text());
    if (QAbstractButton* b = box->button(m_answers[std::size_t(k)].button)) {
        b->click();
    } else {
        ++m_missed;
        box->reject();
    }
    m_expecting.done();
}

MessageBoxAnswerer::~MessageBoxAnswerer() = default;

} // namespace zvtest
