// The transceiver's calibration records: the exchanges that read and write them, what a read
// record does to the form, the SWR meter and the host manager, the factory defaults, the host
// manager's corrections, the receive preamp correction and the admin record's file.
#include "Control.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QPushButton>

#include "Control/Calibration/CalibrationFile.h"
#include "Control/Calibration/CalibrationForm.h"
#include "Control/Calibration/CalibrationRecord.h"
#include "Control/Calibration/CalibrationTexts.h"
#include "Control/Calibration/PreampCorrection.h"
#include "Control/device/SwrMeterControl.h"
#include "Control/driver/DevCmdCode.h"
#include "Control/driver/Stream/StreamZavrin2.h"
#include "Control/driver/UdpCmd2.h"
#include "Control/driver/sdr2_header.h"
#include "Control/trx/TrxControl.h"
#include "interfaces/DeviceManagerAbstract.h"
#include "timer/Waiter.h"
#include "ui_Options.h"

namespace
{
// Time limits handed to exchange(); a write is given twice as long as a read.
constexpr int kRecordReadMs = 400;
constexpr int kRecordWriteMs = 800;
// The transceiver stores the record before it takes the keyer state again.
constexpr int kAfterWriteMs = 50;

// What differs between the admin and the user read, so that readRecord() can serve both with one
// sequence.
struct RecordRead {
    DevCmdCode code;
    const char* openWarning;
    const char* silentWarning;
    controlbox::Id silentBox;
};
const RecordRead kAdminRead { DevCmdCode::ReadRootCoeff, "Zavrin2::readAdminCoeff(): Can't open device!",
    "Zavrin2::readExperCoeff(): Can't readExpertCoeff()!", controlbox::AdminReadFailed };
const RecordRead kUserRead { DevCmdCode::ReadUserCoeff, "Zavrin2::readUserCoeff(): Can't open device!",
    "Zavrin2::readUserCoeff(): Can't readUserCoeff()!", controlbox::UserReadFailed };

// The write counterpart, used by writeRecord(). failWarning is a reference, not a copy, so the
// string it is bound to must live as long as the table.
struct RecordWrite {
    DevCmdCode code;
    const char* openWarning;
    const QString& failWarning;
    controlbox::Id failBox;
};
const RecordWrite kAdminWrite { DevCmdCode::WriteRootCoeff, "Zavrin2::writeAdminCoeff(): Can't open device!",
    calibration::text::kAdminWriteLog, controlbox::AdminWriteFailed };
const RecordWrite kUserWrite { DevCmdCode::WriteUserCoeff, "Zavrin2::writeUserCoeff(): Can't open device!",
    calibration::text::kUserWriteLog, controlbox::UserWriteFailed };
} // namespace

bool ControlZavrin2::streaming() const
{
    return started && stream->isOpen();
}

// The caller must sample streaming() before it touches the channel and pass the result in: once
// Open(false) has run, the earlier state can no longer be asked for.
void ControlZavrin2::failedExchange(bool wasStreaming)
{
    Open(false);
    // Closing the channel took the stream with it: the host must hear that the device went.
    if (wasStreaming)
        emit forceClose();
}

// Returns true when a reply came, which says nothing about its checksum: the callers test the
// verdict themselves. A channel that was closed on entry is closed again, and one that was open
// stays open unless the exchange fails.
bool ControlZavrin2::readRecord(bool user, QByteArray& reply)
{
    const RecordRead& r = user ? kUserRead : kAdminRead;
    const bool wasStreaming = streaming();
    const bool wasOpen = opened;
    if (!opened)
        Open(true);
    if (!opened) {
        qWarning() << r.openWarning;
        return false;
    }
    // One buffer serves both ways: it carries the request into exchange() and holds the reply
    // afterwards.
    reply = devcmd::request(r.code);
    // The command channel takes a reply without the whole record for none.
    if (!exchange(reply, kRecordReadMs)) {
        failedExchange(wasStreaming);
        qWarning() << r.silentWarning;
        showBox(r.silentBox, startParent());
        return false;
    }
    // The user read also refreshes the four ADC check boxes. If the mode cannot be read they keep
    // their state and a box says so, but the record already received still counts as a success.
    if (user) {
        bool ok = false;
        const AdcMode mode = getAdcMode(&ok);
        if (ok) {
            chbDITH->setChecked(mode.dither);
            chbRand->setChecked(mode.random);
            chbPga->setChecked(mode.pga);
            chbBps->setChecked(mode.bypass);
        } else {
            showBox(controlbox::AdcModeReadFailed, startParent());
        }
    }
    if (!wasOpen)
        Open(false);
    return true;
}

void ControlZavrin2::readAdminCoeff()
{
    // Only the admin page's own button offers the defaults after a bad record.
    const bool fromButton = sender() != nullptr && sender() == form->pbCoeReadMan;
    QByteArray reply;
    if (!readRecord(false, reply))
        return;
    RootCoefficient record;
    if (RootCoefficient::fromReply(reply, record) != calibration::Verdict::Good) {
        qWarning().noquote() << calibration::text::kAdminBadCrcLog;
        // The order of the test matters: without the button as sender no box is shown, and the bad
        // record ends in the log line alone. A Yes leads to defaultAdminCoeff(), which asks once
        // more before it writes.
        if (fromButton && showBox(controlbox::AdminRecordBad, startParent()) == QMessageBox::Yes)
            defaultAdminCoeff();
        return;
    }
    const calibration::AdminReport report = calibration::showAdmin(record, *form, swrMeter.get());
    if (manager)
        calibration::reportToManager(report, *manager);
}

void ControlZavrin2::readUserCoeff()
{
    QByteArray reply;
    if (!readRecord(true, reply))
        return;
    UserCoefficient record;
    if (UserCoefficient::fromReply(reply, record) != calibration::Verdict::Good) {
        qWarning().noquote() << calibration::text::kUserBadCrcLog;
        // Unlike the admin read, this offers the defaults whoever called.
        if (showBox(controlbox::UserRecordBad, startParent()) == QMessageBox::Yes)
            defaultUserCoeff();
        return;
    }
    calibration::showUser(record, *form);
}

// Stops running streaming, sends the ADC mode (user record only) and then the record, and
// afterwards puts the channel back as it was found. The result covers the record alone: a refused
// ADC mode shows a box, but the write goes on.
bool ControlZavrin2::writeRecord(bool user, const QByteArray& record)
{
    const RecordWrite& w = user ? kUserWrite : kAdminWrite;
    // Only streaming that ran is restarted: an open, stopped channel stays open and stopped.
    const bool wasStreaming = streaming();
    const bool wasOpen = opened;
    if (!opened)
        Open(true);
    if (!opened) {
        qWarning() << w.openWarning;
        return false;
    }
    // Paired with resumeForceStop() at the end. The early return above comes before it, so a
    // return added between the two would leave the suspension in place.
    suspendForceStop();
    if (wasStreaming)
        Start(false);
    if (user) {
        AdcMode mode;
        mode.dither = chbDITH->isChecked();
        mode.random = chbRand->isChecked();
        mode.pga = chbPga->isChecked();
        mode.bypass = chbBps->isChecked();
        if (!setAdcMode(mode))
            showBox(controlbox::AdcModeWriteFailed, startParent());
    }
    QByteArray request = devcmd::request(w.code, record);
    const bool written = exchange(request, kRecordWriteMs);
    if (written) {
        Waiter::wait(kAfterWriteMs);
        setCw(cwParam);
        // Three cases after a good write: streaming before, so it is started again; open but
        // stopped, so nothing is done; closed before, so the channel is closed again.
        if (wasStreaming)
            Start(true);
        else if (!wasOpen)
            Open(false);
    } else {
        // A failed write closes the channel even if it was open on entry.
        failedExchange(wasStreaming);
        qWarning().noquote() << w.failWarning;
        showBox(w.failBox, startParent());
    }
    resumeForceStop();
    return written;
}

// Sends whatever the form holds at this moment, edited or not. The result can be dropped because
// writeRecord() has already reported a failure.
void ControlZavrin2::writeAdminCoeff()
{
    writeRecord(false, calibration::adminRecord(*form).toBytes());
}

void ControlZavrin2::writeUserCoeff()
{
    writeRecord(true, calibration::userRecord(*form).toBytes());
}

void ControlZavrin2::defaultAdminCoeff()
{
    if (showBox(controlbox::DefaultsQuestion, startParent()) != QMessageBox::Yes)
        return;
    // The defaults go into the form first, since the write builds its record from there; the
    // values shown before are replaced even if the write then fails.
    calibration::setAdminDefaults(*form);
    writeAdminCoeff();
}

void ControlZavrin2::defaultUserCoeff()
{
    if (showBox(controlbox::DefaultsQuestion, startParent()) != QMessageBox::Yes)
        return;
    calibration::setUserDefaults(*form);
    writeUserCoeff();
}

void ControlZavrin2::readRootCoeffFromManager()
{
    readAdminCoeff();
}

void ControlZavrin2::writeRootCoeffFromManager()
{
    writeAdminCoeff();
}

// This and the three setters below hand the value to the form and send no record themselves;
// writeRootCoeffFromManager() builds the record from the form.
void ControlZavrin2::setRootPowerCorrectionFromManager(uint band, double value)
{
    calibration::setPowerFromManager(*form, band, value);
}

void ControlZavrin2::setRootFreqCorrectionFromManager(double value)
{
    calibration::setFrequencyFromManager(*form, value);
}

// The first argument is ignored; only the index and the value are used.
void ControlZavrin2::setRootPreampCorrectionFromManager(uint, uint index, double value)
{
    calibration::setPreampFromManager(*form, index, value);
}

void ControlZavrin2::setRootOfCorrectionFromManager(uint index, double value)
{
    calibration::setOfFromManager(*form, index, value);
}

// The argument is ignored: the correction is worked out afresh from the form, the preamp setting,
// the first receive frequency and the VHF LNA box.
void ControlZavrin2::changedPreampCoeff(double)
{
    // A transmission keyed from the transceiver's own CW key keeps the receive scaling it had.
    if (trxControl->txFromCW())
        return;
    const std::optional<double> db
        = calibration::preampCorrectionDb(*form, int(preamp), rxFreq.at(0), cbVhfLna->isChecked());
    // Without a value the stream is not called and keeps the correction it was last given.
    if (db)
        stream->setPreampCorrect(*db);
}

// Saves the form's values, not a record read back from the transceiver. The channel is needed only
// for the serial number that goes into the proposed file name.
void ControlZavrin2::writeAdminCoeffToFile()
{
    // The channel opens toward the address in the form: left to itself, a channel never
    // opened would ask the transceiver's factory address.
    const bool wasOpen = opened;
    if (!opened)
        Open(true);
    sdr2_header info;
    // getInfo() is asked only if the channel opened. With no answer the serial stays empty and the
    // export still goes on.
    const std::optional<quint32> serial
        = opened && cmd->getInfo(&info) ? std::optional<quint32>(info.serialNumber()) : std::nullopt;
    // Closed before the file dialog, so a channel opened just for the serial is not held while the
    // user chooses.
    if (!wasOpen)
        Open(false);
    const QString path = QFileDialog::getSaveFileName(nullptr, QStringLiteral("Save File"),
        calibration::proposedFileName(calibrationPath, serial), calibration::kFileFilter);
    const calibration::FileOutcome out = calibration::exportAdmin(*form, path);
    // The folder is remembered only after a successful save; the next export and the import dialog
    // start from it.
    if (out.status == calibration::FileOutcome::Done)
        calibrationPath = out.folder;
    else if (out.status == calibration::FileOutcome::Failed)
        showBox(controlbox::CalibrationFileUnwritten, startParent());
}

// Hands the file to the form only; the transceiver gets the values when writeAdminCoeff() is run.
// The remembered folder is left unchanged.
void ControlZavrin2::readAdminCoeffFromFile()
{
    const QString path = QFileDialog::getOpenFileName(
        nullptr, QStringLiteral("Open File"), calibrationPath, calibration::kFileFilter);
    const calibration::FileOutcome out = calibration::importAdmin(*form, path);
    if (out.status == calibration::FileOutcome::Failed)
        showBox(controlbox::CalibrationFileUnread, startParent());
}
