// Grabs the options form to PNG files for review by eye: every page, both halves of the DSP
// page with each AGC tab, Ext Ctrl with its outputs locked and unlocked, and the frame
// without the Admin page. Run offscreen: QT_QPA_PLATFORM=offscreen options_form_grab <dir>
#include "ui_Options.h"

#include <QApplication>
#include <QDir>
#include <QTextStream>

namespace {

// What the options panel and external control do to the form right after building it.
void applyPanelLinks(Ui_Options& ui)
{
    // The casts give the list a single element type, which the loop needs because the widgets
    // belong to different classes.
    for (QWidget* w : {static_cast<QWidget*>(ui.label_30), static_cast<QWidget*>(ui.label_31),
                       static_cast<QWidget*>(ui.label_32), static_cast<QWidget*>(ui.label_33),
                       static_cast<QWidget*>(ui.cbRxHfAntSw), static_cast<QWidget*>(ui.cbTxHfAntSw),
                       static_cast<QWidget*>(ui.cbRxVhfAntSw), static_cast<QWidget*>(ui.cbTxVhfAntSw),
                       static_cast<QWidget*>(ui.chbPga), static_cast<QWidget*>(ui.chbBps),
                       static_cast<QWidget*>(ui.chbPredistorter), static_cast<QWidget*>(ui.lbPredistorterAlpha),
                       static_cast<QWidget*>(ui.hsPredistorterAlpha), static_cast<QWidget*>(ui.label_3),
                       static_cast<QWidget*>(ui.sbPredistorterPow), static_cast<QWidget*>(ui.pbAmpFirmware),
                       static_cast<QWidget*>(ui.pbAtuUpdate), static_cast<QWidget*>(ui.chbExtCtrlTxGen_1),
                       static_cast<QWidget*>(ui.chbExtCtrlTxGen_2), static_cast<QWidget*>(ui.chbExtCtrlTxGen_3),
                       static_cast<QWidget*>(ui.chbExtCtrlTxGen_4), static_cast<QWidget*>(ui.chbExtCtrlTxGen_5),
                       static_cast<QWidget*>(ui.chbExtCtrlTxGen_6), static_cast<QWidget*>(ui.chbExtCtrlTxGen_7),
                       static_cast<QWidget*>(ui.label_463)}) {
        w->hide();
    }
    QObject::connect(ui.chbExtCtrlEnable, &QCheckBox::toggled, ui.gbExtCtrlTx, &QWidget::setEnabled);
    QObject::connect(ui.chbExtCtrlEnable, &QCheckBox::toggled, ui.gbExtCtrlRx, &QWidget::setEnabled);
    // toggled fires only when the state changes, so the locked starting state has to be set by
    // hand.
    ui.gbExtCtrlTx->setEnabled(false);
    ui.gbExtCtrlRx->setEnabled(false);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The first argument names the target folder, with the current one as default. It is not
    // created here, so in a missing folder every save fails.
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    QWidget root;
    Ui_Options ui;
    ui.setupUi(&root);
    applyPanelLinks(ui);
    root.show();

    int written = 0;
    // Pending events are handled first so that layout and tab changes show in the picture. A
    // failed save is reported and the run goes on.
    auto shot = [&](const QString& name) {
        QApplication::processEvents();
        if (root.grab().save(out.filePath(name + QStringLiteral(".png"))))
            ++written;
        else
            QTextStream(stderr) << "options_form_grab: cannot write " << name << ".png\n";
    };

    for (int i = 0; i < ui.tabWidget->count(); ++i) {
        ui.tabWidget->setCurrentIndex(i);
        // Spaces in the tab title become underscores in the file name, and the index keeps the
        // names distinct.
        shot(QStringLiteral("page%1_%2").arg(i).arg(ui.tabWidget->tabText(i).replace(' ', '_')));
    }
    ui.tabWidget->setCurrentWidget(ui.tabDSP_3);
    for (int i = 0; i < ui.tabWidget_6->count(); ++i) {
        ui.tabWidget_6->setCurrentIndex(i);
        shot(QStringLiteral("dsp_agc_%1").arg(ui.tabWidget_6->tabText(i)));
    }
    ui.cbDspMode->setCurrentIndex(1);
    shot(QStringLiteral("dsp_dsp"));
    ui.tabWidget->setCurrentWidget(ui.tabExtCtrl_3);
    // Checking the box fires the connections made in applyPanelLinks, which unlock both output
    // groups.
    ui.chbExtCtrlEnable->setChecked(true);
    shot(QStringLiteral("extctrl_enabled"));
    // Index 6 is the Admin page, counting VOX as 0, so a change in page order must be followed
    // here. This comes after the loop over all pages, which still needs it.
    ui.tabWidget->widget(6)->close();
    // removeTab takes the page out without deleting it, so the pointers in ui stay valid.
    ui.tabWidget->removeTab(6);
    ui.gbTone_3->hide();
    ui.tabWidget->setCurrentWidget(ui.tabRxTx_3);
    shot(QStringLiteral("without_admin_tx"));
    QTextStream(stdout) << "options_form_grab: " << written << " images in " << out.absolutePath() << "\n";
    // Fails only if no image at all was written; single failures show up just on stderr and in the
    // count.
    return written == 0 ? 1 : 0;
}
