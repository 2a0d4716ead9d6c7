// Arbitrary bytes as a calibration file (".cff") the user imports: a regular file is either
// refused whole (the form as it was) or imported with every admin control within its range;
// what was imported, exported and imported again gives the same form.
#include "Control/Calibration/CalibrationFile.h"
#include "Control/Calibration/CalibrationForm.h"
#include "Options/Options.h"
#include "PrivateConfig.h"
#include "KeptApplication.h"
#include "UnshownPanel.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QMenu>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
void check(bool cond)
{
    if (!cond)
        std::abort();
}

QVector<double> admin(const Ui_Options& ui)
{
    QVector<double> v;
    for (const calibration::AdminField& f : calibration::adminFields()) {
        const QDoubleSpinBox* s = ui.*(f.control);
        check(std::isfinite(s->value()) && s->value() >= s->minimum() && s->value() <= s->maximum());
        v << s->value();
    }
    return v;
}

// The forms whose trip through an exported file was checked. The trip hangs on the form's
// values alone (the export writes the controls to a file of its own, the second import starts
// from the defaults), so a form met again, as most mutations of a file that imports give,
// would repeat it step for step. Kept as fingerprints in a ring, without allocation.
class RoundTrips
{
public:
    bool checkedBefore(const QVector<double>& form)
    {
        const quint64 print = fingerprint(form);
        const auto end = m_prints.begin() + std::ptrdiff_t(m_used);
        if (std::find(m_prints.begin(), end, print) != end)
            return true;
        m_prints[m_next] = print;
        m_next = (m_next + 1) % m_prints.size();
        m_used = std::min(m_used + 1, m_prints.size());
        return false;
    }

private:
    // FNV-1a over the values' bytes.
    static quint64 fingerprint(const QVector<double>& form)
    {
        quint64 h = 14695981039346656037ull;
        for (const double v : form) {
            unsigned char bytes[sizeof v];
            std::memcpy(bytes, &v, sizeof v);
            for (const unsigned char b : bytes)
                h = (h ^ b) * 1099511628211ull;
        }
        return h;
    }

    std::array<quint64, 256> m_prints{};
    std::size_t m_next = 0;
    std::size_t m_used = 0;
};

// The panel for the whole run, with the device menu that it leaves to its owner.
struct Kept {
    Kept() { fuzzsupport::skipSpinBoxTextLayout(panel); }

    Options panel{ nullptr };
    const std::unique_ptr<QMenu> menu{ panel.menu() };
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::usePrivateConfigFolder("fuzz_calibration_file");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static char name[] = "fuzz_calibration_file";
    Options* panel = &fuzzsupport::keptWithApplication<Kept>(name).panel;
    static RoundTrips roundTrips;

    static const QDir folder(qEnvironmentVariable("XDG_CONFIG_HOME", QDir::tempPath()));
    static const QString path = folder.filePath(QStringLiteral("fuzz_calibration_file.cff"));
    static const QString again = folder.filePath(QStringLiteral("fuzz_calibration_file_again.cff"));
    if (!fuzzsupport::writeInput(path, data, size))
        return 0;
    // An import sets every admin control or none, and nothing on the panel follows their
    // changes: what the last input left on the form does not reach this one, and the form
    // needs no reset first.
    const QVector<double> before = admin(panel->ui);
    const calibration::FileOutcome in = calibration::importAdmin(panel->ui, path);
    check(in.status != calibration::FileOutcome::Ignored);
    const QVector<double> imported = admin(panel->ui);
    if (in.status == calibration::FileOutcome::Failed) {
        check(imported == before);
        fuzzsupport::forgetSettingsFiles({ path });
        return 0;
    }
    if (roundTrips.checkedBefore(imported)) {
        fuzzsupport::forgetSettingsFiles({ path });
        return 0;
    }
    check(calibration::exportAdmin(panel->ui, again).status == calibration::FileOutcome::Done);
    // From the defaults, so that the second import must set every control the file carries.
    calibration::setAdminDefaults(panel->ui);
    check(calibration::importAdmin(panel->ui, again).status == calibration::FileOutcome::Done);
    check(admin(panel->ui) == imported);
    fuzzsupport::forgetSettingsFiles({ path, again });
    return 0;
}
