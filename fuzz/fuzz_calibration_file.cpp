// Arbitrary bytes as a calibration file (".cff") the user imports: a regular file is either
// refused whole (the form as it was) or imported with every admin control within its range;
// what was imported, exported and imported again gives the same form.
#include "Control/Calibration/CalibrationFile.h"
#include "Control/Calibration/CalibrationForm.h"
#include "Options/Options.h"
#include "PrivateConfig.h"

#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>

#include <cmath>
#include <cstdint>
#include <cstdlib>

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
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::usePrivateConfigFolder("fuzz_calibration_file");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_calibration_file";
    static char* argv[] = { name, nullptr };
    static QApplication app(argc, argv);
    static Options* panel = new Options(nullptr);

    const QDir folder(qEnvironmentVariable("XDG_CONFIG_HOME", QDir::tempPath()));
    const QString path = folder.filePath(QStringLiteral("fuzz_calibration_file.cff"));
    const QString again = folder.filePath(QStringLiteral("fuzz_calibration_file_again.cff"));
    if (!fuzzsupport::writeInput(path, data, size))
        return 0;
    calibration::setAdminDefaults(panel->ui);
    const QVector<double> before = admin(panel->ui);
    const calibration::FileOutcome in = calibration::importAdmin(panel->ui, path);
    check(in.status != calibration::FileOutcome::Ignored);
    const QVector<double> imported = admin(panel->ui);
    if (in.status == calibration::FileOutcome::Failed) {
        check(imported == before);
        fuzzsupport::forgetSettingsFiles({ path });
        return 0;
    }
    check(calibration::exportAdmin(panel->ui, again).status == calibration::FileOutcome::Done);
    calibration::setAdminDefaults(panel->ui);
    check(calibration::importAdmin(panel->ui, again).status == calibration::FileOutcome::Done);
    check(admin(panel->ui) == imported);
    fuzzsupport::forgetSettingsFiles({ path, again });
    return 0;
}
