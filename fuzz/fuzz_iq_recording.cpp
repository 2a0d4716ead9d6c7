// Arbitrary bytes as an IQ recording for the demo's tools: the reader either gives samples
// within full scale at a positive rate, no more pairs than the bytes hold, or refuses with a
// reason and no samples; it never reads outside the bytes or walks on for ever.
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

#include "IqRecording.h"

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
    // A copy of its own, so that a read past the end is a read past an allocation.
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    std::vector<COMPLEX> iq;
    double rate = 0;
    QString error;
    if (!zvbench::parseIqRecording(bytes, iq, rate, error)) {
        check(!error.isEmpty());
        check(iq.empty());
        return 0;
    }
    check(rate > 0.0);
    check(!iq.empty() && iq.size() <= size / 6);
    for (const COMPLEX& s : iq)
        check(s.re >= -1.0 && s.re < 1.0 && s.im >= -1.0 && s.im < 1.0);
    return 0;
}
