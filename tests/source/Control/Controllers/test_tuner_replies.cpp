// The controllers' replies, images and the information window's text, and the address change's
// input, each row written down from the device's documentation; also the seeds of their fuzz
// targets.
#include <QFile>
#include <QtEndian>
#include <QtTest>

#include <zlib.h>

#include "Control/Controllers/AddressText.h"
#include "Control/Controllers/ControllerReplies.h"
#include "Control/driver/CMDHDR.h"
#include "Control/driver/DevCmdCode.h"
#include "interfaces/Zavrin2Address.h"

namespace
{
// A reply as the transceiver sends it: header with the length field and status, then payload.
QByteArray reply(quint16 code, quint16 length, quint32 status, const QByteArray& payload)
{
    // The length field and the status come from the caller and are never derived from the payload,
    // so a row can build a reply whose header contradicts the bytes that follow it.
    CMDHDR h;
    h.signature = CMDHDR::kApplication;
    h.code = code;
    h.length = length;
    h.field = status;
    return h.toBytes() + payload;
}

// Runs zlib's CRC-32 from its initial value 0 over the first n bytes only, so a caller can leave
// out a checksum stored behind them. n must not exceed d's size.
quint32 zlibCrc(const QByteArray& d, int n)
{
    return quint32(crc32(0L, reinterpret_cast<const Bytef*>(d.constData()), uInt(n)));
}

// Builds a well-formed information reply: a 32-byte payload, a matching length field and status 1.
// Payload bytes that no argument covers, 0 to 3 and 12 to 19, stay zero.
QByteArray infoReply(quint16 major, quint16 minor, quint32 model, quint32 serial, quint32 clock, quint32 pcb)
{
    uchar at[32] = {};
    qToLittleEndian<quint16>(major, at + 4);
    qToLittleEndian<quint16>(minor, at + 6);
    // The model is the one big-endian field: 0x00012A3F is stored as 00 01 2A 3F, while its
    // neighbours go low byte first.
    qToBigEndian<quint32>(model, at + 8);
    qToLittleEndian<quint32>(serial, at + 20);
    qToLittleEndian<quint32>(clock, at + 24);
    qToLittleEndian<quint32>(pcb, at + 28);
    return reply(0x1A, 32, 1, QByteArray(reinterpret_cast<const char*>(at), 32));
}
} // namespace

// Qt Test pairs each slot with the "_data" slot of the same name and runs it once per row. The
// QFETCH names and types must therefore match the columns added there.
class TestTunerReplies : public QObject
{
    Q_OBJECT

private slots:
    void state_data();
    void state();
    void meterAndWord_data();
    void meterAndWord();
    void image_data();
    void image();
    void progress();
    void serial_data();
    void serial();
    void clock_data();
    void clock();
    void infoText();
    void address_data();
    void address();
    void addressPayload();
    void fuzzSeeds();
};

void TestTunerReplies::state_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("present");
    // The explicit size keeps the trailing zero byte, which a plain C string conversion would
    // drop. The words are little-endian: 34 12 is read as 0x1234 and 78 56 as 0x5678.
    const QByteArray six("\x34\x12\x78\x56\x03\x00", 6);
    QTest::newRow("accepted") << reply(0x5F, 6, 1, six) << true;
    // All six payload bytes are present here, so only the declared length can cause the rejection.
    QTest::newRow("length 5") << reply(0x5F, 5, 1, six) << false;
    QTest::newRow("status 0") << reply(0x5F, 6, 0, six) << false;
    // The header takes 18 bytes, so four payload bytes make 22 while the length field still claims
    // 6. The bytes that arrived count, not just the declared length.
    QTest::newRow("22 bytes") << reply(0x5F, 6, 1, six.left(4)) << false;
    QTest::newRow("23 bytes") << reply(0x5F, 6, 1, six.left(5)) << false;
    // Twelve bytes end inside the header itself, so the parser has to check the size before it
    // relies on any header field.
    QTest::newRow("header cut") << reply(0x5F, 6, 1, six).left(12) << false;
}

void TestTunerReplies::state()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, present);
    const std::optional<ATU_STATE> s = controllers::atuState(reply);
    QCOMPARE(s.has_value(), present);
    // A failed QCOMPARE returns from the slot, so at this point s holds a value whenever present
    // is true and can be dereferenced.
    if (present) {
        QCOMPARE(s->L, quint16(0x1234));
        QCOMPARE(s->C, quint16(0x5678));
        QCOMPARE(s->D, quint8(3));
        QCOMPARE(s->reserved, quint8(0));
    }
}

void TestTunerReplies::meterAndWord_data()
{
    QTest::addColumn<QByteArray>("meter");
    QTest::addColumn<bool>("meterPresent");
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<bool>("wordPresent");
    // 0x64 is 100 and is expected as power 100; 0x0F is 15 and is expected as an SWR of 1.5.
    const QByteArray m("\x64\x0F", 2);
    // Little-endian again: 05 08 00 80 becomes 0x80000805, which also shows that the top bit
    // survives.
    const QByteArray w("\x05\x08\x00\x80", 4);
    QTest::newRow("whole") << reply(0x60, 2, 1, m) << true << reply(0x61, 4, 1, w) << true;
    // The status word's status is not looked at; the meter's is.
    QTest::newRow("status 0") << reply(0x60, 2, 0, m) << false << reply(0x61, 4, 0, w) << true;
    QTest::newRow("one short") << reply(0x60, 2, 1, m.left(1)) << false << reply(0x61, 4, 1, w.left(3)) << false;
    // Length field and payload agree with each other here but are one byte too long, so a larger
    // reply is refused rather than read in part.
    QTest::newRow("wrong length") << reply(0x60, 3, 1, m + 'x') << false << reply(0x61, 5, 1, w + 'x') << false;
    QTest::newRow("header only") << reply(0x60, 2, 1, {}) << false << reply(0x61, 4, 1, {}) << false;
}

void TestTunerReplies::meterAndWord()
{
    QFETCH(QByteArray, meter);
    QFETCH(bool, meterPresent);
    QFETCH(QByteArray, word);
    QFETCH(bool, wordPresent);
    const auto m = controllers::atuMeter(meter);
    QCOMPARE(m.has_value(), meterPresent);
    if (m) {
        QCOMPARE(m->power, 100.0f);
        QVERIFY(qAbs(m->swr - 1.5f) < 1e-6f);
    }
    const auto w = controllers::atuWord(word);
    QCOMPARE(w.has_value(), wordPresent);
    if (w)
        QCOMPARE(*w, 0x80000805u);
}

void TestTunerReplies::image_data()
{
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<int>("size");
    // The body is 20480 - 4 = 20476 bytes, so this file is followed by 1112 zero bytes and then
    // the checksum.
    QTest::newRow("PA resource") << 19364 << 20480;
    // A file that is too long is cut, not refused: 20476 bytes are kept and the last five are
    // lost.
    QTest::newRow("PA one over") << 20481 << 20480;
    // Even a file of exactly the image size loses its last four bytes, because the checksum takes
    // their place.
    QTest::newRow("PA exact") << 20480 << 20480;
    QTest::newRow("tuner resource") << 10008 << 24576;
    QTest::newRow("empty file") << 0 << 24576;
}

void TestTunerReplies::image()
{
    QFETCH(int, fileSize);
    QFETCH(int, size);
    QByteArray file(fileSize, '\0');
    // The pattern runs 3, 10, 17 and so on, and repeats only after 256 bytes, so shifted or
    // swapped content would show up in the comparison.
    for (int k = 0; k < fileSize; ++k)
        file[k] = char(k * 7 + 3);
    const QByteArray image = controllers::prepareImage(file, size);
    QCOMPARE(image.size(), size);
    const int kept = qMin(fileSize, size - 4);
    QCOMPARE(image.left(kept), file.left(kept));
    // The gap between file and checksum must be zero. For a file that fills the body the gap is
    // empty and both sides are empty arrays.
    QCOMPARE(image.mid(kept, size - 4 - kept), QByteArray(size - 4 - kept, '\0'));
    // The last four bytes hold the CRC in little-endian order. It covers the padding as well as
    // the file, but not itself.
    QCOMPARE(qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(image.constData()) + size - 4),
        zlibCrc(image, size - 4));
}

void TestTunerReplies::progress()
{
    // int(offset / size x 100) + 1 per block of 8 bytes.
    QCOMPARE(controllers::progressAfter(0, 20480), 1);
    // One percent of 20480 is 204.8, so offset 200 still truncates to 0 and gives 1, while the
    // next block at 208 truncates to 1 and gives 2.
    QCOMPARE(controllers::progressAfter(200, 20480), 1);
    QCOMPARE(controllers::progressAfter(208, 20480), 2);
    // The last block starts at size - 8: 99.96 truncates to 99, and the added 1 makes the bar end
    // on exactly 100.
    QCOMPARE(controllers::progressAfter(20472, 20480), 100);
    QCOMPARE(controllers::progressAfter(24568, 24576), 100);
    QCOMPARE(controllers::progressAfter(12288, 24576), 51);
}

void TestTunerReplies::serial_data()
{
    QTest::addColumn<quint32>("model");
    QTest::addColumn<quint32>("serial");
    QTest::addColumn<QString>("text");
    // The model appears in lower-case hexadecimal without leading zeros, 12a3f, followed by the
    // serial number in decimal.
    QTest::newRow("hex then decimal") << 0x00012A3Fu << 1234u << "TQD0612a3f1234";
    // The text after "TQD06" stays nine characters long. The six decimal digits are right-aligned
    // and overwrite the end of 12a3f, leaving 12a.
    QTest::newRow("decimal written last") << 0x00012A3Fu << 123456u << "TQD0612a123456";
    // With the upper 16 bits of the model zero, prefix and model are both left out and the serial
    // number stands alone.
    QTest::newRow("no upper half") << 0x0000FFFFu << 1234u << "1234";
    QTest::newRow("simulator's model") << 0x00005A32u << 4711u << "4711";
    // Eight hexadecimal digits leave one place of the nine, which the single decimal digit fills
    // without overwriting anything.
    QTest::newRow("eight hex digits") << 0xABCDEF01u << 7u << "TQD06abcdef017";
}

void TestTunerReplies::serial()
{
    QFETCH(quint32, model);
    QFETCH(quint32, serial);
    QFETCH(QString, text);
    QCOMPARE(controllers::serialText(model, serial), text);
}

void TestTunerReplies::clock_data()
{
    QTest::addColumn<int>("bit");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("label");
    // The detail lines in the window's order, with the bit each shows.
    const QList<QPair<int, QString>> lines { { 11, "\tReference mode: " }, { 4, "\tInternal reference: " },
        { 3, "\tExternal reference: " }, { 1, "\tPLL1 Lock: " }, { 2, "\tPLL2 Lock: " },
        { 8, "\tPLL2 REF clock: " }, { 7, "\tPLL2 FB  clock: " }, { 6, "\tVCXO status: " } };
    // k is the line's position in the text, and clock() uses it as an index, so this list must
    // keep the order of the lines there.
    for (int k = 0; k < lines.size(); ++k)
        QTest::newRow(qPrintable(QString::number(lines[k].first))) << lines[k].first << k << lines[k].second;
}

void TestTunerReplies::clock()
{
    QFETCH(int, bit);
    QFETCH(int, line);
    QFETCH(QString, label);
    // Bit 0 is the PLL good bit; without it the text is this single line with no newline at its
    // end.
    QCOMPARE(controllers::clockText(0), QStringLiteral("\nPLL: NO"));
    // Without PLL good no detail shows, whatever else is set.
    QCOMPARE(controllers::clockText(1u << bit), QStringLiteral("\nPLL: NO"));
    // The detail lines as they read when only bit 0 is set. The reference mode has no NO state: a
    // clear bit 11 reads External.
    QStringList none;
    none << QStringLiteral("\tReference mode: External");
    for (const char* l : { "\tInternal reference: ", "\tExternal reference: ", "\tPLL1 Lock: ", "\tPLL2 Lock: ",
             "\tPLL2 REF clock: ", "\tPLL2 FB  clock: ", "\tVCXO status: " })
        none << QLatin1String(l) + QStringLiteral("NO");
    const QString base = QStringLiteral("\nPLL: OK\n") + none.join(QLatin1Char('\n')) + QLatin1Char('\n');
    QCOMPARE(controllers::clockText(1), base);
    QStringList expected = none;
    expected[line] = label + (bit == 11 ? QStringLiteral("Internal") : QStringLiteral("OK"));
    QCOMPARE(controllers::clockText(1u | (1u << bit)),
        QStringLiteral("\nPLL: OK\n") + expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void TestTunerReplies::infoText()
{
    // Three 16-bit fields are packed from the low end: 3, 14 and 2. The expected text shows 14 as
    // the firmware version and 2 as the PCB revision; the 3 does not appear.
    const quint64 pa = 3ull | (14ull << 16) | (2ull << 32);
    QCOMPARE(controllers::infoText(infoReply(72, 8, 0x00012A3F, 1234, 0, 5), pa),
        QStringLiteral("Transceiver Zavrin2DX \nSN: TQD0612a3f1234\nVersion: 72.8\nPCB revision: 5"
                       "\nPA firmware version: 14\nPA PCB revision: 2\nPLL: NO"));
    // The whole reply is 18 + 32 = 50 bytes. One byte less must give an empty text, not a partly
    // filled one.
    QCOMPARE(controllers::infoText(infoReply(72, 8, 0x00012A3F, 1234, 0, 5).left(49), pa), QString());
}

void TestTunerReplies::address_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint32>("value");
    // The first field is the most significant byte: 198 is 0xC6 and 18 is 0x12.
    QTest::newRow("plain") << "198.18.0.3" << true << 0xC6120003u;
    // The field reads as ten, not as octal eight, which some address parsers would make of it.
    QTest::newRow("leading zero is decimal") << "010.0.0.1" << true << 0x0A000001u;
    QTest::newRow("blanks around") << " 10.1.2.3 " << true << 0x0A010203u;
    QTest::newRow("three fields") << "10.0.0" << false << 0u;
    QTest::newRow("hexadecimal") << "0x7f.0.0.1" << false << 0u;
    QTest::newRow("above 255") << "256.1.1.1" << false << 0u;
    QTest::newRow("host name") << "transceiver.local" << false << 0u;
    QTest::newRow("five fields") << "1.2.3.4.5" << false << 0u;
    QTest::newRow("empty field") << "1..3.4" << false << 0u;
    QTest::newRow("sign") << "1.2.3.+4" << false << 0u;
    // The value would fit, but a field of more than three digits is refused all the same.
    QTest::newRow("four digits") << "1.2.3.0004" << false << 0u;
}

void TestTunerReplies::address()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(quint32, value);
    const std::optional<quint32> a = zavrin2::parseIpv4(text);
    QCOMPARE(a.has_value(), valid);
    // Rejected rows carry 0 only to fill the column; it is not compared.
    if (valid) {
        QCOMPARE(*a, value);
        // Formatting gives the normal form, so the expected text drops the outer blanks and the
        // leading zero that parsing accepts.
        QCOMPARE(zavrin2::dotted(*a), text.trimmed().replace(QStringLiteral("010."), QStringLiteral("10.")));
    }
}

void TestTunerReplies::addressPayload()
{
    const QByteArray p = addresschange::payload(0xC6120003u, 50011);
    // The address goes out high byte first, the ports low byte first: 50011 is 0xC35B, sent as 5B
    // C3, and then comes the port after it, 50012, as 5C C3.
    QCOMPARE(p, QByteArray("\xC6\x12\x00\x03\x5B\xC3\x5C\xC3", 8));
    QVERIFY(!addresschange::portUsable(0));
    // The payload also carries port + 1, which for 65535 would not fit in 16 bits; 65534 is thus
    // the highest usable port.
    QVERIFY(!addresschange::portUsable(65535));
    QVERIFY(addresschange::portUsable(1));
    QVERIFY(addresschange::portUsable(65534));
}

void TestTunerReplies::fuzzSeeds()
{
    // Each name is the fuzz target's directory and the seed's file name below the corpus root.
    const QList<QPair<QString, QByteArray>> seeds {
        { "fuzz_controller_replies/state", reply(0x5F, 6, 1, QByteArray("\x01\x00\x02\x00\x01\x00", 6)) },
        { "fuzz_controller_replies/state_short", reply(0x5F, 6, 1, QByteArray("\x01\x00\x02\x00", 4)) },
        { "fuzz_controller_replies/meter", reply(0x60, 2, 1, QByteArray("\x64\x0F", 2)) },
        { "fuzz_controller_replies/word", reply(0x61, 4, 0, QByteArray("\x01\x08\x00\x00", 4)) },
        { "fuzz_controller_replies/info", infoReply(72, 8, 0x00012A3F, 123456, 0x95F, 2) },
        { "fuzz_controller_replies/info_short", infoReply(72, 8, 0x00012A3F, 1, 1, 2).left(40) },
        { "fuzz_address_change/plain", "198.18.0.3" },
        { "fuzz_address_change/octal_looking", "010.0.0.1" },
        { "fuzz_address_change/hexadecimal", "0x7f.0.0.1" },
        { "fuzz_address_change/three_fields", "10.0.0" },
        { "fuzz_address_change/wide", "1.2.3.\xEF\xBC\x94" },
    };
    const QString root = qEnvironmentVariable("ZV_SOURCE_DIR") + QStringLiteral("/fuzz/corpus/");
    // Only the value 1 switches to writing. If the variable is unset it reads as 0, and the stored
    // seeds are compared instead.
    const bool write = qEnvironmentVariableIntValue("ZV_WRITE_FUZZ_SEEDS") == 1;
    for (const auto& seed : seeds) {
        QFile f(root + seed.first);
        if (write) {
            QDir().mkpath(QFileInfo(f).path());
            // Opening for writing truncates an existing seed, so no old tail remains. The file is
            // flushed and closed when f goes out of scope at the end of the pass.
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(seed.second);
            continue;
        }
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        // The comparison is byte for byte, so a change to reply(), infoReply() or a seed above
        // fails here until the corpus is written again.
        QCOMPARE(f.readAll(), seed.second);
    }
}

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestTunerReplies)
#include "test_tuner_replies.moc"
