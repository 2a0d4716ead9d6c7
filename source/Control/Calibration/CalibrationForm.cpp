/*
 * Carries calibration values between the spin boxes of the options form and the admin and user
 * records, keeping no copy in between. Two tables drive the work: one ties each admin box to a
 * group and a default, the other ties each user power box to a divisor and a default. The loops
 * pair the n-th box of a group with the n-th element of the record's array. Going out,
 * adminRecord() and userRecord() build a record from the boxes. Coming in, showAdmin() and
 * showUser() fill the boxes, and showAdmin() also returns the report that reportToManager() passes
 * on afterwards.
 */
#include "CalibrationForm.h"

#include <QDebug>
#include <QDoubleSpinBox>

#include <cmath>
#include <cstring>

#include "Control/device/SwrMeterControl.h"
#include "interfaces/DeviceManagerAbstract.h"
#include "ui_Options.h"

namespace calibration {

namespace {

using G = AdminGroup;
using U = Ui_Options;

// Row order within a group is the index into the record's array, so moving a row sends its value
// to another band. Power12M is the ninth Power row and so belongs to power[8]. Each group needs as
// many rows as its record array has elements, because the loops below index the filtered list
// without a check.
const std::array<AdminField, kAdminFieldCount> kAdminFields = { {
    { G::Power, "Power160M", &U::dsbManuf160, 0.4 },
    { G::Power, "Power80M", &U::dsbManuf80, 0.4 },
    { G::Power, "Power60M", &U::dsbManuf60, 0.4 },
    { G::Power, "Power40M", &U::dsbManuf40, 0.4 },
    { G::Power, "Power30M", &U::dsbManuf30, 0.4 },
    { G::Power, "Power20M", &U::dsbManuf20, 0.4 },
    { G::Power, "Power17M", &U::dsbManuf17, 0.4 },
    { G::Power, "Power15M", &U::dsbManuf15, 0.4 },
    { G::Power, "Power12M", &U::dsbManuf12, 0.45 },
    { G::Power, "Power10M", &U::dsbManuf10, 0.4 },
    { G::Power, "Power6M", &U::dsbManuf6, 0.4 },
    { G::Power, "Power2M", &U::dsbManuf2, 0.65 },
    { G::PowerMeter, "PowerMeter160M", &U::dsbPowerMeter160, 1.0 },
    { G::PowerMeter, "PowerMeter80M", &U::dsbPowerMeter80, 1.0 },
    { G::PowerMeter, "PowerMeter60M", &U::dsbPowerMeter60, 1.0 },
    { G::PowerMeter, "PowerMeter40M", &U::dsbPowerMeter40, 1.0 },
    { G::PowerMeter, "PowerMeter30M", &U::dsbPowerMeter30, 1.0 },
    { G::PowerMeter, "PowerMeter20M", &U::dsbPowerMeter20, 1.0 },
    { G::PowerMeter, "PowerMeter17M", &U::dsbPowerMeter17, 1.0 },
    { G::PowerMeter, "PowerMeter15M", &U::dsbPowerMeter15, 1.0 },
    { G::PowerMeter, "PowerMeter12M", &U::dsbPowerMeter12, 1.0 },
    { G::PowerMeter, "PowerMeter10M", &U::dsbPowerMeter10, 1.0 },
    { G::PowerMeter, "PowerMeter6M", &U::dsbPowerMeter6, 1.0 },
    { G::PowerMeter, "PowerMeter2M", &U::dsbPowerMeter2, 1.0 },
    { G::Of, "OF0", &U::dsbOF0, 2.5 },
    { G::Of, "OF1", &U::dsbOF1, 2.5 },
    { G::Of, "OF2", &U::dsbOF2, 2.5 },
    { G::Of, "OF3", &U::dsbOF3, 2.5 },
    { G::Preamp, "HfPreampM20", &U::dsbHfPreampM20, 30.0 },
    { G::Preamp, "HfPreampM10", &U::dsbHfPreampM10, 20.0 },
    { G::Preamp, "HfPreampM0", &U::dsbHfPreampM0, 10.0 },
    { G::Preamp, "HfPreampP10", &U::dsbHfPreampP10, 0.0 },
    { G::Preamp, "VhfPreampM20", &U::dsbVhfPreampM20, 40.0 },
    { G::Preamp, "VhfPreampM10", &U::dsbVhfPreampM10, 30.0 },
    { G::Preamp, "VhfPreampM0", &U::dsbVhfPreampM0, 20.0 },
    { G::Preamp, "VhfPreampP10", &U::dsbVhfPreampP10, 10.0 },
    { G::Preamp, "LnaPreampM20", &U::dsbVhfPreampLNAM20, -20.0 },
    { G::Preamp, "LnaPreampM10", &U::dsbVhfPreampLNAM10, -20.0 },
    { G::Preamp, "LnaPreampM0", &U::dsbVhfPreampLNAM0, -20.0 },
    { G::Preamp, "LnaPreampP10", &U::dsbVhfPreampLNAP10, -20.0 },
    { G::Swr, "Swr160M", &U::dsbSwrMeter160M, 0.0 },
    { G::Swr, "Swr40M", &U::dsbSwrMeter40M, 0.0 },
    { G::Swr, "Swr20M", &U::dsbSwrMeter20M, 0.0 },
    { G::Swr, "Swr17M", &U::dsbSwrMeter17M, 0.0 },
    { G::Swr, "Swr12M", &U::dsbSwrMeter12M, 0.0 },
    { G::Swr, "Swr6M", &U::dsbSwrMeter6M, 0.0 },
    { G::Swr, "Swr2M", &U::dsbSwrMeter2M, 0.0 },
    { G::Frequency, "Frequency", &U::dsbAdminFreqCorrect, 0.0 },
} };

// The user record keeps its power values scaled down: the controls show them x divisor.
struct UserPowerField {
    QDoubleSpinBox* Ui_Options::*control;
    double divisor;
    // In the units the box shows: 100 for dsb160 goes into the record as 100 / 5 = 20.
    double defaultValue;
};

// Rows stand in band order, the index of the record's power array; the divisor differs for the
// last two bands only.
const std::array<UserPowerField, kBandCount> kUserPowerFields = { {
    { &U::dsb160, 5.0, 100.0 },
    { &U::dsb80, 5.0, 100.0 },
    { &U::dsb60, 5.0, 100.0 },
    { &U::dsb40, 5.0, 100.0 },
    { &U::dsb30, 5.0, 100.0 },
    { &U::dsb20, 5.0, 100.0 },
    { &U::dsb17, 5.0, 100.0 },
    { &U::dsb15, 5.0, 100.0 },
    { &U::dsb12, 5.0, 100.0 },
    { &U::dsb10, 5.0, 100.0 },
    { &U::dsb6, 2.5, 50.0 },
    { &U::dsb2, 1.0, 10.0 },
} };

// In percent; 0 becomes a frequency factor of exactly 1.
constexpr double kUserFrequencyDefault = 0.0;

// The admin record's fixed coefficients, as the transceiver's maker gives their bit patterns
// (3.3684609, -20.072973, 50.504433, -42.511845, 17.75456, -2.7333241).
constexpr std::array<quint32, kFixedCount> kFixedBits = { 0x405794DDu, 0xC1A09573u, 0x424A048Au, 0xC22A0C21u,
    0x418E0957u, 0xC02EEEC8u };
// Power-meter corrections past the twelve bands, and the factors no control feeds.
constexpr float kUnusedPowerMeter = 1.0f;
constexpr double kUnitFactor = 1.0;
// Both ends are allowed: 5.0 is kept, while 5.1 is read as 0.
constexpr float kSwrLimit = 5.0f;
// SWR corrections 0 to 6 go to the meter slots 12 to 18.
constexpr uint kFirstSwrSlot = 12;

// Copying the bytes keeps the exact bit pattern; reading the integer through a float pointer would
// break the language's aliasing rules.
float floatOfBits(quint32 bits)
{
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Sets control to value when it is a number; otherwise the control keeps what it shows and
// the field is named in the log. Returns what the control now holds.
double take(double value, QDoubleSpinBox* control, const char* where, const char* record)
{
    if (std::isfinite(value)) {
        control->setValue(value);
        return value;
    }
    qWarning().noquote() << QStringLiteral("%1: the %2 record's value for %3 is %4; the control keeps %5")
                                .arg(QLatin1String(where), QLatin1String(record), control->objectName(),
                                    QString::number(value), QString::number(control->value()));
    return control->value();
}

// The counterpart of take() for single values from the host manager: the result says whether the
// value was accepted. The box still rounds a finite value to its decimals and limits it to its
// range, so true does not promise that exactly this value is held.
bool takeFromManager(QDoubleSpinBox* control, double value, const char* where)
{
    if (!std::isfinite(value)) {
        qWarning().noquote() << QStringLiteral("%1: %2 for %3 is not a number; the control keeps %4")
                                    .arg(QLatin1String(where), QString::number(value), control->objectName(),
                                        QString::number(control->value()));
        return false;
    }
    control->setValue(value);
    return true;
}

} // namespace

const std::array<AdminField, kAdminFieldCount>& adminFields()
{
    return kAdminFields;
}

// Scans the whole table on each call, so the result has one entry per row of the group, in row
// order. The boxes belong to the form; the list only points at them.
QVector<QDoubleSpinBox*> adminControls(const Ui_Options& ui, AdminGroup group)
{
    QVector<QDoubleSpinBox*> out;
    for (const AdminField& f : kAdminFields) {
        if (f.group == group)
            out << ui.*(f.control);
    }
    return out;
}

QVector<QDoubleSpinBox*> userPowerControls(const Ui_Options& ui)
{
    QVector<QDoubleSpinBox*> out;
    for (const UserPowerField& f : kUserPowerFields)
        out << ui.*(f.control);
    return out;
}

// For example, 2.5 gives 63.75 and is stored as 64, and 3.0 gives 76.5 and is stored as 77.
quint32 ofRaw(double shown)
{
    // Multiplying first keeps the whole values whose raw is a half (3.0, 5.0, 7.0) exact.
    const double raw = std::round(shown * 255.0 / 10.0);
    // The negated test also catches NaN, which fails every comparison, so NaN, zero and negative
    // values all become 0.
    if (!(raw > 0.0))
        return 0;
    // Converting a double beyond the range of quint32 is undefined, so large values and infinity
    // are capped before the cast.
    return raw >= 4294967295.0 ? 0xFFFFFFFFu : quint32(raw);
}

// Not an exact inverse of ofRaw(): 2.5 is stored as 64, which comes back as about 2.51. A raw
// value of 255 gives 10.
double ofShown(quint32 raw)
{
    return double(raw) / 255.0 * 10.0;
}

// A correction of 0.5 percent gives the factor 1.005, and frequencyPercent() turns that back into
// 0.5 within rounding.
double frequencyFactor(double percent)
{
    return percent * 0.01 + 1.0;
}

double frequencyPercent(double factor)
{
    return (factor - 1.0) * 100.0;
}

RootCoefficient adminRecord(const Ui_Options& ui)
{
    RootCoefficient r;
    const auto preamp = adminControls(ui, G::Preamp);
    for (int i = 0; i < kPreampCount; ++i)
        r.preamp[std::size_t(i)] = preamp[i]->value();
    r.frequencyFactor = frequencyFactor(ui.dsbAdminFreqCorrect->value());
    // The admin record carries the same factor twice, whereas userRecord() puts 1.0 in its second
    // one.
    r.frequencyFactor2 = r.frequencyFactor;
    for (int i = 0; i < kFixedCount; ++i)
        r.fixed[std::size_t(i)] = floatOfBits(kFixedBits[std::size_t(i)]);
    // The fill has to come before the loop, which overwrites the twelve band elements and leaves
    // the rest at 1.0.
    r.powerMeter.fill(kUnusedPowerMeter);
    const auto meter = adminControls(ui, G::PowerMeter);
    for (int i = 0; i < kBandCount; ++i)
        r.powerMeter[std::size_t(i)] = float(meter[i]->value());
    const auto power = adminControls(ui, G::Power);
    for (int i = 0; i < kBandCount; ++i)
        r.power[std::size_t(i)] = float(power[i]->value());
    const auto swr = adminControls(ui, G::Swr);
    for (int i = 0; i < kSwrCount; ++i)
        r.swr[std::size_t(i)] = float(swr[i]->value());
    const auto of = adminControls(ui, G::Of);
    // OF is the one group stored as integers, so it goes through ofRaw() instead of a cast to
    // float.
    for (int i = 0; i < kOfCount; ++i)
        r.of[std::size_t(i)] = ofRaw(of[i]->value());
    return r;
}

UserCoefficient userRecord(const Ui_Options& ui)
{
    UserCoefficient r;
    // The first four preamp corrections are sent as 0.0, which a zero record already holds.
    r.frequencyFactor = frequencyFactor(ui.dsbFreqCoeffUser->value());
    r.frequencyFactor2 = kUnitFactor;
    r.powerMeter.fill(kUnusedPowerMeter);
    for (int i = 0; i < kBandCount; ++i) {
        const UserPowerField& f = kUserPowerFields[std::size_t(i)];
        // Brings the shown value back to the record's scale: 50 in dsb6 is stored as 50 / 2.5 =
        // 20, and 10 in dsb2 stays 10. showUser() multiplies by the same divisor.
        r.power[std::size_t(i)] = float((ui.*(f.control))->value() / f.divisor);
    }
    return r;
}

// The caller must have checked the record, since only the numeric sanity of the fields is tested
// here. swrMeter may be null; the SWR boxes are filled all the same.
AdminReport showAdmin(const RootCoefficient& record, Ui_Options& ui, SwrMeterControl* swrMeter)
{
    const char* where = __PRETTY_FUNCTION__;
    const char* name = "admin";
    AdminReport report;

    const auto power = adminControls(ui, G::Power);
    for (int i = 0; i < kBandCount; ++i)
        report.power[std::size_t(i)] = take(double(record.power[std::size_t(i)]), power[i], where, name);

    const auto meter = adminControls(ui, G::PowerMeter);
    for (int i = 0; i < kBandCount; ++i)
        take(double(record.powerMeter[std::size_t(i)]), meter[i], where, name);

    // Cleaned values are collected here first, so that the meter slot and the box get the same
    // number.
    std::array<float, kSwrCount> swr{};
    for (int i = 0; i < kSwrCount; ++i) {
        const float v = record.swr[std::size_t(i)];
        // Only a value that is not finite is logged; a finite one outside the limit, such as 6.0,
        // turns into 0 without a message.
        if (!std::isfinite(v))
            qWarning().noquote() << QStringLiteral("%1: the admin record's SWR correction %2 is %3; read as 0")
                                        .arg(QLatin1String(where))
                                        .arg(i)
                                        .arg(double(v));
        // A NaN fails every comparison, so it is caught by its own test.
        swr[std::size_t(i)] = std::isfinite(v) && v >= -kSwrLimit && v <= kSwrLimit ? v : 0.0f;
        if (swrMeter)
            swrMeter->setCoeff(SWR_BAND_ID(kFirstSwrSlot + uint(i)), swr[std::size_t(i)]);
    }
    const auto swrControls = adminControls(ui, G::Swr);
    for (int i = 0; i < kSwrCount; ++i)
        swrControls[i]->setValue(double(swr[std::size_t(i)]));

    const auto of = adminControls(ui, G::Of);
    for (int i = 0; i < kOfCount; ++i) {
        // Comes from an integer and is therefore finite, so take() is not needed.
        report.of[std::size_t(i)] = ofShown(record.of[std::size_t(i)]);
        of[i]->setValue(report.of[std::size_t(i)]);
    }

    const auto preamp = adminControls(ui, G::Preamp);
    for (int i = 0; i < kPreampCount; ++i)
        report.preamp[std::size_t(i)] = take(record.preamp[std::size_t(i)], preamp[i], where, name);

    take(frequencyPercent(record.frequencyFactor), ui.dsbAdminFreqCorrect, where, name);
    // Read back from the box, so the report holds the percentage after the box's rounding and
    // limits, or the old value if the record's factor was unusable.
    report.frequency = ui.dsbAdminFreqCorrect->value();
    return report;
}

// In a report from showAdmin(), fields that were not finite have already been replaced by what the
// boxes held, so the values are passed on unchecked.
void reportToManager(const AdminReport& report, DeviceManagerAbstract& manager)
{
    for (int i = 0; i < kPreampCount; ++i)
        manager.setRootPreampCorrection(0, uint(i), report.preamp[std::size_t(i)]);
    manager.setRootFreqCorrection(report.frequency);
    for (int i = 0; i < kBandCount; ++i)
        manager.setRootPowerCorrection(uint(i), report.power[std::size_t(i)]);
    for (int i = 0; i < kOfCount; ++i)
        manager.setRootOF(uint(i), report.of[std::size_t(i)]);
}

void showUser(const UserCoefficient& record, Ui_Options& ui)
{
    const char* where = __PRETTY_FUNCTION__;
    for (int i = 0; i < kBandCount; ++i) {
        const UserPowerField& f = kUserPowerFields[std::size_t(i)];
        // Scaling leaves NaN and infinity not finite, so take() still catches them after the
        // multiplication. A stored 20 shows as 100 for dsb160 and as 50 for dsb6.
        take(double(record.power[std::size_t(i)]) * f.divisor, ui.*(f.control), where, "user");
    }
    take(frequencyPercent(record.frequencyFactor), ui.dsbFreqCoeffUser, where, "user");
}

// Power12M gets the table's 0.45 here, unlike a calibration import, which falls back to 0.4 for
// that key.
void setAdminDefaults(Ui_Options& ui)
{
    for (const AdminField& f : kAdminFields)
        (ui.*(f.control))->setValue(f.defaultValue);
}

// These are shown values; userRecord() divides the power defaults when it next builds a record.
void setUserDefaults(Ui_Options& ui)
{
    for (const UserPowerField& f : kUserPowerFields)
        (ui.*(f.control))->setValue(f.defaultValue);
    ui.dsbFreqCoeffUser->setValue(kUserFrequencyDefault);
}

bool setPowerFromManager(Ui_Options& ui, uint band, double value)
{
    // The range test must stand first, because && then skips the list access for a band of 12 or
    // more. A negative number converted to uint is huge and is refused too.
    return band < uint(kBandCount) && takeFromManager(adminControls(ui, G::Power)[int(band)], value, __PRETTY_FUNCTION__);
}

bool setPreampFromManager(Ui_Options& ui, uint index, double value)
{
    return index < uint(kPreampCount)
        && takeFromManager(adminControls(ui, G::Preamp)[int(index)], value, __PRETTY_FUNCTION__);
}

bool setOfFromManager(Ui_Options& ui, uint index, double value)
{
    // The value is on the shown scale, where 10 matches a raw 255; ofRaw() converts it only when
    // adminRecord() runs.
    return index < uint(kOfCount) && takeFromManager(adminControls(ui, G::Of)[int(index)], value, __PRETTY_FUNCTION__);
}

bool setFrequencyFromManager(Ui_Options& ui, double value)
{
    // Expects percent, not a factor, as the box does.
    return takeFromManager(ui.dsbAdminFreqCorrect, value, __PRETTY_FUNCTION__);
}

} // namespace calibration
