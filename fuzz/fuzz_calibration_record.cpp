// Arbitrary datagrams as replies to the calibration reads: the record parser must refuse
// anything shorter than a whole reply or with a CRC that does not hold, and leave its output
// alone then. The same bytes sealed with a CRC that holds reach the options form: every
// control ends within its range, the SWR meter's slots within -5..5, the host manager hears
// only numbers, and a form written back as a record and read settles after one pass.
#include "Control/Calibration/CalibrationForm.h"
#include "Control/Calibration/CalibrationRecord.h"
#include "Control/device/SwrMeterControl.h"
#include "Options/Options.h"
#include "PrivateConfig.h"
#include "KeptApplication.h"
#include "UnshownPanel.h"

#include <QDoubleSpinBox>
#include <QMenu>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <zlib.h>

namespace {
void check(bool cond)
{
    if (!cond)
        std::abort();
}

struct Rig {
    Rig() { fuzzsupport::skipSpinBoxTextLayout(panel); }

    Options panel{ nullptr };
    // The panel leaves its device menu to its owner.
    const std::unique_ptr<QMenu> menu{ panel.menu() };
    SwrMeterControl swr;
    // The panel makes no control after its construction.
    const QList<QDoubleSpinBox*> controls = panel.findChildren<QDoubleSpinBox*>();
};

template <typename Values>
bool allNumbers(const Values& values)
{
    for (const auto v : values) {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

// Where a record holds no number the form keeps what the control showed, which the last input
// left there: showAdmin for a power, power-meter or preamp value and the frequency factor,
// showUser for a power value and the frequency factor. Such a record is shown on a form set to
// its defaults first, so that what the form shows, and any finding, follows from the input
// alone; any other record sets every control.
bool adminKeepsControls(const calibration::RecordFields& record)
{
    return !(allNumbers(record.power) && allNumbers(record.powerMeter) && allNumbers(record.preamp)
        && std::isfinite(record.frequencyFactor));
}

bool userKeepsControls(const calibration::RecordFields& record)
{
    return !(allNumbers(record.power) && std::isfinite(record.frequencyFactor));
}

QVector<double> shown(const Rig& rig)
{
    QVector<double> v;
    for (const QDoubleSpinBox* s : rig.controls)
        v << s->value();
    return v;
}

void checkShown(const Rig& rig, const calibration::AdminReport& report)
{
    for (const QDoubleSpinBox* s : rig.controls)
        check(std::isfinite(s->value()) && s->value() >= s->minimum() && s->value() <= s->maximum());
    for (int slot = 0; slot < 7; ++slot) {
        const float c = rig.swr.coeff(SWR_BAND_ID(SWR_BAND_160M + slot));
        check(std::isfinite(c) && c >= -5.0f && c <= 5.0f);
    }
    for (double v : report.preamp)
        check(std::isfinite(v));
    for (double v : report.power)
        check(std::isfinite(v));
    for (double v : report.of)
        check(std::isfinite(v));
    check(std::isfinite(report.frequency));
}

// The form as the two records it writes.
QByteArray written(const Rig& rig)
{
    return calibration::adminRecord(rig.panel.ui).toBytes() + calibration::userRecord(rig.panel.ui).toBytes();
}

// Writes the form as records and shows them again; returns what was written.
QByteArray writeAndRead(Rig& rig)
{
    const QByteArray records = written(rig);
    RootCoefficient admin;
    UserCoefficient user;
    check(RootCoefficient::fromBytes(records.left(calibration::kRecordSize), admin) == calibration::Verdict::Good);
    check(UserCoefficient::fromBytes(records.mid(calibration::kRecordSize), user) == calibration::Verdict::Good);
    // The meter was checked when the record was shown; it is not looked at again.
    calibration::showAdmin(admin, rig.panel.ui, nullptr);
    calibration::showUser(user, rig.panel.ui);
    return records;
}

void feed(Rig& rig, const QByteArray& reply, bool sealed)
{
    RootCoefficient admin;
    admin.of.fill(7);
    UserCoefficient user;
    user.power.fill(3.0f);
    const calibration::Verdict a = RootCoefficient::fromReply(reply, admin);
    const calibration::Verdict u = UserCoefficient::fromReply(reply, user);
    check(a == u);
    if (reply.size() < calibration::kReplySize)
        check(a == calibration::Verdict::Short);
    if (sealed)
        check(a == calibration::Verdict::Good);
    if (a != calibration::Verdict::Good) {
        check(admin.of[0] == 7 && admin.preamp[0] == 0.0 && user.power[11] == 3.0f);
        return;
    }
    if (adminKeepsControls(admin))
        calibration::setAdminDefaults(rig.panel.ui);
    if (userKeepsControls(user))
        calibration::setUserDefaults(rig.panel.ui);
    const calibration::AdminReport report = calibration::showAdmin(admin, rig.panel.ui, &rig.swr);
    calibration::showUser(user, rig.panel.ui);
    checkShown(rig, report);

    // OF travels as a whole raw value, so a form settles after one pass: 2.5 reads back as 2.51.
    const QByteArray first = writeAndRead(rig);
    // Records of numbers set every control, so a form that writes the records it was shown
    // from has settled: showing them again would give the same form.
    if (written(rig) == first)
        return;
    const QVector<double> settled = shown(rig);
    writeAndRead(rig);
    check(shown(rig) == settled);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::usePrivateConfigFolder("fuzz_calibration_record");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static char name[] = "fuzz_calibration_record";
    Rig* rig = &fuzzsupport::keptWithApplication<Rig>(name);

    const QByteArray reply(reinterpret_cast<const char*>(data), int(size));
    feed(*rig, reply, false);
    if (reply.size() >= calibration::kReplySize) {
        // zlib's CRC-32 is the same standard one, computed apart from the parser's.
        QByteArray sealed = reply;
        const int record = calibration::kHeaderSize;
        const uLong crc = ::crc32(0L, reinterpret_cast<const Bytef*>(sealed.constData()) + record + 4,
            uInt(calibration::kRecordSize - 4));
        for (int i = 0; i < 4; ++i)
            sealed[record + i] = char((crc >> (8 * i)) & 0xFF);
        // A reply whose CRC already holds was shown above.
        if (sealed != reply)
            feed(*rig, sealed, true);
    }
    return 0;
}
