// Arbitrary bytes as the band plan's "itu.ini": construction must end with a country in range
// and every band answering.
#include "AmateurRegion.h"
#include "Common.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

namespace
{
void usePrivateConfigFolder()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Never touch a real user's settings when run by hand.
    if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME")) {
        char pattern[] = "/tmp/fuzz_itu_ini.XXXXXX";
        if (const char* dir = mkdtemp(pattern))
            qputenv("XDG_CONFIG_HOME", dir);
    }
    qputenv("QT_LOGGING_RULES", "*.warning=false");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    usePrivateConfigFolder();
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
