#include "ModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

namespace zvtest
{

namespace
{
constexpr int kPollMs = 10;
} // namespace

ModalAnswerer::ModalAnswerer(Answer answer, int giveUpMs)
    : m_answer(std::move(answer))
    , m_maxPolls(giveUpMs / kPollMs + 1)
{
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start();
}

void ModalAnswerer::poll()
{
    if (++m_polls > m_maxPolls) {
        m_timer.stop();
        return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible())
        return;
    m_timer.stop();
    m_answered = true;
    m_title = modal->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        m_text = box->text();
    } else {
        QStringList texts;
        const auto labels = modal->findChildren<QLabel*>();
        for (const QLabel* l : labels)
            texts << l->text();
        m_text = texts.join(QLatin1Char('\n'));
    }
    m_acted = m_answer(modal);
    // An answer that missed must not leave the test waiting in exec() until its time-out.
    if (!m_acted) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    }
}

ModalAnswerer::Answer ModalAnswerer::pressButton(const QString& text)
{
    return [text](QWidget* modal) {
        const auto buttons = modal->findChildren<QAbstractButton*>();
        for (QAbstractButton* b : buttons) {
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
