// Arbitrary bytes as the system's processor statistics: the parser must either refuse them
// or give an idle count that is part of the total.
#include "utils/orvxMacCpuUsage.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    unsigned long long idle = 0;
    unsigned long long total = 0;
    if (tq::cpu::parseProcStat(text, idle, total)) {
        if (idle > total)
            std::abort();
        CalculateCPULoad(idle, total);
    }
    return 0;
}
