// Grabs the options panel as built, with its device menu, to PNG files for review by eye; with a
// settings file, as the panel shows that file's settings.
// Run offscreen: QT_QPA_PLATFORM=offscreen options_panel_grab <dir> [settings.ini]
#include "Options/Options.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QSettings>
#include <QTextStream>
#include <QWidgetAction>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    auto* panel = new Options(nullptr);
    QMenu* menu = panel->menu();
    if (argc > 2) {
        QSettings settings(QString::fromLocal8Bit(argv[2]), QSettings::IniFormat);
        panel->readSettings(&settings);
    }
    panel->resize(panel->sizeHint());
    panel->show();
    QStringList written;
    for (int page = 0; page < panel->ui.tabWidget->count(); ++page) {
        panel->ui.tabWidget->setCurrentIndex(page);
        QApplication::processEvents();
        const QString file = dir.filePath(QStringLiteral("panel_%1.png").arg(page));
        if (panel->grab().save(file))
            written << file;
    }
    auto* action = qobject_cast<QWidgetAction*>(menu->actions().value(0));
    if (action && action->defaultWidget()) {
        QWidget* widget = action->defaultWidget();
        widget->show();
        QApplication::processEvents();
        const QString file = dir.filePath(QStringLiteral("panel_menu.png"));
        if (widget->grab().save(file))
            written << file;
    }
    QTextStream(stdout) << written.join(QLatin1Char('\n')) << '\n';
    delete panel;
    delete menu;
    return written.isEmpty() ? 1 : 0;
}
