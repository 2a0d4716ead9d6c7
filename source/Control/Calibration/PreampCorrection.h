#pragma once
#include <optional>

class Ui_Options;

namespace calibration {

/// From this receive frequency on the VHF corrections apply ("at least", while the preamp
/// command's LNA bit asks for "above").
constexpr double kVhfFromHz = 80.0e6;

/// The receive scaling in dB for the preamp setting index (0 -20 dB, 1 -10 dB, 2 0 dB,
/// 3 +10 dB) at the first receiver's frequency: the HF correction of the index below 80 MHz;
/// from 80 MHz the VHF one, plus the LNA one of the same index while the LNA is on. Nothing
/// for any other index.
std::optional<double> preampCorrectionDb(const Ui_Options& ui, int preampIndex, double rxFrequencyHz, bool lnaOn);

} // namespace calibration
