// The simulator's discovery answers, in-process and without sockets.
#include <QtTest>

#include <vector>

#include "sim/core/DiscoveryResponder.h"

namespace {
// Keeps the replies in the order they are sent. Nothing empties it between calls, so a test that
// counts the answers to one query clears it first.
struct Collect : zvsim::Replier {
    std::vector<zvsim::Bytes> replies;
    void reply(std::uint16_t, zvsim::Bytes bytes) override { replies.push_back(std::move(bytes)); }
};

// fromHex skips characters that are not hex digits, so a typo in a literal gives a shorter
// datagram, not an error.
zvsim::Bytes bytes(const char* hex)
{
    const QByteArray b = QByteArray::fromHex(hex);
    return zvsim::Bytes(b.begin(), b.end());
}

const char* const kQuery = "32ff001a000000000000000000000000000000000000cce6";
} // namespace

class TestSimDiscovery : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before the slot of the same name, which then runs once per row. Each false
    // row differs from kQuery in one respect, so a failure points at one check.
    void recognisesOnlyTheQuery_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<bool>("query");
        QTest::newRow("query") << QByteArray(kQuery) << true;
        QTest::newRow("bad checksum") << QByteArray("32ff001a000000000000000000000000000000000000cce7") << false;
        QTest::newRow("filler set") << QByteArray("32ff001a000000000000000000000000000000000001cce6") << false;
        QTest::newRow("23 bytes") << QByteArray("32ff001a000000000000000000000000000000000000cc") << false;
        QTest::newRow("a reply") << QByteArray("32ff011a000000000000000000000000000000000000cce6") << false;
    }

    void recognisesOnlyTheQuery()
    {
        QFETCH(QByteArray, hex);
        QFETCH(bool, query);
        QCOMPARE(zvsim::DiscoveryResponder::isQuery(bytes(hex.constData())), query);
    }

    void answersAsItselfOrAsTheListedUnits()
    {
        zvsim::DeviceState device;
        zvsim::DiscoveryResponder responder(device, "198.18.0.2", 50001);
        zvsim::Incoming in;
        in.bytes = bytes(kQuery);
        Collect out;
        responder.handle(in, out);
        QCOMPARE(int(out.replies.size()), 1);
        // serial 4711 little-endian, model 0x5A32 big-endian, 198.18.0.2, filler, 50001, status 0
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(out.replies[0].data()), int(out.replies[0].size())).toHex(),
            QByteArray("32ff011a671200005a32c6120002a5a5a5a551c300000000"));

        // Listed units replace the device's own answer: two units give two replies, not three, in
        // the order they were added. A unit's size sets its reply's length, here 21 bytes instead
        // of 24.
        zvsim::DeviceState::DiscoveryUnit shortOne;
        shortOne.serial = 1;
        shortOne.size = 21;
        device.addDiscoveryUnit(shortOne);
        zvsim::DeviceState::DiscoveryUnit other;
        other.status = 0x0102;
        other.address = "198.18.0.77";
        device.addDiscoveryUnit(other);
        out.replies.clear();
        responder.handle(in, out);
        QCOMPARE(int(out.replies.size()), 2);
        QCOMPARE(int(out.replies[0].size()), 21);
        QCOMPARE(int(out.replies[1][20]), 0x02);
        QCOMPARE(int(out.replies[1][21]), 0x01);
        QCOMPARE(int(out.replies[1][13]), 77);

        // The two units are still listed here, so silence has to win over the list.
        device.setDiscoverySilent();
        out.replies.clear();
        responder.handle(in, out);
        QVERIFY(out.replies.empty());

        // Silence has to end first, or the empty result below would prove nothing about the
        // damaged query. Flipping the low bit of byte 22 turns 0xcc into 0xcd.
        device.setDiscoverySelf();
        in.bytes[22] ^= 1; // a damaged query gets no answer
        responder.handle(in, out);
        QVERIFY(out.replies.empty());
    }
};

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestSimDiscovery)
#include "test_sim_discovery.moc"
