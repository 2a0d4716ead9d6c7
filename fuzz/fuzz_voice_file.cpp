// Arbitrary bytes as a receiver's voice file: playback starts exactly when the tags, the
// format tag and the rate are right, then plays every byte after the header once, padded
// with silence, and ends; a refused file leaves the blocks alone.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <QtGlobal>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Common.h"
#include "Control/audio/voiceRecorder.h"
#include "PrivateConfig.h"

namespace
{
void check(bool cond)
{
    if (!cond)
        std::abort();
}

bool acceptable(const QByteArray& file)
{
    if (file.size() < 72)
        return false;
    const char* h = file.constData();
    return std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 16, "WAVE", 4) == 0
        && std::memcmp(h + 20, "fmt ", 4) == 0 && std::memcmp(h + 60, "data", 4) == 0
        && qFromLittleEndian<quint16>(h + 32) == 1 && qFromLittleEndian<quint64>(h + 40) == 39062;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::usePrivateConfigFolder("fuzz_voice_file");
    QDir().mkpath(Common::settingsPath() + QStringLiteral("/voice"));
    const QByteArray content(reinterpret_cast<const char*>(data), int(size));
    voiceRecorder rec(0);
    {
        QFile file(rec.fileName());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            return 0;
    }
    const bool started = rec.onPlay(true);
    check(started == acceptable(content));
    check(rec.isPlay() == started);

    constexpr int kBlock = 200;
    std::vector<Tamrel::complex<double>> block(kBlock);
    if (!started) {
        block.assign(kBlock, { 0.25, -0.25 });
        rec.process(block.data(), kBlock, false);
        check(block[0].re == 0.25 && block[kBlock - 1].im == -0.25);
        return 0;
    }
    check(!(rec.peakAmplitude.load() < 0.0f));
    const int payload = content.size() - 72;
    const int blocks = payload / (kBlock * 16);
    for (int k = 0; k < blocks; ++k) {
        rec.process(block.data(), kBlock, false);
        check(rec.isPlay());
    }
    // The rest of the message, padded, ends playback; or the next block finds nothing left.
    block.assign(kBlock, { 0.25, -0.25 });
    rec.process(block.data(), kBlock, false);
    check(!rec.isPlay() && !rec.isOpen());
    const int rest = payload - blocks * kBlock * 16;
    if (rest == 0) {
        check(block[0].re == 0.25 && block[0].im == -0.25);
    } else {
        const int firstSilent = (rest + 15) / 16;
        for (int i = firstSilent; i < kBlock; ++i)
            check(block[std::size_t(i)].re == 0.0 && block[std::size_t(i)].im == 0.0);
    }
    return 0;
}
