// Arbitrary bytes as an IQ recording that the benchmark and demo tools read: the reader
// refuses the file or gives samples within full scale, never more than the file holds.
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "IqRecording.h"

namespace {
void check(bool cond)
{
    if (!cond)
        std::abort();
}

QString fileName()
{
    static const QString path = [] {
        // Inside the test runner's private folder when there is one, so nothing stays behind.
        const QString base = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") ? QDir::tempPath()
                                                                            : qEnvironmentVariable("XDG_RUNTIME_DIR");
        QByteArray pattern = base.toLocal8Bit() + "/fuzz_iq_recording.XXXXXX";
        const char* made = mkdtemp(pattern.data());
        return made ? QString::fromLocal8Bit(made) + QStringLiteral("/recording.wav") : QString();
    }();
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fileName();
    {
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    std::vector<COMPLEX> iq;
    double rate = -1;
    const bool ok = zvbench::readIqRecording(path, iq, rate);
    check(ok == !iq.empty());
    // Six bytes a sample pair, after at least the 12-byte file header and an 8-byte chunk header.
    check(iq.size() * 6 + 20 <= size || iq.empty());
    for (const COMPLEX& v : iq)
        check(v.re >= -1.0 && v.re < 1.0 && v.im >= -1.0 && v.im < 1.0);
    return 0;
}
