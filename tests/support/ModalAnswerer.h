#pragma once
#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

#include "BoxGuard.h"

class QWidget;

namespace zvtest
{

// Answers the modal dialog it names while the code under test sits in its exec(): a timer
// looks for QApplication::activeModalWidget(), records the dialog's title and text, then runs
// the answer once. Create it before the call that opens the dialog; it stops looking for it
// after giveUpMs. The box guard (BoxGuard.h) leaves that dialog to it until then; any other
// window it sees it closes, and the test fails at its end.
class ModalAnswerer : public QObject
{
public:
    // Returns whether it found what it was to act on.
    using Answer = std::function<bool(QWidget* modal)>;

    // name: a message box's text, any other dialog's title (boxName).
    ModalAnswerer(const QString& name, Answer answer, int giveUpMs = 5000);
    ~ModalAnswerer() override;

    // Clicks the button whose text, without '&' markers, equals text.
    static Answer pressButton(const QString& text);
    // Sends a key press and release to the dialog (Qt::Key_Escape rejects it).
    static Answer pressKey(Qt::Key key);

    bool answered() const { return m_answered; }
    QString title() const { return m_title; }
    // A message box's text, otherwise the texts of the dialog's labels, one per line.
    QString text() const { return m_text; }
    // false when the answer found nothing to act on (for instance no such button); the
    // dialog was then rejected.
    bool acted() const { return m_acted; }
    // The test of the answerers themselves records the failure at the end instead.
    void setFailure(BoxFailure failure) { m_expecting.setFailure(std::move(failure)); }

private:
    void poll();

    Answer m_answer;
    QTimer m_timer;
    int m_polls = 0;
    int m_maxPolls;
    bool m_answered = false;
    bool m_acted = false;
    QString m_title;
    QString m_text;
    ExpectedBoxes m_expecting;
};

} // namespace zvtest
