#pragma once
// The tuner and controller tests beside the simulator: a fresh simulated transceiver, the
// control object on the fake host, the commands the transceiver received and the boxes shown.
#include <QFile>
#include <QtTest>

#include <zlib.h>

#include <chrono>

#include "source/Control/device/ControlRig.h"
#include "source/Control/device/ControlWire.h"
#include "support/MessageBoxAnswerer.h"

namespace tunertest
{
using namespace controltest;

constexpr const char* kPaImage = ":/Zivrin2DX/pa.mcu";
constexpr const char* kAtuImage = ":/Zivrin2DX/atu.mcu";

// The image the controller must end up with: the resource's bytes cut or filled with zeros to
// size, the zlib CRC-32 of the rest in the last four bytes, little-endian.
inline QByteArray expectedImage(const QString& path, int size)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray image = f.readAll().left(size);
    image.append(QByteArray(size - image.size(), '\0'));
    const quint32 crc = quint32(crc32(0L, reinterpret_cast<const Bytef*>(image.constData()), uInt(size - 4)));
    qToLittleEndian<quint32>(crc, reinterpret_cast<uchar*>(image.data()) + size - 4);
    return image;
}

inline QByteArray bytes(const zvsim::Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
}

// The 64-bit request field of a command as it came (offset 10 of the datagram).
inline quint64 field(zvsim::SimControl& sim, const Received& r)
{
    for (const zvsim::Record& rec : sim.records())
        if (rec.direction == zvsim::Record::Direction::In && rec.steadyNs == r.ns && rec.bytes.size() >= 18)
            return le64(bytes(rec.bytes), 10);
    return ~0ull;
}

// Every datagram of that code the command port received, with its field, in order.
struct Sent {
    quint16 code = 0;
    quint64 field = 0;
    int size = 0;
    QByteArray payload;
};
inline QList<Sent> sent(zvsim::SimControl& sim)
{
    QTest::qWait(20);
    QList<Sent> out;
    for (const zvsim::Record& r : sim.records()) {
        if (r.direction != zvsim::Record::Direction::In || r.localPort != kPort || r.bytes.size() < 18)
            continue;
        const QByteArray d = bytes(r.bytes);
        out << Sent { le16(d, 2), le64(d, 10), d.size(), d.mid(18) };
    }
    return out;
}
inline QList<Sent> ofCode(const QList<Sent>& list, quint16 code)
{
    QList<Sent> out;
    for (const Sent& s : list)
        if (s.code == code)
            out << s;
    return out;
}
inline QString codeList(const QList<Sent>& list)
{
    QStringList s;
    for (const Sent& x : list)
        if (s.isEmpty() || s.last() != QString::number(x.code, 16))
            s << QString::number(x.code, 16);
    return s.join(QLatin1Char(' '));
}
// The titles and informative texts of the boxes a Boxes answers, besides what it records.
struct BoxDetails {
    explicit BoxDetails(Boxes& boxes)
    {
        boxes.setBeforeAnswer([this](const QString&) {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                titles << box->windowTitle();
                informative << box->informativeText();
                shownNs << std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                               .count();
            }
        });
    }
    QStringList titles;
    QStringList informative;
    // When each was seen, on the simulator's clock.
    QList<std::int64_t> shownNs;
};
} // namespace tunertest
