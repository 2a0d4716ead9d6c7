/*
 * Measures processor load as the share of ticks not spent idle between two calls. GetCPULoad()
 * reads the first line of /proc/stat, parseProcStat() takes the counts from it, and
 * CalculateCPULoad() sets them against those of the call before. The stored counts are global, so
 * each caller shortens the interval the next one measures, and the first call measures from zero.
 */
#include "orvxMacCpuUsage.h"

#include <QFile>

#include <cmath>
#include <mutex>

namespace {
std::mutex counterMutex;
unsigned long long previousTotalTicks = 0;
unsigned long long previousIdleTicks = 0;

constexpr const char* kStatPath = "/proc/stat";
}

namespace tq::cpu {
bool parseProcStat(const QByteArray& text, unsigned long long& idle, unsigned long long& total)
{
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Per-core labels such as "cpu0" fail this exact comparison. idle and total are written
        // only once all four counts have parsed and added up.
        if (fields.isEmpty() || fields.first() != "cpu")
            continue;
        if (fields.size() < 5)
            return false;
        unsigned long long ticks[4];
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            ticks[i] = fields[i + 1].toULongLong(&ok);
            if (!ok)
                return false;
        }
        // user, nice, system, idle; a sum past 64 bits is no real counter
        unsigned long long sum = 0;
        for (unsigned long long t : ticks) {
            if (__builtin_add_overflow(sum, t, &sum))
                return false;
        }
        idle = ticks[3];
        total = sum;
        return true;
    }
    return false;
}
}

float CalculateCPULoad(unsigned long long idleTicks, unsigned long long totalTicks)
{
    std::lock_guard<std::mutex> lock(counterMutex);
    const unsigned long long totalDelta = totalTicks - previousTotalTicks;
    const unsigned long long idleDelta = idleTicks - previousIdleTicks;
    // With 100 new ticks, 25 of them idle, the load is 0.75.
    const float load = totalDelta > 0 ? 1.0f - float(idleDelta) / float(totalDelta) : 1.0f;
    previousTotalTicks = totalTicks;
    previousIdleTicks = idleTicks;
    return load;
}

float GetCPULoad()
{
    QFile file(kStatPath);
    if (!file.open(QIODevice::ReadOnly))
        return -1.0f;
    // The aggregate line comes first; one read is enough.
    const QByteArray head = file.readLine(1024);
    unsigned long long idle = 0;
    unsigned long long total = 0;
    if (!tq::cpu::parseProcStat(head, idle, total))
        return -1.0f;
    return CalculateCPULoad(idle, total);
}

qint16 orvxMacCpuUsage::GetUsage()
{
    const float load = GetCPULoad();
    return qint16(std::trunc(load < 0.0f ? 0.0f : load));
}
