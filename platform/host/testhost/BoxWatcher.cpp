/*
 * A repeating timer looks for the application's active modal window, records and reports what it
 * finds, then ends it with a button click or a reject, one window per tick.
 */
#include "host/testhost/BoxWatcher.h"

#include <QApplication>
#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>

namespace zvroad {

BoxWatcher::BoxWatcher(Report report, int pollMs)
    : m_report(std::move(report))
{
    connect(&m_timer, &QTimer::timeout, this, &BoxWatcher::poll);
    m_timer.start(pollMs);
}

void BoxWatcher::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            SeenBox seen { dialog->windowTitle(), QStringLiteral("(a dialog)"), QStringLiteral("closed") };
            m_seen.append(seen);
            if (m_report)
                m_report(seen);
            dialog->reject();
        }
        return;
    }
    // A box that offers both buttons gets Ignore; one with neither is rejected and recorded as
    // closed.
    QAbstractButton* button = box->button(QMessageBox::Ignore);
    QString pressed = QStringLiteral("Ignore");
    if (!button) {
        button = box->button(QMessageBox::Ok);
        pressed = QStringLiteral("OK");
    }
    // Title and text are copied before the click, while the box is still up.
    SeenBox seen { box->windowTitle(), box->text(), button ? pressed : QStringLiteral("closed") };
    m_seen.append(seen);
    if (m_report)
        m_report(seen);
    if (button)
        button->click();
    else
        box->reject();
}

} // namespace zvroad
