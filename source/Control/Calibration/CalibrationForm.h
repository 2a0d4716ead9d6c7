#pragma once
#include <QVector>
#include <QtGlobal>

#include <array>

#include "CalibrationRecord.h"

class DeviceManagerAbstract;
class QDoubleSpinBox;
class SwrMeterControl;
class Ui_Options;

// The options form's "Admin" and "Expert" calibration controls are the plug-in's only copy of
// the calibration: these functions carry values between the controls and the records, set the
// factory defaults and take the host manager's corrections. Device control does the exchanges
// and shows the boxes. GUI thread only.
namespace calibration {

enum class AdminGroup { Power, PowerMeter, Of, Preamp, Swr, Frequency };

/// One admin control: its calibration-file key, its group and its factory default.
struct AdminField {
    AdminGroup group;
    const char* key;
    QDoubleSpinBox* Ui_Options::*control;
    double defaultValue;
};

constexpr int kAdminFieldCount = 48;

/// The admin controls in the calibration file's order (power, power meter, OF, preamp,
/// SWR, frequency); within each group in the record's order.
const std::array<AdminField, kAdminFieldCount>& adminFields();
/// The controls of one group, in the record's order.
QVector<QDoubleSpinBox*> adminControls(const Ui_Options& ui, AdminGroup group);
/// The user power controls dsb160 ... dsb10, dsb6, dsb2.
QVector<QDoubleSpinBox*> userPowerControls(const Ui_Options& ui);

/// OF as stored: the nearest integer to shown / 10 x 255, halves away from zero.
quint32 ofRaw(double shown);
/// OF as shown and as the host manager gets it: raw / 255 x 10.
double ofShown(quint32 raw);
/// Frequency factor of a correction in percent, and back.
double frequencyFactor(double percent);
double frequencyPercent(double factor);

/// The admin record as the controls show it.
RootCoefficient adminRecord(const Ui_Options& ui);
/// The user record as the controls show it.
UserCoefficient userRecord(const Ui_Options& ui);

/// What the host manager is told after an admin read, in its own units.
struct AdminReport {
    std::array<double, kPreampCount> preamp{};
    double frequency = 0.0; // percent, as dsbAdminFreqCorrect shows it
    std::array<double, kBandCount> power{};
    std::array<double, kOfCount> of{};
};

/// Fills the admin controls from a record whose CRC held: power, power meter, SWR (each also
/// into its SWR meter slot, which re-evaluates; outside -5..5 or not finite it is 0), OF,
/// preamp, frequency. Any other field that is not finite leaves its control as it was and is
/// logged, and the manager report carries the control's value for it.
AdminReport showAdmin(const RootCoefficient& record, Ui_Options& ui, SwrMeterControl* swr);
/// Tells the host manager the admin values: preamp (band argument 0) x 12, frequency, power
/// x 12, OF x 4.
void reportToManager(const AdminReport& report, DeviceManagerAbstract& manager);

/// Fills the user controls from a record whose CRC held: power x 5 (dsb6 x 2.5, dsb2 as
/// stored), frequency; a field that is not finite leaves its control as it was and is logged.
void showUser(const UserCoefficient& record, Ui_Options& ui);

/// The factory defaults into the controls (nothing is written to the transceiver).
void setAdminDefaults(Ui_Options& ui);
void setUserDefaults(Ui_Options& ui);

/// The host manager's corrections: only the controls change. False (and nothing changes) for
/// an index the record does not have or a value that is not finite.
bool setPowerFromManager(Ui_Options& ui, uint band, double value);
bool setPreampFromManager(Ui_Options& ui, uint index, double value);
bool setOfFromManager(Ui_Options& ui, uint index, double value);
bool setFrequencyFromManager(Ui_Options& ui, double value);

} // namespace calibration
