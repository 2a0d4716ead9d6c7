// The command set as the transceiver receives it: headers, payloads, the START tables, the
// frequency limits, the version gate and the boxes of the start, each row written down from
// the device's documentation.
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QtEndian>
#include <QtTest>

#include "GateTable.h"

#include "Control/device/ControlBoxes.h"
#include "Control/device/ControlPayloads.h"
#include "Control/driver/DevCmdCode.h"
#include "Control/driver/UdpCmd2.h"
#include "interfaces/CwParam.h"

namespace
{
// Reads 32 bits, least significant byte first, at byte offset at. There is no bounds check, so d
// must hold at least at + 4 bytes. The offset need not be aligned: qFromLittleEndian takes any
// address, which the fields at 6, 10 and 42 rely on.
quint32 u32(const QByteArray& d, int at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(d.constData()) + at);
}
quint16 u16(const QByteArray& d, int at)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(d.constData()) + at);
}
quint64 u64(const QByteArray& d, int at)
{
    return qFromLittleEndian<quint64>(reinterpret_cast<const uchar*>(d.constData()) + at);
}
// Reads count consecutive 32-bit words. The start from is a byte offset, not a word index: with
// from 0, word 2 comes from bytes 8 to 11. The array must reach from + 4 * count bytes.
QList<quint32> words(const QByteArray& d, int count, int from = 0)
{
    QList<quint32> out;
    for (int k = 0; k < count; ++k)
        out << u32(d, from + 4 * k);
    return out;
}
} // namespace

// Checks the built requests and payloads as byte arrays against literal expectations. Qt Test runs
// the private slots as tests and calls a matching _data slot first, then the test once for each of
// its rows. A QCOMPARE or QVERIFY that fails leaves the test function at once, so size checks
// placed first keep the later reads inside the array. QFETCH needs exactly the type the column was
// declared with, hence the casts at the comparisons.
class TestControlCommands : public QObject
{
    Q_OBJECT

private slots:
    void header_data();
    void header();
    void padded();
    void start_data();
    void start();
    void frequencies_data();
    void frequencies();
    void monitorLevel_data();
    void monitorLevel();
    void voxThresholds();
    void cwFromDefaults();
    void bandScope();
    void versionGate_data();
    void versionGate();
    void updateMask_data();
    void updateMask();
    void replyMinima_data();
    void replyMinima();
    void boxes_data();
    void boxes();
    void fuzzSeeds();
};

// The rows also pin the defaults of devcmd::request: with only a code given, the payload is empty,
// the argument 0 and the 64-bit field 1. Tuner information passes its last argument as 0 and so
// expects a field of 0.
void TestControlCommands::header_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("length");
    QTest::addColumn<quint32>("argument");
    QTest::addColumn<quint64>("field");
    QTest::newRow("receiver 1 frequency") << devcmd::request(DevCmdCode::RxFreq, QByteArray(8, '\0'), 1)
                                          << 0x08 << 8 << quint32(1) << quint64(1);
    QTest::newRow("stop") << devcmd::request32(DevCmdCode::Stop, 0) << 0x02 << 4 << quint32(0) << quint64(1);
    QTest::newRow("tuner information")
        << devcmd::request(DevCmdCode::AtuInfo, {}, 0, 0) << 0x5A << 0 << quint32(0) << quint64(0);
    QTest::newRow("information") << devcmd::request(DevCmdCode::Info) << 0x1A << 0 << quint32(0)
                                 << quint64(1);
}

// The header takes 18 bytes: signature at 0, code at 2, payload length at 4, argument at 6 and the
// 64-bit field at 10, so 2 + 2 + 2 + 4 + 8. The payload follows at 18.
void TestControlCommands::header()
{
    QFETCH(QByteArray, request);
    QFETCH(int, code);
    QFETCH(int, length);
    QFETCH(quint32, argument);
    QFETCH(quint64, field);
    QCOMPARE(request.size(), 18 + length);
    QCOMPARE(u16(request, 0), quint16(0xFF32));
    QCOMPARE(int(u16(request, 2)), code);
    QCOMPARE(int(u16(request, 4)), length);
    QCOMPARE(u32(request, 6), argument);
    QCOMPARE(u64(request, 10), field);
    // The payload is compared with zeros, so a new row here needs an all-zero payload.
    QCOMPARE(request.mid(18), QByteArray(length, '\0'));
}

// Both requests are longer than their header, yet their length field stays 0: the padding is not
// counted as payload. The probe has 1200 bytes of padding after the 18, the information request
// 1024.
void TestControlCommands::padded()
{
    const QByteArray probe = devcmd::bootProbe();
    QCOMPARE(probe.size(), 1218);
    QCOMPARE(u16(probe, 0), quint16(0xFF00));
    QCOMPARE(u16(probe, 2), quint16(5));
    QCOMPARE(u16(probe, 4), quint16(0));
    QCOMPARE(u32(probe, 6), 0u);
    QCOMPARE(u64(probe, 10), quint64(0));
    QCOMPARE(probe.count('\0'), 1218 - 2); // 00 FF, 05 00: two bytes set
    const QByteArray info = devcmd::infoRequest();
    QCOMPARE(info.size(), 1042);
    QCOMPARE(u16(info, 0), quint16(0xFF32));
    QCOMPARE(u16(info, 2), quint16(0x1A));
    QCOMPARE(u16(info, 4), quint16(0));
    QCOMPARE(u64(info, 10), quint64(1));
    QCOMPARE(info.mid(18), QByteArray(1042 - 18, '\0'));
}

// The index picks the rate, and in these rows the expected decimation equals it. The eight delays
// differ from rate to rate, so each row spells them out.
void TestControlCommands::start_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<quint32>("receivers");
    QTest::addColumn<QList<quint32>>("delays");
    QTest::addColumn<int>("decimation");
    QTest::newRow("39 kHz") << 0 << 1u << QList<quint32> { 4, 4, 4, 3, 3, 3, 3, 3 } << 0;
    QTest::newRow("78 kHz") << 1 << 1u << QList<quint32> { 4, 4, 3, 3, 3, 3, 3, 3 } << 1;
    QTest::newRow("156 kHz") << 2 << 1u << QList<quint32> { 8, 6, 6, 6, 3, 3, 3, 3 } << 2;
    QTest::newRow("312 kHz, two receivers") << 3 << 2u << QList<quint32> { 9, 9, 9, 9, 9, 9, 9, 9 } << 3;
}

// The 50 bytes are eight delay words (0 to 31), a zero word at 32, the receiver count at 36, the
// decimation twice, at 38 and 40, a zero word at 42, two zero bytes at 46 and 47 and a zero 16-bit
// word at 48.
void TestControlCommands::start()
{
    QFETCH(int, index);
    QFETCH(quint32, receivers);
    QFETCH(QList<quint32>, delays);
    QFETCH(int, decimation);
    const QByteArray p = controlpayload::start(index, receivers);
    QCOMPARE(p.size(), 50);
    QCOMPARE(words(p, 8), delays);
    QCOMPARE(u32(p, 32), 0u);
    QCOMPARE(quint32(u16(p, 36)), receivers);
    QCOMPARE(int(u16(p, 38)), decimation);
    QCOMPARE(int(u16(p, 40)), decimation);
    QCOMPARE(u32(p, 42), 0u);
    QCOMPARE(int(quint8(p[46])), 0);
    QCOMPARE(int(quint8(p[47])), 0);
    QCOMPARE(u16(p, 48), quint16(0));
    // An index outside 0 to 3 must give an empty payload rather than read past the rate table.
    // These two checks don't depend on the row and simply run again with each one.
    QVERIFY2(controlpayload::start(-1, 1).isEmpty(), "no rate is chosen");
    QVERIFY2(controlpayload::start(4, 1).isEmpty(), "no fifth rate");
}

// The unit is a tenth of a hertz: 14.2 MHz becomes 142000000. The upper limit of 160 MHz becomes
// 1600000000, which still fits in 32 bits.
void TestControlCommands::frequencies_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<quint64>("units");
    QTest::newRow("14.2 MHz") << 14.2e6 << quint64(142000000);
    QTest::newRow("1.8 MHz") << 1800000.0 << quint64(18000000);
    QTest::newRow("200 MHz held at 160 MHz") << 200e6 << quint64(1600000000);
    QTest::newRow("exactly 160 MHz") << 160e6 << quint64(1600000000);
    // A negative frequency must not become the top of the range (mended).
    QTest::newRow("negative") << -5000.0 << quint64(0);
    // Each ordered comparison with NaN is false, so a clamp by comparisons alone can let it
    // through, and converting it to an integer is undefined in C++. It has to end as 0.
    QTest::newRow("not a number") << std::nan("") << quint64(0);
    // 0.05 Hz is half a unit; rounding up would give 1, truncation gives 0.
    QTest::newRow("0.05 Hz truncated") << 0.05 << quint64(0);
}

// The same limits hold for both directions. The receive payload is read as a 32-bit frequency
// followed by a zero word, the transmit payload as one 64-bit number.
void TestControlCommands::frequencies()
{
    QFETCH(double, hz);
    QFETCH(quint64, units);
    const QByteArray rx = controlpayload::rxFreq(hz);
    QCOMPARE(rx.size(), 8);
    QCOMPARE(quint64(u32(rx, 0)), units);
    QCOMPARE(u32(rx, 4), 0u);
    const QByteArray tx = controlpayload::txFreq(hz);
    QCOMPARE(tx.size(), 8);
    QCOMPARE(u64(tx, 0), units);
}

// The rows lie on level * 254 / 100. Only the row for 100 tells this from a scale of 255, since 50
// * 255 / 100 is 127.5 and would also truncate to 127.
void TestControlCommands::monitorLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<quint32>("word");
    QTest::newRow("100 is 254, not 255") << 100 << 254u;
    QTest::newRow("50") << 50 << 127u;
    QTest::newRow("0") << 0 << 0u;
}

void TestControlCommands::monitorLevel()
{
    QFETCH(int, level);
    QFETCH(quint32, word);
    QCOMPARE(controlpayload::monValue(level), word);
}

// Each threshold yields two words, the second 12 dB below the first, as an amplitude scaled by
// 2^31 and truncated. For -30 that is 10^(-30/20) * 2^31 = 67909395.66, so 67909395, and
// 10^(-42/20) * 2^31 gives 17058068. The other two words come from -40 and -52 in the same way.
void TestControlCommands::voxThresholds()
{
    const QByteArray p = controlpayload::voxThresholds(-30.0, -40.0);
    QCOMPARE(p.size(), 16);
    QCOMPARE(words(p, 4), (QList<quint32> { 67909395, 17058068, 21474836, 5394235 }));
}

// The 52 bytes are 13 words. The first comparison fixes the whole layout for a default CwParam, so
// changing a default there changes this list too. The second payload shows where three members
// land: enable in word 0, breakIn in word 3, pitch in word 8.
void TestControlCommands::cwFromDefaults()
{
    const QByteArray p = controlpayload::cw(SDR::CwParam());
    QCOMPARE(p.size(), 52);
    QCOMPARE(words(p, 13), (QList<quint32> { 0, 1, 0, 0, 100, 0, 0, 30, 700, 7, 100, 300, 100 }));
    SDR::CwParam on;
    on.enable = true;
    on.breakIn = true;
    on.pitch = 650;
    const QList<quint32> w = words(controlpayload::cw(on), 13);
    QCOMPARE(w.at(0), 1u);
    QCOMPARE(w.at(3), 1u);
    QCOMPARE(w.at(8), 650u);
}

// Layout: the on flag in byte 0, the second argument in byte 1, two zero bytes, then the frequency
// as 64 bits at offset 4. It is in tenths of a hertz as well, so 7100000 becomes 71000000.
void TestControlCommands::bandScope()
{
    const QByteArray p = controlpayload::bandScope(true, 2, 7100000);
    QCOMPARE(p.size(), 12);
    QCOMPARE(int(quint8(p[0])), 1);
    QCOMPARE(int(quint8(p[1])), 2);
    QCOMPARE(u16(p, 2), quint16(0));
    QCOMPARE(u64(p, 4), quint64(71000000));
}

void TestControlCommands::versionGate_data()
{
    controltest::addGateRows();
}

// The rows come from addGateRows(), so a change of the gate's rules is entered in that table. Only
// 72.8 gives 0 there.
void TestControlCommands::versionGate()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, result);
    QCOMPARE(controlpayload::versionGate(quint16(major), quint16(minor)), result);
}

// In these rows bit 0 is set when the major version is not 72 and bit 1 when the minor is not 8.
// 73.7 differs in both, so 1 + 2 = 3; 72.8 differs in neither and gives 0.
void TestControlCommands::updateMask_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<uint>("mask");
    QTest::newRow("65.8") << 65 << 8 << 1u;
    QTest::newRow("72.9") << 72 << 9 << 2u;
    QTest::newRow("73.7") << 73 << 7 << 3u;
    QTest::newRow("72.8") << 72 << 8 << 0u;
}

void TestControlCommands::updateMask()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(uint, mask);
    QCOMPARE(controlpayload::updateMask(quint16(major), quint16(minor)), mask);
}

// Each minimum is the 18-byte header plus the data that reply must carry: 32 bytes for
// information, 5 for the PA, 10 for the tuner, 468 for a record. A reply to START needs the header
// alone.
void TestControlCommands::replyMinima_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("minimum");
    QTest::newRow("information") << devcmd::request(DevCmdCode::Info) << 50;
    QTest::newRow("PA information") << devcmd::request(DevCmdCode::PaInfo) << 23;
    QTest::newRow("tuner information") << devcmd::request(DevCmdCode::AtuInfo, {}, 0, 0) << 28;
    QTest::newRow("admin record") << devcmd::request(DevCmdCode::ReadRootCoeff) << 486;
    QTest::newRow("user record") << devcmd::request(DevCmdCode::ReadUserCoeff) << 486;
    QTest::newRow("START") << devcmd::request(DevCmdCode::Start, QByteArray(50, '\0')) << 18;
}

void TestControlCommands::replyMinima()
{
    QFETCH(QByteArray, request);
    QFETCH(int, minimum);
    QCOMPARE(UdpCmd2::minimumReplySize(request), minimum);
    // A reply one byte short answers nothing; a whole one answers.
    UdpCmd2::Queue queue;
    // Nothing in this test sends the item, so copies is set by hand.
    auto item = UdpCmd2::makeItem(request, true, 100, 0);
    item->copies = 1;
    queue.push_back(item);
    // The reply reuses the request's own header, so its code matches the queued item, and zeros
    // fill it up to the minimum.
    QByteArray reply = request.left(18);
    reply.append(QByteArray(minimum - 18, '\0'));
    // The short reply goes first and on the same queue: it must leave the item waiting, or the
    // whole reply after it would find nothing to answer.
    QVERIFY(!UdpCmd2::creditReply(queue, reply.left(minimum - 1), 1, 0).answered);
    QVERIFY(UdpCmd2::creditReply(queue, reply, 1, 0).answered);
}

// Texts are compared character for character, including line breaks and the trailing tabs of T9.
// The string literals can go into QString columns because Qt Test converts them. The button column
// holds the or-ed standard buttons.
void TestControlCommands::boxes_data()
{
    using B = QMessageBox;
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<int>("minimumWidth");
    const QString t = QStringLiteral("Orvex2");
    QTest::newRow("T1") << int(controlbox::T1) << t
                        << "The current Orvex2 version is old.\nPlease download the latest version."
                        << int(B::Warning) << int(B::Ok) << int(B::Ok) << 500;
    QTest::newRow("T2") << int(controlbox::T2) << t << "Can't connect to Zavrin2DX!" << int(B::Warning)
                        << int(B::Ok) << int(B::Ok) << 500;
    QTest::newRow("T3")
        << int(controlbox::T3) << t
        << "You need update the Zavrin2DX firmware.\nDo you want update the Zavrin2DX firmware?"
        << int(B::Information) << int(B::Yes | B::No | B::Ignore) << int(B::Yes) << 500;
    QTest::newRow("T5") << int(controlbox::T5) << t << "The transceiver is not in boot-loader mode!"
                        << int(B::Warning) << int(B::Ok) << int(B::Ok) << 500;
    QTest::newRow("T6") << int(controlbox::T6) << QString() << "Can't open stream socket Zavrin2DX!"
                        << int(B::Critical) << int(B::Ok) << int(B::Ok) << 600;
    QTest::newRow("T7") << int(controlbox::T7) << QString() << "Can't start Zavrin2DX!" << int(B::Critical)
                        << int(B::Ok) << int(B::Ok) << 600;
    QTest::newRow("T8") << int(controlbox::T8) << QString() << "Can not connect to Zavrin2DX!"
                        << int(B::Critical) << int(B::Ok) << int(B::Ok) << 400;
    // Here the default is Cancel, so pressing Enter doesn't start an update; in T3 it is Yes.
    QTest::newRow("T9") << int(controlbox::T9) << QString() << "Firmware is up to date.\t\t"
                        << int(B::Information) << int(B::Yes | B::Cancel) << int(B::Cancel) << 400;
}

void TestControlCommands::boxes()
{
    QFETCH(int, id);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(int, icon);
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);
    QFETCH(int, minimumWidth);
    QWidget parent;
    // The box is declared after its parent and so is destroyed first, which takes it out of the
    // parent's children. In the opposite order the parent would delete the box and the unique_ptr
    // would delete it again.
    std::unique_ptr<QMessageBox> box(controlbox::make(controlbox::Id(id), &parent));
    QCOMPARE(box->windowTitle(), title);
    QCOMPARE(box->text(), text);
    QCOMPARE(int(box->icon()), icon);
    QCOMPARE(int(box->standardButtons()), buttons);
    // Checked before the lookup below, so that a box without a default button is reported as such
    // and not as a wrong button.
    QVERIFY(box->defaultButton() != nullptr);
    QCOMPARE(int(box->standardButton(box->defaultButton())), defaultButton);
    QCOMPARE(box->minimumWidth(), minimumWidth);
    QCOMPARE(box->parentWidget(), &parent);
    if (id == controlbox::T9)
        QCOMPARE(box->informativeText(), QStringLiteral("Do you want to update firmware?"));
    // The box must also be buildable without a parent window; the unique_ptr is then its only
    // owner.
    std::unique_ptr<QMessageBox> orphan(controlbox::make(controlbox::Id(id), nullptr));
    QCOMPARE(orphan->parentWidget(), nullptr);
}

namespace
{
// A reply as the transceiver sends it: the request's header with the status word and a payload.
QByteArray reply(DevCmdCode code, const QByteArray& payload, quint32 status = 1)
{
    // The builder fills in the signature, code and payload length, so the reply's header agrees
    // with its payload.
    QByteArray r = devcmd::request(code, payload);
    // The status replaces the request's 64-bit field at offset 10. It is widened to 64 bits so
    // that bytes 10 to 17 are all overwritten.
    qToLittleEndian<quint64>(status, reinterpret_cast<uchar*>(r.data()) + 10);
    return r;
}
} // namespace

// The seeds of the reply fuzz targets are made here from the request builders, so they follow
// the command set. ZV_WRITE_FUZZ_SEEDS=1 writes them; otherwise they must be as committed.
void TestControlCommands::fuzzSeeds()
{
    // The length is given because the data holds zero bytes: without it QByteArray would stop at
    // the first one and keep a single byte. With 5 bytes the reply is 23 long, exactly the PA
    // minimum; the tuner's 10 bytes make 28.
    const QByteArray pa = reply(DevCmdCode::PaInfo, QByteArray("\x01\x00\x0d\x00\x01", 5));
    const QByteArray atu
        = reply(DevCmdCode::AtuInfo, QByteArray("\x03\x00\x05\x01\x4d\x00\x00\x00\x00\x00", 10));
    QByteArray info = reply(DevCmdCode::Info, QByteArray(32, '\0'));
    // Payload offsets 4 and 6 receive 72 and 8, the version pair for which the gate table gives 0.
    info[18 + 4] = 72;
    info[18 + 6] = 8;
    const QByteArray adc = reply(DevCmdCode::AdcMode, QByteArray("\x05\x00\x00\x00", 4));
    // Puts a one-byte size before each datagram so that several fit in one seed. A datagram must
    // therefore not exceed 255 bytes; the ones used here have 23, 27 and 28.
    const auto framed = [](const QList<QByteArray>& datagrams) {
        QByteArray out;
        for (const QByteArray& d : datagrams) {
            out.append(char(d.size()));
            out.append(d);
        }
        return out;
    };
    // Paths are relative to the corpus directory. Next to whole replies stand a refused one
    // (status 0), a record cut to 300 of its 486 bytes and a bare header. The framed seed puts a
    // tuner reply one byte short of its minimum before the whole one.
    const QList<QPair<QString, QByteArray>> seeds {
        { "fuzz_control_replies/pa_block", pa },
        { "fuzz_control_replies/pa_refused", reply(DevCmdCode::PaInfo, pa.mid(18), 0) },
        { "fuzz_control_replies/atu_block", atu },
        { "fuzz_control_replies/record", reply(DevCmdCode::ReadRootCoeff, QByteArray(468, '\x11')) },
        { "fuzz_control_replies/record_short",
            reply(DevCmdCode::ReadRootCoeff, QByteArray(468, '\x11')).left(300) },
        { "fuzz_control_replies/info", info },
        { "fuzz_control_replies/adc_mode", adc },
        { "fuzz_control_replies/header_only", pa.left(18) },
        { "fuzz_udpcmd_reply/controllers", framed({ pa, atu.left(27), atu }) },
    };
    // ZV_SOURCE_DIR must name the source tree; when it is unset the path begins at /fuzz/corpus/
    // in the file system's root.
    const QString root = qEnvironmentVariable("ZV_SOURCE_DIR") + QStringLiteral("/fuzz/corpus/");
    const bool write = qEnvironmentVariableIntValue("ZV_WRITE_FUZZ_SEEDS") == 1;
    for (const auto& seed : seeds) {
        QFile f(root + seed.first);
        if (write) {
            // Opening for writing empties an existing file but creates no directories, so those of
            // the corpus must exist. In this mode nothing is compared.
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(seed.second);
            continue;
        }
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        // Any change to the request builders that alters a seed's bytes fails here until the seeds
        // are written again. The first seed that differs ends the test, so later ones are not
        // looked at.
        QCOMPARE(f.readAll(), seed.second);
    }
}

// boxes() creates widgets and needs a QApplication, which QTEST_MAIN sets up when the test is
// built with Qt Widgets.
QTEST_MAIN(TestControlCommands)
#include "test_control_commands.moc"
