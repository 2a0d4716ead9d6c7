/*
 * Polls for one named modal dialog while the code under test is blocked in its exec(), and runs
 * the given answer on it. The guard decides whether the dialog is the expected one, and is
 * released when the poll budget runs out. The static factories build the usual answers, which
 * report whether they could act.
 */
#include "ModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTest>

namespace zvtest
{

namespace
{
constexpr int kPollMs = 10;
} // namespace

ModalAnswerer::ModalAnswerer(const QString& name, Answer answer, int giveUpMs)
    : m_answer(std::move(answer))
    , m_maxPolls(giveUpMs / kPollMs + 1)
    , m_expecting(QStringList { name })
{
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start();
}

ModalAnswerer::~ModalAnswerer() = default;

void ModalAnswerer::poll()
{
    // Equality makes the release happen once, while polling goes on. The default 5000 ms allows
    // 5000 / 10 + 1 = 501 polls.
    if (++m_polls == m_maxPolls)
        m_expecting.release();
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || m_expecting.take(modal) < 0) {
        m_expecting.closeUnnamed(modal);
        return;
    }
    // Set even if the answer then misses; m_acted tells the two apart.
    m_answered = true;
    m_title = modal->windowTitle();
    m_text = modalText(modal);
    m_acted = m_answer(modal);
    // An answer that missed must not leave the test waiting in exec() until its time-out.
    if (!m_acted) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    }
    m_expecting.done();
}

ModalAnswerer::Answer ModalAnswerer::pressButton(const QString& text)
{
    return [text](QWidget* modal) {
        const auto buttons = modal->findChildren<QAbstractButton*>();
        for (QAbstractButton* b : buttons) {
            // text() returns a copy, so the button keeps its mnemonic: "&OK" matches "OK".
            if (b->text().remove(QLatin1Char('&')) == text) {
                b->click();
                return true;
            }
        }
        return false;
    };
}

ModalAnswerer::Answer ModalAnswerer::pressKey(Qt::Key key)
{
    return [key](QWidget* modal) {
        QTest::keyClick(modal, key);
        return true;
    };
}

} // namespace zvtest
