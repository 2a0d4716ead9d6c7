#pragma once
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <memory>

namespace zvtest {
class ExpectedBoxes;

// Answers the message boxes that code under test runs modally (exec() or the static
// QMessageBox functions), one answer per box in turn, and records what each box said. Other
// modal dialogs, such as a modal progress window under the box, are left alone. A timer
// looks for QApplication::activeModalWidget(), so create it before the box appears. While it
// has answers to give, the box guard (BoxGuard.h) leaves modal windows to it.
class MessageBoxAnswerer : public QObject
{
public:
    explicit MessageBoxAnswerer(std::deque<QMessageBox::StandardButton> answers, int pollMs = 10);
    ~MessageBoxAnswerer() override;

    int answered() const { return m_texts.size(); }
    QStringList titles() const { return m_titles; }
    QStringList texts() const { return m_texts; }
    QStringList informativeTexts() const { return m_informative; }
    // The parent widget each box had (null for a box of its own).
    QList<QWidget*> parents() const { return m_parents; }
    // Boxes that offered none of the buttons still to give (each was rejected instead).
    int missed() const { return m_missed; }

private:
    void poll();

    std::deque<QMessageBox::StandardButton> m_answers;
    QTimer m_timer;
    QStringList m_titles;
    QStringList m_texts;
    QStringList m_informative;
    QList<QWidget*> m_parents;
    int m_missed = 0;
    std::unique_ptr<ExpectedBoxes> m_expecting;
};

} // namespace zvtest
