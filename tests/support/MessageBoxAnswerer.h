#pragma once
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>

#include "BoxGuard.h"

namespace zvtest {

// One message box a test expects: its text, and the button that answers it.
struct BoxAnswer
{
    QString text;
    QMessageBox::StandardButton button;
};

// Answers the message boxes that code under test runs modally (exec() or the static
// QMessageBox functions), each named by its text, and records what each box said. A timer
// looks for QApplication::activeModalWidget(), so create it before the box appears. The box
// guard (BoxGuard.h) leaves to it the boxes it names, once each; any other window it sees, or
// a named box that came more often than named, it closes, and the test fails at its end.
class MessageBoxAnswerer : public QObject
{
public:
    explicit MessageBoxAnswerer(std::vector<BoxAnswer> answers = {}, int pollMs = 10);
    ~MessageBoxAnswerer() override;

    int answered() const { return m_texts.size(); }
    QStringList titles() const { return m_titles; }
    QStringList texts() const { return m_texts; }
    QStringList informativeTexts() const { return m_informative; }
    // The parent widget each box had (null for a box of its own).
    QList<QWidget*> parents() const { return m_parents; }
    QList<int> icons() const { return m_icons; }
    // Boxes that offered not the button named for them (each was rejected instead).
    int missed() const { return m_missed; }
    // Runs with each box's text before the box is answered.
    void setBeforeAnswer(std::function<void(const QString& text)> hook) { m_beforeAnswer = std::move(hook); }
    // The test of the answerers themselves records the failure at the end instead.
    void setFailure(BoxFailure failure) { m_expecting.setFailure(std::move(failure)); }

private:
    void poll();

    std::vector<BoxAnswer> m_answers;
    ExpectedBoxes m_expecting;
    QTimer m_timer;
    QStringList m_titles;
    QStringList m_texts;
    QStringList m_informative;
    QList<QWidget*> m_parents;
    QList<int> m_icons;
    int m_missed = 0;
    std::function<void(const QString&)> m_beforeAnswer;
};

} // namespace zvtest
