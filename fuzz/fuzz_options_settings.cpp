// Arbitrary bytes as the host's settings file: the panel's settings and profile reads must end
// with a dotted decimal address in the address field, every spin box within its limits and each
// port box on one of the listed ports, never a stored name added.
#include "Options/Options.h"
#include "PrivateConfig.h"
#include "KeptApplication.h"
#include "UnshownPanel.h"
#include "interfaces/Zavrin2Address.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSettings>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {
// The panel's reads of the settings file at path, and what they must leave.
void readAndCheck(Options& panel, const QString& path)
{
    QSettings settings(path, QSettings::IniFormat);
    panel.readSettings(&settings);
    if (!zavrin2::parseIpv4(panel.ui.leSdrAddr->text()))
        abort();
    panel.readProfile(&settings);
    // The panel makes no spin box after its construction.
    static const QList<QSpinBox*> spins = panel.findChildren<QSpinBox*>();
    for (QSpinBox* spin : spins) {
        if (spin->value() < spin->minimum() || spin->value() > spin->maximum())
            abort();
    }
    for (QComboBox* box :
        { panel.ui.cbPortNameAdd, panel.ui.cbPortNameSecond, panel.ui.cbPortNameAdd_2, panel.ui.cbPortNameSecond_2 }) {
        if (box->count() != 2 || box->currentIndex() < 0)
            abort();
    }
}

// The panel for the whole run, with the device menu that it leaves to its owner.
struct Kept {
    Kept()
    {
        fuzzsupport::skipSpinBoxTextLayout(panel);
        fuzzsupport::skipSiblingWalk(panel);
        for (QComboBox* box :
            { panel.ui.cbPortNameAdd, panel.ui.cbPortNameSecond, panel.ui.cbPortNameAdd_2, panel.ui.cbPortNameSecond_2 })
            box->addItems({ QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0") });
    }

    Options panel{ nullptr };
    const std::unique_ptr<QMenu> menu{ panel.menu() };
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::usePrivateConfigFolder("fuzz_options_settings");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static char name[] = "fuzz_options_settings";
    Options* panel = &fuzzsupport::keptWithApplication<Kept>(name).panel;

    static const QString path = QDir(qEnvironmentVariable("XDG_CONFIG_HOME", QDir::tempPath()))
                                    .filePath(QStringLiteral("fuzz_options_settings.ini"));
    if (!fuzzsupport::writeInput(path, data, size))
        return 0;
    readAndCheck(*panel, path);
    fuzzsupport::forgetSettingsFiles({ path });
    return 0;
}
