#pragma once
#include <QString>

// The texts of the calibration operations, spelled as the transceiver's maker spells them
// ("amin", "isn,t": docs/spellings.md). Device control logs and shows them; the file texts
// come back in calibration::FileOutcome.
namespace calibration::text {

inline const QString kDefaultsQuestion = QStringLiteral("You really want to write the default calibration?");
inline const QString kAdminBadCrcQuestion = QStringLiteral(
    "The calibration read from the transceiver isn't correct!\nDo you want write default calibration value?");
inline const QString kUserBadCrcLog = QStringLiteral("Zavrin2::readUserCoeff(): error crc!");
inline const QString kUserBadCrcQuestion =
    QStringLiteral("User calibration isn,t correct!\nDo you want write default calibration value?");
inline const QString kAdminWriteLog = QStringLiteral("Zavrin2::writeAdminCoeff(): Can't write amin calibrations!");
inline const QString kAdminWriteBox = QStringLiteral("Can't write calibration!");
inline const QString kUserWriteLog = QStringLiteral("Zavrin2::writeUserCoeff(): Can't writeUserCoeff()!");
inline const QString kUserWriteBox = QStringLiteral("Can't write user calibration!");
inline const QString kFileReadBox = QStringLiteral("Can't read calibration file!");
inline const QString kFileWriteBox = QStringLiteral("Can't write calibration file!");

} // namespace calibration::text
