#pragma once
// Keeps a device test from sitting behind a modal window nobody answers: a missed reply under
// load shows "Can't start Zavrin2DX!" and the code under test waits in the box's exec() until
// Qt Test's time limit. The guard fails the running test at once with the window's title and
// text, then closes the window, so the code comes back and the test ends within seconds.
//
// A test that expects a box names it, by its text, to an answerer (MessageBoxAnswerer,
// ModalAnswerer), which holds an ExpectedBoxes with those names while it lives: the guard
// leaves a window to it only when a living answerer names that window. Every other window,
// with an answerer living or not, is the guard's, and so is a named one that came more often
// than it was named. A window that shows a progress bar (a firmware update's) waits for no
// answer, and is left alone.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>

class QWidget;

namespace zvtest
{

// A message box's text, otherwise the texts of the window's labels, one per line.
QString modalText(QWidget* modal);
// What a test names a window by: a message box's text, any other window's title.
QString boxName(const QWidget* modal);

// What a guard or an answerer does with a window that fails the test: by default
// QTest::qFail with its text.
using BoxFailure = std::function<void(const QString& message)>;

class BoxGuard : public QObject
{
public:
    explicit BoxGuard(BoxFailure failure = {}, int pollMs = 10);
    // The test of the guard itself records the failure instead.
    void setFailure(BoxFailure failure);

    // Each window closed, as "title": "text" (the title left out when it has none).
    QStringList closed() const { return m_closed; }

private:
    void poll();

    BoxFailure m_failure;
    QTimer m_timer;
    QStringList m_closed;
};

// While one lives, the windows it names are expected: BoxGuard leaves them to its answerer.
// Each name stands for one window; a name given twice, for two. Where answerers are nested (a
// test's own around the one a start helper holds for its tries), the newest of those that name
// a window answers it: each polls on its own timer, and otherwise whichever fired first would
// take a box the inner one was made for. A window that nothing living names, seen by its
// answerer, is closed as the guard would, and the test fails at this one's end with its text:
// a test without a guard cannot leave an unexpected box unread either.
class ExpectedBoxes
{
public:
    // What its answerer answers: message boxes only, or any modal window.
    enum class Kind { MessageBoxes, AnyWindow };
    explicit ExpectedBoxes(QStringList names, Kind kind = Kind::AnyWindow);
    ~ExpectedBoxes();
    ExpectedBoxes(const ExpectedBoxes&) = delete;
    ExpectedBoxes& operator=(const ExpectedBoxes&) = delete;

    // Whether any living one names the window.
    static bool named(const QWidget* modal);
    // The index of the name by which its answerer answers the window now, that name then taken;
    // -1 when the window is not its to answer (none of its names left fits it, or a newer one
    // names it too). The window stays named until done(): an answer that serves events meanwhile
    // must not find the guard closing it.
    int take(const QWidget* modal);
    void done() { m_answering = nullptr; }
    // Its answerer's look at a window that nothing living names: closed, and kept for the
    // failure at the end. Whether it closed one.
    bool closeUnnamed(QWidget* modal);
    // Names no more windows (an answerer that gave up).
    void release();
    void setFailure(BoxFailure failure);

private:
    bool names(const QWidget* modal) const;
    bool newestNaming(const QWidget* modal) const;

    QStringList m_names;
    std::vector<bool> m_taken;
    Kind m_kind;
    const QWidget* m_answering = nullptr;
    QStringList m_closed;
    BoxFailure m_failure;
};

} // namespace zvtest
