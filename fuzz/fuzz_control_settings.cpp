// Arbitrary bytes as the host's settings file, device control's entry among them garbled,
// wrong-typed or missing: the calibration folder read is either nothing (device control keeps
// its folder) or a text without NUL, the settings folder when the key is missing, and a folder
// written reads back the same.
#include <QCoreApplication>
#include <QFile>
#include <QSettings>

#include <cstdint>
#include <cstdlib>

#include "Common.h"
#include "Control/device/ControlSettings.h"
#include "PrivateConfig.h"

namespace
{
void check(bool cond)
{
    if (!cond)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::usePrivateConfigFolder("fuzz_control_settings");
    static int argc = 1;
    static char name[] = "fuzz_control_settings";
    static char* argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);
    static const QString folder = fuzzsupport::scratchFolder("fuzz_control_settings");
    if (folder.isEmpty())
        return 0;
    static const QString path = folder + QStringLiteral("/settings.ini");
    if (!fuzzsupport::writeInput(path, data, size))
        return 0;
    {
        QSettings garbled(path, QSettings::IniFormat);
        const std::optional<QString> read = controlsettings::calibrationFolder(garbled);
        if (!garbled.contains(QStringLiteral("ControlZavrin2/path")))
            check(read && *read == Common::settingsPath());
        if (read) {
            check(!read->isEmpty() && !read->contains(QChar(0)));
            // Written and read back through a store that lives for the whole run and is never
            // synced: a file written per input, with QSettings' lock file, would hold the
            // target to a few hundred inputs a second.
            static QSettings written(folder + QStringLiteral("/written.ini"), QSettings::IniFormat);
            controlsettings::writeCalibrationFolder(written, *read);
            check(controlsettings::calibrationFolder(written) == read);
        }
    }
    fuzzsupport::forgetSettingsFiles({ path });
    return 0;
}
