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
    QDir().mkpath(Common::settingsPath());
    {
        QFile file(Common::settingsPath() + QStringLiteral("/itu.ini"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    AmateurRegion plan;
    if (plan.info().isEmpty())
        abort();
    for (AmateurRegion::Band band : plan.bands()) {
        const AmateurRegion::BandInfo info = plan.getInfo(band);
        if (info.name.isEmpty() || info.low > info.high)
            abort();
    }
    return 0;
}
