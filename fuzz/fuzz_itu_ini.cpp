// Arbitrary bytes as the band plan's "itu.ini": construction must end with a country in range
// and every band answering.
#include "AmateurRegion.h"
#include "Common.h"
#include "PrivateConfig.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::usePrivateConfigFolder("fuzz_itu_ini");
    static const bool folder = QDir().mkpath(Common::settingsPath());
    if (!folder)
        return 0;
    // Where the band plan keeps its options.
    static const QString path = Common::settingsPath() + QStringLiteral("/itu.ini");
    if (!fuzzsupport::writeInput(path, data, size))
        return 0;
    AmateurRegion plan;
    if (plan.info().isEmpty())
        abort();
    for (AmateurRegion::Band band : plan.bands()) {
        const AmateurRegion::BandInfo info = plan.getInfo(band);
        if (info.name.isEmpty() || info.low > info.high)
            abort();
    }
    fuzzsupport::forgetSettingsFiles({ path });
    return 0;
}
