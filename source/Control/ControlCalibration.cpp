// The exchanges that read the transceiver's calibration records: the channel is opened for
// them when it was closed and closed again afterwards.
#include "Control.h"

#include <QCheckBox>
#include <QDebug>

#include "Control/driver/DevCmdCode.h"

namespace
{
constexpr int kRecordReadMs = 400;

// Ties a record's read command to its log texts and failure box, so readRecord runs one sequence
// for both records and branches only for the ADC mode.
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
} // namespace

// True means only that a reply arrived; its length and CRC are not checked here. The caller passes
// reply on only after true.
bool ControlZavrin2::readRecord(bool user, QByteArray& reply)
{
    const RecordRead& r = user ? kUserRead : kAdminRead;
    const bool wasOpen = opened;
    if (!opened)
        Open(true);
    if (!opened) {
        qWarning() << r.openWarning;
        return false;
    }
    // The buffer goes out as the request and comes back as the answer, which the callers then take
    // the record from.
    reply = devcmd::request(r.code);
    // Silence closes the channel even when it was open before the call; wasOpen counts only on
    // success.
    if (!exchange(reply, kRecordReadMs)) {
        Open(false);
        qWarning() << r.silentWarning;
        showBox(r.silentBox, startParent());
        return false;
    }
    // The ADC mode needs the channel too, so it is read before the close below. If that fails, the
    // check boxes keep their state and a box is shown, but the record still counts as read.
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
    QByteArray reply;
    if (readRecord(false, reply))
        useAdminRecord(reply);
}

void ControlZavrin2::readUserCoeff()
{
    QByteArray reply;
    if (readRecord(true, reply))
        useUserRecord(reply);
}

void ControlZavrin2::readRootCoeffFromManager()
{
    readAdminCoeff();
}

void ControlZavrin2::writeRootCoeffFromManager()
{
    writeAdminCoeff();
}
