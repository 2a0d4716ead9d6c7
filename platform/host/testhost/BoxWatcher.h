#pragma once
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>

namespace zvroad {

// One message box the plug-in showed and the button the host pressed.
struct SeenBox
{
    QString title;
    QString text;
    QString pressed;
};

// Answers the plug-in's modal message boxes as a person at the host would: OK, or Ignore where
// the box offers it (the update question), and reports each one. Any other modal dialog is
// rejected, so the road never hangs on a window nobody sees.
class BoxWatcher : public QObject
{
public:
    using Report = std::function<void(const SeenBox&)>;
    explicit BoxWatcher(Report report, int pollMs = 20);

    const QVector<SeenBox>& seen() const { return m_seen; }

private:
    void poll();

    Report m_report;
    QTimer m_timer;
    QVector<SeenBox> m_seen;
};

} // namespace zvroad
