#include "MessageBoxAnswerer.h"

#include <QAbstractButton>
#include <QApplication>

#include "BoxGuard.h"

namespace zvtest {

MessageBoxAnswerer::MessageBoxAnswerer(std::deque<QMessageBox::StandardButton> answers, int pollMs)
    : m_answers(std::move(answers))
{
    if (!m_answers.empty())
        m_expecting = std::make_unique<ExpectedBoxes>(ExpectedBoxes::Kind::MessageBoxes);
    m_timer.setInterval(pollMs);
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxAnswerer::poll);
    m_timer.start();
}

void MessageBoxAnswerer::poll()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (m_answers.empty() || box == nullptr || !box->isVisible() || !m_expecting->turnFor(box))
        return;
    m_titles << box->windowTitle();
    m_texts << box->text();
    m_informative << box->informativeText();
    m_parents << box->parentWidget();
    const QMessageBox::StandardButton answer = m_answers.front();
    m_answers.pop_front();
    if (QAbstractButton* b = box->button(answer)) {
        b->click();
    } else {
        ++m_missed;
        box->reject();
    }
    if (m_answers.empty()) {
        m_timer.stop();
        m_expecting.reset();
    }
}

MessageBoxAnswerer::~MessageBoxAnswerer() = default;

} // namespace zvtest
