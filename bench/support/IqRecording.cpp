#include "IqRecording.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zvbench
{
bool readIqRecording(const QString& path, std::vector<COMPLEX>& iq, double& rate)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return false;
    }
    const QByteArray bytes = f.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        std::fprintf(stderr, "%s is not a WAVE file\n", qPrintable(path));
        return false;
    }
    int pos = 12;
    int bits = 0, channels = 0;
    while (pos + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(pos, 4);
        quint32 size;
        std::memcpy(&size, bytes.constData() + pos + 4, 4);
        const int body = pos + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= bytes.size()) {
            quint16 ch, bps;
            quint32 r;
            std::memcpy(&ch, bytes.constData() + body + 2, 2);
            std::memcpy(&r, bytes.constData() + body + 4, 4);
            std::memcpy(&bps, bytes.constData() + body + 14, 2);
            channels = ch;
            rate = r;
            bits = bps;
        } else if (id == "data") {
            if (bits != 24 || channels != 2) {
                std::fprintf(stderr, "expected 24-bit stereo, found %d-bit %d-channel\n", bits, channels);
                return false;
            }
            const qint64 end = std::min<qint64>(bytes.size(), qint64(body) + size);
            for (qint64 p = body; p + 6 <= end; p += 6) {
                auto sample = [&](qint64 at) {
                    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
                    const qint32 v = qint32(quint32(b[0]) << 8 | quint32(b[1]) << 16 | quint32(b[2]) << 24) >> 8;
                    return v / 8388608.0;
                };
                iq.push_back(COMPLEX { sample(p), sample(p + 3) });
            }
            return !iq.empty();
        }
        pos = body + int(size) + int(size & 1);
    }
    std::fprintf(stderr, "no samples in %s\n", qPrintable(path));
    return false;
}
} // namespace zvbench
