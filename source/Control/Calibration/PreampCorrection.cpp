#include "PreampCorrection.h"

#include <QDoubleSpinBox>

#include "CalibrationForm.h"

namespace calibration {

namespace {
// The preamp controls run HF, VHF, LNA, each over the four preamp settings.
constexpr int kSettings = 4;
constexpr int kHf = 0;
constexpr int kVhf = kSettings;
constexpr int kLna = 2 * kSettings;
}

std::optional<double> preampCorrectionDb(const Ui_Options& ui, int preampIndex, double rxFrequencyHz, bool lnaOn)
{
    if (preampIndex < 0 || preampIndex >= kSettings)
        return std::nullopt;
    const QVector<QDoubleSpinBox*> c = adminControls(ui, AdminGroup::Preamp);
    if (rxFrequencyHz < kVhfFromHz)
        return c[kHf + preampIndex]->value();
    return c[kVhf + preampIndex]->value() + (lnaOn ? c[kLna + preampIndex]->value() : 0.0);
}

} // namespace calibration
