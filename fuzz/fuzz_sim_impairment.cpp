// Arbitrary bytes as the settings of the simulator's impairment stage, as the control channel
// and the command line read them: refused with a reason, or settings inside their ranges that
// format and read back the same, and a stage that, run with them, accounts for every datagram.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/core/Impairment.h"

namespace {
void check(bool cond)
{
    if (!cond)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    zvsim::ImpairmentSettings s;
    std::string why;
    if (!zvsim::parseImpairment(text, s, why)) {
        check(!why.empty());
        return 0;
    }
    check(s.loss >= 0.0 && s.loss <= 1.0 && s.duplicate >= 0.0 && s.duplicate <= 1.0);
    check(s.reorder >= 0.0 && s.reorder <= 1.0 && s.burst >= 0.0 && s.burst <= 1.0);
    check(s.reorderDepth >= 0 && s.reorderDepth <= 64 && s.delayMs >= 0 && s.jitterMs >= 0 && s.burstMs >= 0);
    zvsim::ImpairmentSettings again;
    check(zvsim::parseImpairment(zvsim::formatImpairment(s), again, why));
    check(zvsim::formatImpairment(again) == zvsim::formatImpairment(s));

    zvsim::Impairment<int> stage;
    stage.configure(s);
    std::int64_t now = 0;
    std::uint64_t delivered = 0;
    for (int i = 0; i < 64; ++i, now += 1000000) {
        stage.offer(i, "stream", now);
        stage.release(now, [&](int) { ++delivered; });
    }
    for (std::int64_t due = stage.nextDueNs(); due >= 0; due = stage.nextDueNs())
        stage.release(due, [&](int) { ++delivered; });
    check(stage.counts().reconciles() && stage.counts().queued == 0 && stage.counts().delivered == delivered);
    return 0;
}
