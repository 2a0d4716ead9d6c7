// Arbitrary datagrams as replies to the calibration reads: the record parser must refuse
// anything shorter than a whole reply or with a CRC that does not hold, and leave its output
// alone then. The same bytes sealed with a CRC that holds reach the options form: every
// control ends within its range, the SWR meter's slots within -5..5, the host manager hears
// only numbers, and a form written back as a record and read settles after one pass.
#include "Control/Calibration/CalibrationForm.h"
#include "Control/Calibration/CalibrationRecord.h"
#include "Control/SwrMeterControl.h"
#include "Options/Options.h"
#include "PrivateConfig.h"

#include <QApplication>
#include <QDoubleSpinBox>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <zlib.h>

namespace {
void check(bool cond)
{
    if (!cond)
        std::abort();
}

struct Rig {
    Options panel{ nullptr };
    SwrMeterControl swr;
    // The panel makes no control after its construction.
    const QList<QDoubleSpinBox*> controls = panel.findChildren<QDoubleSpinBox*>();
};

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

void writeAndRead(Rig& rig)
{
    RootCoefficient admin;
    UserCoefficient user;
    check(RootCoefficient::fromBytes(calibration::adminRecord(rig.panel.ui).toBytes(), admin)
        == calibration::Verdict::Good);
    check(UserCoefficient::fromBytes(calibration::userRecord(rig.panel.ui).toBytes(), user)
        == calibration::Verdict::Good);
    calibration::showAdmin(admin, rig.panel.ui, &rig.swr);
    calibration::showUser(user, rig.panel.ui);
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
    const calibration::AdminReport report = calibration::showAdmin(admin, rig.panel.ui, &rig.swr);
    calibration::showUser(user, rig.panel.ui);
    checkShown(rig, report);

    // OF travels as a whole raw value, so a form settles after one pass: 2.5 reads back as 2.51.
    writeAndRead(rig);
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
    static int argc = 1;
    static char name[] = "fuzz_calibration_record";
    static char* argv[] = { name, nullptr };
    static QApplication app(argc, argv);
    static Rig* rig = new Rig;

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
        feed(*rig, sealed, true);
    }
    return 0;
}
