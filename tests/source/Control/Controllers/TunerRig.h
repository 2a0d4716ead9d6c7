#pragma once
// The tuner and controller tests beside the simulator: a fresh simulated transceiver, the
// control object on the fake host, the commands the transceiver received and the boxes shown.
#include <QFile>
#include <QtTest>

#include <zlib.h>

#include <chrono>

#include "source/Control/device/ControlRig.h"
#include "source/Control/device/ControlWire.h"
#include "support/LateStart.h"
#include "support/MessageBoxAnswerer.h"
#include "support/SimCommandLog.h"
#include "support/TimingCheck.h"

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
// The replies a controller's firmware update waits for, and the box each shows when it did not
// come in time: the information 100 ms, the erase 1000 ms, each block 500 ms, the reset 100 ms.
struct ControllerWait {
    const char* box;
    zvtest::Awaited request;
};
inline std::vector<ControllerWait> controllerWaits(bool pa)
{
    if (pa)
        return { { "Failed to read information about PA!", { "the PA information request", 0xFF32, 0x54, 100, true } },
            { "Failed to erase firmware!", { "the PA erase", 0xFF32, 0x50, 1000, true } },
            { "Failed to write firmware!", { "a PA block", 0xFF32, 0x51, 500, true } },
            { "Failed to reset!", { "the PA reset", 0xFF32, 0x52, 100, true } } };
    return { { "Failed to read information about ATU!", { "the tuner information request", 0xFF32, 0x5A, 100, true } },
        { "Failed to erase firmware!", { "the tuner erase", 0xFF32, 0x5B, 1000, true } },
        { "Failed to write firmware!", { "a tuner block", 0xFF32, 0x5C, 500, true } },
        { "Failed to reset!", { "the tuner reset", 0xFF32, 0x5D, 100, true } } };
}

// An update that should succeed, made as a person makes it: update(rig) runs it on a new rig,
// and again, on a fresh simulator and a new rig, where it showed the box of one of those replies
// and the simulator's clock shows that the reply left after the update had stopped waiting for
// it (a busy machine held it), at most zvtest::kStartsAgain times more, each said in the output.
// A reply that left inside the wait, one that never came, or any other box fails the test; one
// late every time fails it as a check of time (TimingCheck.h). The rig of the last update comes
// back; null when the test failed.
inline std::unique_ptr<ControlRig> updateAgainWhileLate(
    std::unique_ptr<zvsim::SimControl>& sim, bool pa, const std::function<void(ControlRig&)>& update)
{
    const std::vector<ControllerWait> waits = controllerWaits(pa);
    for (int again = 0;; ++again) {
        if (again > 0) {
            sim = freshSimulator();
            if (!sim) {
                QTest::qFail("the simulator did not take the fresh state", __FILE__, __LINE__);
                return nullptr;
            }
        }
        auto rig = std::make_unique<ControlRig>();
        std::vector<zvtest::BoxAnswer> named;
        for (const ControllerWait& w : waits)
            named.push_back({ QString::fromLatin1(w.box), QMessageBox::Ok });
        Boxes boxes(named);
        std::int64_t shownNs = 0;
        boxes.setBeforeAnswer([&](const QString&) {
            if (shownNs == 0)
                shownNs = zvtest::steadyNowNs();
        });
        update(*rig);
        if (boxes.texts().isEmpty())
            return rig;
        const QString box = boxes.texts().first();
        const auto w = std::find_if(waits.begin(), waits.end(), [&](const ControllerWait& c) { return box == QLatin1String(c.box); });
        // A reply the machine held may still be on its way: it is waited for as long as a
        // start waits for one, so that it cannot meet the next update's wait either.
        QElapsedTimer waited;
        waited.start();
        zvtest::ReplyVerdict v = zvtest::lastExchange(zvtest::commandLog(*sim), w->request, shownNs);
        while (v.kind == zvtest::ReplyVerdict::Unanswered && waited.elapsed() < zvtest::scaledMs(zvtest::kLateReplyMs)) {
            QTest::qWait(5);
            v = zvtest::lastExchange(zvtest::commandLog(*sim), w->request, shownNs);
        }
        const QString failure = QStringLiteral("the box \"%1\": %2").arg(box, v.text);
        if (v.kind != zvtest::ReplyVerdict::Late) {
            QTest::qFail(qPrintable(failure), __FILE__, __LINE__);
            return nullptr;
        }
        if (again == zvtest::kStartsAgain) {
            // Late every time: what failed is the machine's time, which the runner may give
            // the test again.
            QTest::qVerify(false, "a reply inside the wait",
                (QByteArray(zvtest::kTimingTag) + failure.toUtf8() + ", every time").constData(), __FILE__, __LINE__);
            return nullptr;
        }
        qInfo("the box \"%s\": %s; the update is made again", qPrintable(box), qPrintable(v.text));
    }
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
