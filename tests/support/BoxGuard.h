#pragma once
// Keeps a device test from sitting behind a modal window nobody answers: a missed reply under
// load shows "Can't start Zavrin2DX!" and the code under test waits in the box's exec() until
// Qt Test's time limit. The guard fails the running test at once with the window's title and
// text, then closes the window, so the code comes back and the test ends within seconds.
//
// A test that expects a box answers it with an answerer (MessageBoxAnswerer, ModalAnswerer,
// controltest::Boxes), each of which holds an ExpectedBoxes while it waits: the guard leaves
// every window alone meanwhile. A window that shows a progress bar (a firmware update's) waits
// for no answer, and is left alone too.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QWidget;

namespace zvtest
{

// A message box's text, otherwise the texts of the window's labels, one per line.
QString modalText(QWidget* modal);

class BoxGuard : public QObject
{
public:
    // What the guard does with a window it closed: by default QTest::qFail with its text.
    using Failure = std::function<void(const QString& message)>;

    explicit BoxGuard(Failure failure = {}, int pollMs = 10);
    // The test of the guard itself records the failure instead.
    void setFailure(Failure failure);

    // Each window closed, as "title": "text" (the title left out when it has none).
    QStringList closed() const { return m_closed; }

private:
    void poll();

    Failure m_failure;
    QTimer m_timer;
    QStringList m_closed;
};

// While one lives, a modal window is expected: BoxGuard leaves it to the answerer. Where
// answerers are nested (a test's own around the one a start helper holds for its tries), the
// newest of those that answer such a window answers it: each polls on its own timer, and
// otherwise whichever fired first would take a box the inner one was made for.
class ExpectedBoxes
{
public:
    // What its answerer answers: message boxes only, or any modal window.
    enum class Kind { MessageBoxes, AnyWindow };
    explicit ExpectedBoxes(Kind kind = Kind::AnyWindow);
    ~ExpectedBoxes();
    ExpectedBoxes(const ExpectedBoxes&) = delete;
    ExpectedBoxes& operator=(const ExpectedBoxes&) = delete;

    static bool any();
    // Whether this is the one made last of those still living that answer such a window: its
    // answerer's turn.
    bool turnFor(const QWidget* modal) const;

private:
    bool answers(const QWidget* modal) const;
    Kind m_kind;
};

} // namespace zvtest
