#pragma once
#include <QString>

// The texts of the calibration operations that device control logs, spelled as the
// transceiver's maker spells them ("amin": docs/spellings.md), and the texts a calibration
// file's failure shows (calibration::FileOutcome, device control's boxes).
namespace calibration::text {

inline const QString kUserBadCrcLog = QStringLiteral("Zavrin2::readUserCoeff(): error crc!");
inline const QString kAdminBadCrcLog = QStringLiteral("Zavrin2::readAdminCoeff(): error crc!");
inline const QString kAdminWriteLog = QStringLiteral("Zavrin2::writeAdminCoeff(): Can't write amin calibrations!");
inline const QString kUserWriteLog = QStringLiteral("Zavrin2::writeUserCoeff(): Can't writeUserCoeff()!");
inline const QString kFileReadBox = QStringLiteral("Can't read calibration file!");
inline const QString kFileWriteBox = QStringLiteral("Can't write calibration file!");

} // namespace calibration::text
