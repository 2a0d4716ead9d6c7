#pragma once
#include <QByteArray>
#include <QtGlobal>

// Share of non-idle processor time since the previous call, from the system's processor
// tick counters (user, nice, system, idle). All three entry points share one pair of
// previous counts.

// −1 when the counters cannot be read.
float GetCPULoad();
// 1 − Δidle / Δtotal against the previous counts (1 when no tick passed); stores the new counts.
float CalculateCPULoad(unsigned long long idleTicks, unsigned long long totalTicks);

class orvxMacCpuUsage
{
public:
    // GetCPULoad() limited below at 0 and truncated toward zero.
    static qint16 GetUsage();
};

namespace tq::cpu {
// Idle and total (user + nice + system + idle) ticks of the aggregate "cpu" line of a
// /proc/stat text; false when it has no such line with four counts or their sum overflows.
bool parseProcStat(const QByteArray& text, unsigned long long& idle, unsigned long long& total);
}
