// The simulated transceiver's calibration records, in-process on the loopback network: the
// factory records against the layout description, reads and writes on the wire, the CRC
// verdict of each write, the protocol faults, and the control channel's requests. Where the
// plug-in's record code meets the simulator's, a layout slip on either side shows.
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

#include <sys/socket.h>
#include <unistd.h>

#include "CalibrationReference.h"
#include "Control/Calibration/CalibrationForm.h"
#include "Control/Calibration/CalibrationRecord.h"
#include "Control/device/SwrMeterControl.h"
#include "sim/core/CommandResponder.h"
#include "sim/core/SimControl.h"
#include "sim/core/Simulator.h"

using namespace caltest;
using Kind = zvsim::CalibrationStore::Kind;

namespace
{

// Drives the simulator from outside over two paths: datagrams built by request() and sent with
// exchange(), and SimControl's requests over a socket pair; store() looks straight into the device
// as a third view. init() builds a new simulator before each test function and data row, and
// cleanup() takes it down, so no record, write or fault carries over. A request is an 18-byte
// header, with the marker at 0, the code at 2, the length at 4 and a 1 at 10, followed by the
// payload. The length field follows the payload unless a test passes a value of its own to make
// the two disagree.
QByteArray request(quint16 code, const QByteArray& payload = {}, int lengthField = -1)
{
    QByteArray d(18, '\0');
    putBits(d, 0, 0xFF32, 2);
    putBits(d, 2, code, 2);
    putBits(d, 4, quint64(lengthField < 0 ? payload.size() : lengthField), 2);
    putU32(d, 10, 1);
    return d + payload;
}

// Copies the simulator's bytes into the type that the comparison helpers and QCOMPARE messages
// work with; bytes() goes the other way.
QByteArray qbytes(const zvsim::Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
}

zvsim::Bytes bytes(const QByteArray& b)
{
    return zvsim::Bytes(b.begin(), b.end());
}

// Spoils a copy with values the plug-in would not accept: NaN as the first preamp value and 9.0 as
// the first SWR coefficient, beyond its limit of 5. A store that interpreted or corrected fields
// would not give these bytes back unchanged. A caller that needs a good CRC seals the result
// itself.
QByteArray withNaN(QByteArray record)
{
    putF64(record, kPreampAt, std::numeric_limits<double>::quiet_NaN());
    putF32(record, kSwrAt, 9.0f);
    return record; // CRC left as it was: wrong
}

} // namespace

class TestCalibrationSimStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<zvsim::Simulator> m_sim;
    std::unique_ptr<zvsim::SimControl> m_control;
    // The test's end of the socket pair. SimControl works on the same descriptor, and cleanup()
    // closes it.
    int m_controlFd = -1;
    quint16 m_port = 0;
    std::unique_ptr<QUdpSocket> m_client;

    // The one reply to a request, or an empty array when none came within 300 ms.
    QByteArray exchange(const QByteArray& datagram)
    {
        // Waits for one datagram and reads one. Tests that expect silence rely on the empty
        // result, so each of them takes the full 300 ms.
        m_client->writeDatagram(datagram, QHostAddress(QStringLiteral("127.0.0.1")), m_port);
        if (!m_client->waitForReadyRead(300))
            return {};
        return m_client->receiveDatagram().data();
    }

    // Direct access without the wire or the control channel. The reference is good only between
    // init() and cleanup(), while m_sim exists.
    zvsim::CalibrationStore& store() { return m_sim->device().calibration(); }

private slots:
    void init()
    {
        m_sim = std::make_unique<zvsim::Simulator>("127.0.0.1");
        // The responder works on the device owned by the simulator. It is handed over together
        // with its ownership, and the port that comes back is the one exchange() sends to.
        auto responder = std::make_unique<zvsim::CommandResponder>(m_sim->device());
        m_port = m_sim->addResponder(0, std::move(responder));
        QVERIFY(m_port != 0);
        int fds[2];
        // A connected pair of local sockets: fds[1] goes to the simulator and fds[0] stays here.
        // SOCK_CLOEXEC keeps both from being inherited by a program started from this process.
        QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
        m_sim->setControlFd(fds[1]);
        m_controlFd = fds[0];
        m_control = std::make_unique<zvsim::SimControl>(fds[0]);
        QVERIFY(m_sim->start());
        m_client = std::make_unique<QUdpSocket>();
        QVERIFY(m_client->bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        // Besides setting the factory state, this is a first round trip on the control channel: if
        // it does not answer, init() fails before a test relies on it.
        QVERIFY(m_control->resetCalibration());
    }

    void cleanup()
    {
        // SimControl goes before the descriptor it uses is closed, and the simulator last, after
        // both of its peers are gone.
        m_client.reset();
        m_control.reset();
        ::close(m_controlFd);
        m_sim.reset();
    }

    // The factory records byte for byte as the layout description gives them.
    void factoryRecords()
    {
        const double userDefaults[12] = { 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 50, 10 };
        const QByteArray admin = qbytes(zvsim::CalibrationStore::defaultAdminRecord());
        const QByteArray user = qbytes(zvsim::CalibrationStore::defaultUserRecord());
        // -1 means that no byte differs. The expected records are built by the reference helpers,
        // so the simulator's own code is not compared with itself.
        QCOMPARE(firstDifference(admin, defaultAdminRecord()), -1);
        QCOMPARE(firstDifference(user, userRecordOf(userDefaults, 0.0)), -1);
        // A direct check that bytes 0..3 hold the CRC calculated by the reference helper.
        QCOMPARE(u32At(admin, 0), crcOf(admin));
    }

    // The plug-in reads the simulator's factory record as the factory values.
    void pluginReadsTheFactoryRecords()
    {
        // The form starts with distinct values, so the factory values seen below must have come
        // from the two replies.
        Form f;
        showDistinctAdmin(f);
        showDistinctUser(f);
        RootCoefficient admin;
        UserCoefficient user;
        QVERIFY(RootCoefficient::fromReply(exchange(request(0x0E)), admin) == calibration::Verdict::Good);
        QVERIFY(UserCoefficient::fromReply(exchange(request(0x10)), user) == calibration::Verdict::Good);
        SwrMeterControl swr;
        calibration::showAdmin(admin, f.ui, &swr);
        calibration::showUser(user, f.ui);
        for (int i = 0; i < 12; ++i) {
            QCOMPARE(f.value(kPowerNames[i]), kAdminPowerDefaults[i]);
            QCOMPARE(f.value(kPowerMeterNames[i]), 1.0);
            QCOMPARE(f.value(kPreampNames[i]), kPreampDefaults[i]);
            QCOMPARE(f.value(kUserPowerNames[i]), kUserPowerDefaults[i]);
        }
        for (int i = 0; i < 7; ++i)
            QCOMPARE(f.value(kSwrNames[i]), 0.0);
        // 2.51 and not the 2.5 of the factory setting: the record holds the whole raw step 64, and
        // 64 / 255 x 10 = 2.5098.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(f.value(kOfNames[i]), 2.51);
        QCOMPARE(f.value("dsbAdminFreqCorrect"), 0.0);
        QCOMPARE(f.value("dsbFreqCoeffUser"), 0.0);
    }

    void reads_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("admin");
        QTest::newRow("0x0E admin") << 0x0E << true;
        QTest::newRow("0x10 user") << 0x10 << false;
    }

    // 486 bytes: the header with length 468 and status 1, then the stored record.
    void reads()
    {
        QFETCH(int, code);
        QFETCH(bool, admin);
        const QByteArray r = exchange(request(quint16(code)));
        // 18 bytes of header and 468 of record. The length field checked below counts the record
        // alone.
        QCOMPARE(r.size(), kReply);
        QCOMPARE(quint16(bitsAt(r, 0, 2)), quint16(0xFF32));
        QCOMPARE(int(bitsAt(r, 2, 2)), code);
        QCOMPARE(int(bitsAt(r, 4, 2)), kRecord);
        QCOMPARE(u32At(r, 10), 1u);
        const auto expected = admin ? zvsim::CalibrationStore::defaultAdminRecord()
                                    : zvsim::CalibrationStore::defaultUserRecord();
        QCOMPARE(r.mid(18), qbytes(expected));
    }

    void writes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("readCode");
        QTest::addColumn<bool>("sealed");
        QTest::newRow("0x0D admin, good CRC") << 0x0D << 0x0E << true;
        QTest::newRow("0x0D admin, bad CRC") << 0x0D << 0x0E << false;
        QTest::newRow("0x0F user, good CRC") << 0x0F << 0x10 << true;
        QTest::newRow("0x0F user, bad CRC") << 0x0F << 0x10 << false;
    }

    // A 468-byte payload is stored as it came, answered with status 1 and logged with its
    // CRC verdict; the other record stays.
    void writes()
    {
        QFETCH(int, code);
        QFETCH(int, readCode);
        QFETCH(bool, sealed);
        // The same admin-shaped record is written with both codes: the store takes 468 bytes as
        // they are, whichever record they are meant for.
        QByteArray record = withNaN(defaultAdminRecord());
        if (sealed)
            seal(record);
        // Reads the record that is not written, before the write, for the comparison afterwards.
        // The code here is the read code of the opposite kind: 0x10 when 0x0D writes admin, 0x0E
        // when 0x0F writes user.
        const QByteArray other = exchange(request(quint16(code == 0x0D ? 0x10 : 0x0E))).mid(18);
        const QByteArray r = exchange(request(quint16(code), record));
        // The answer to a write is the bare header; the stored record has to be fetched with the
        // read code.
        QCOMPARE(r.size(), 18);
        QCOMPARE(int(bitsAt(r, 2, 2)), code);
        QCOMPARE(u32At(r, 10), 1u);
        QCOMPARE(exchange(request(quint16(readCode))).mid(18), record);
        QCOMPARE(exchange(request(quint16(code == 0x0D ? 0x10 : 0x0E))).mid(18), other);

        std::vector<zvsim::CalibrationStore::Write> writes;
        QVERIFY(m_control->calibrationWrites(writes));
        // One entry, although three reads went over the wire as well: reads are not logged as
        // writes.
        QCOMPARE(writes.size(), std::size_t(1));
        QVERIFY(writes[0].kind == (code == 0x0D ? Kind::Admin : Kind::User));
        // A wrong CRC changes the verdict in the log and nothing else; the record was stored and
        // acknowledged all the same.
        QCOMPARE(writes[0].crcGood, sealed);
        QCOMPARE(qbytes(writes[0].payload), record);
        std::vector<zvsim::CalibrationStore::Fault> faults;
        QVERIFY(m_control->calibrationFaults(faults));
        QVERIFY(faults.empty());
    }

    // What the plug-in's writers build passes the simulator's own CRC check.
    void pluginRecordsPassTheCrcCheck()
    {
        Form f;
        showDistinctAdmin(f);
        showDistinctUser(f);
        QCOMPARE(exchange(request(0x0D, calibration::adminRecord(f.ui).toBytes())).size(), 18);
        QCOMPARE(exchange(request(0x0F, calibration::userRecord(f.ui).toBytes())).size(), 18);
        // Taken straight from the store, in order of arrival: the admin write first, then the
        // user's.
        const auto writes = store().writes();
        QCOMPARE(writes.size(), std::size_t(2));
        QVERIFY(writes[0].crcGood && writes[1].crcGood);
    }

    void protocolFaults_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("payload");
        QTest::addColumn<int>("lengthField");
        QTest::newRow("0x0D one byte short") << 0x0D << 467 << 467;
        QTest::newRow("0x0D one byte long") << 0x0D << 469 << 469;
        QTest::newRow("0x0F no payload") << 0x0F << 0 << 0;
        // The payload has the right size but the header denies it, so a check of the datagram's
        // size alone would let this through. The last row is the reverse: the field claims 468
        // bytes and none follow.
        QTest::newRow("0x0D length field 0") << 0x0D << 468 << 0;
        QTest::newRow("0x0E with a payload") << 0x0E << 4 << 4;
        QTest::newRow("0x10 length field 468") << 0x10 << 0 << 468;
    }

    // A request of the wrong size is neither stored nor answered, and is noted.
    void protocolFaults()
    {
        QFETCH(int, code);
        QFETCH(int, payload);
        QFETCH(int, lengthField);
        // Both records are saved first, because a refused request must change neither the one it
        // names nor the other.
        const QByteArray admin = qbytes(store().record(Kind::Admin));
        const QByteArray user = qbytes(store().record(Kind::User));
        QVERIFY(exchange(request(quint16(code), QByteArray(payload, '\x11'), lengthField)).isEmpty());
        std::vector<zvsim::CalibrationStore::Fault> faults;
        QVERIFY(m_control->calibrationFaults(faults));
        QCOMPARE(faults.size(), std::size_t(1));
        QCOMPARE(int(faults[0].code), code);
        // The fault keeps the real payload size and the claimed length apart, so the rows where
        // the two disagree can be told from those that are merely too short or too long.
        QCOMPARE(int(faults[0].payloadSize), payload);
        QCOMPARE(int(faults[0].lengthField), lengthField);
        QCOMPARE(qbytes(store().record(Kind::Admin)), admin);
        QCOMPARE(qbytes(store().record(Kind::User)), user);
        QVERIFY(store().writes().empty());
    }

    // Raw bytes set through the control channel are answered as they are, and read back;
    // a reset brings the factory records back and forgets writes and faults.
    void controlChannel()
    {
        const QByteArray odd = withNaN(defaultAdminRecord());
        // Accepted although the CRC is wrong and the fields are those of an admin record: the
        // control channel checks the size, as the refused 467 bytes below show, but not the
        // content.
        QVERIFY(m_control->setCalibrationRecord(Kind::User, bytes(odd)));
        QCOMPARE(qbytes(m_control->calibrationRecord(Kind::User)), odd);
        QCOMPARE(exchange(request(0x10)).mid(18), odd);
        QVERIFY2(!m_control->setCalibrationRecord(Kind::Admin, bytes(odd.left(467))), "a record is 468 bytes");
        QVERIFY(!m_control->request("calib set admin 0g"));
        QVERIFY(!m_control->request("calib what"));

        QCOMPARE(exchange(request(0x0D, odd)).size(), 18);
        // 100 bytes instead of 468: no answer, and the one fault expected below.
        QVERIFY(exchange(request(0x0D, odd.left(100))).isEmpty());
        std::vector<zvsim::CalibrationStore::Write> writes;
        std::vector<zvsim::CalibrationStore::Fault> faults;
        // One write, the datagram's: the record set through the control channel is not logged as a
        // write. Likewise the requests refused on that channel do not count among the faults.
        QVERIFY(m_control->calibrationWrites(writes) && writes.size() == 1);
        QVERIFY(m_control->calibrationFaults(faults) && faults.size() == 1);

        QVERIFY(m_control->resetCalibration());
        QCOMPARE(m_control->calibrationRecord(Kind::Admin), zvsim::CalibrationStore::defaultAdminRecord());
        QCOMPARE(m_control->calibrationRecord(Kind::User), zvsim::CalibrationStore::defaultUserRecord());
        // Both vectors still hold an entry from the calls above, so the functions have to replace
        // the contents and not append to them for this to pass.
        QVERIFY(m_control->calibrationWrites(writes) && writes.empty());
        QVERIFY(m_control->calibrationFaults(faults) && faults.empty());
    }

    // Other application commands are served as before.
    void otherCommandsUntouched()
    {
        // A command outside the four calibration codes, with a payload of four zero bytes. It gets
        // the 18-byte reply with status 1 and leaves no trace in the calibration store.
        const QByteArray r = exchange(request(0x05, QByteArray(4, '\0')));
        QCOMPARE(r.size(), 18);
        QCOMPARE(u32At(r, 10), 1u);
        QVERIFY(store().writes().empty() && store().faults().empty());
    }
};

// As the test class is defined in this source file, its moc output is included after it.
QTEST_MAIN(TestCalibrationSimStore)
#include "test_calibration_sim_store.moc"
