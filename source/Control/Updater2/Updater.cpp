/*
 * Shows the older updater's run as a modal dialog with one arrow per step and a progress bar.
 * StartUpdate() hands the stored address and port to m_updater, whose state, progress and error
 * signals then drive the three slots here. An error box offers a retry, which begins the whole
 * update again from the first step.
 */
#include "Updater.h"

#include "ui_Updater.h"

Updater::Updater(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui_Updater>())
{
    ui->setupUi(this);
    setModal(true);
    setWindowFlags(Qt::CustomizeWindowHint);
    connect(&m_updater, SIGNAL(state(int)), this, SLOT(setState(int)));
    connect(&m_updater, SIGNAL(progress(int)), this, SLOT(setProgress(int)));
    connect(&m_updater, SIGNAL(error(int)), this, SLOT(showError(int)));
}

Updater::~Updater() = default;

void Updater::setUdpCmd(UdpCmd2* channel)
{
    m_updater.setUdpCmd(channel);
}

// Only stored here; the address is parsed when StartUpdate() passes it on.
void Updater::setDevAddrPort(QString address, quint16 port)
{
    m_address = address;
    m_port = port;
}

// Rows follow the state codes 0 to 4, so the order of this array has to match them. One arrow at
// most is visible.
void Updater::markStep(int row)
{
    QLabel* const arrows[] = {ui->lbStrelkaConnect, ui->lbStrelkaInit, ui->lbStrelkaMCU, ui->lbStrelkaFPGA, ui->lbStrelkaReset};
    for (int i = 0; i < 5; ++i)
        arrows[i]->setVisible(i == row);
}

void Updater::StartUpdate()
{
    show();
    markStep(0);
    m_updater.Start(m_address, m_port);
}

void Updater::setState(int code)
{
    switch (code) {
    case 0:
    case 1:
        markStep(code);
        return;
    case 2:
    case 3:
        markStep(code);
        // Both image transfers count from 0 to 100, so the bar starts over for the second.
        ui->pbProgress->setRange(0, 100);
        ui->pbProgress->setValue(0);
        return;
    case 4:
        markStep(code);
        // An empty range makes Qt show a busy bar, as the reset reports no percentage.
        ui->pbProgress->setRange(0, 0);
        ui->pbProgress->setValue(0);
        return;
    // State 5, the end of a run, lands here.
    default:
        hide();
        return;
    }
}

void Updater::setProgress(int value)
{
    ui->pbProgress->setValue(value);
}

void Updater::showError(int code)
{
    m_errorBox.setText(tr("Error!\t\t\t\t"));
    switch (code) {
    case UdpUpdater::kConnectError:
        m_errorBox.setInformativeText(tr("Connection error!"));
        break;
    case -999:
    case UdpUpdater::kProgramImageError:
        m_errorBox.setInformativeText(tr("Initialization error!"));
        break;
    case -998:
    case UdpUpdater::kProgramBlockError:
        m_errorBox.setInformativeText(tr("Step 1 error!"));
        break;
    case UdpUpdater::kFpgaError:
        m_errorBox.setInformativeText(tr("Step 2 error!"));
        break;
    case -995:
        m_errorBox.setInformativeText(tr("Restart error!"));
        break;
    default:
        break;
    }
    m_errorBox.setMinimumWidth(400);
    m_errorBox.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
    m_errorBox.setDefaultButton(QMessageBox::Retry);
    // exec() blocks this slot until the user answers, while its own event loop keeps delivering
    // the updater's signals.
    if (m_errorBox.exec() == QMessageBox::Cancel)
        hide();
    else
        StartUpdate();
}
