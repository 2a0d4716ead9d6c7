// The CRC-32, the RC6 block cipher, the prepared main-controller image and the resources
// that carry the images.
#include <QImage>
#include <QRandomGenerator>
#include <QResource>
#include <QtEndian>
#include <QtTest>

#include "Control/Updater2/CrcTable.h"
#include "Control/Updater2/FirmwareImage.h"
#include "Control/Updater2/FirmwareUpdater.h"
#include "Control/Updater2/Rc6.h"
#include "ResourceRegistration.h"
#include "sim/core/BootKeySchedule.h"

namespace {
std::vector<std::uint8_t> bytes(const char* hex)
{
    const QByteArray b = QByteArray::fromHex(hex);
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

// Reads the 16 bytes as four little-endian words whatever the byte order of the host, which is how
// the published byte strings map onto the cipher's words. fromWords is the exact inverse.
void toWords(const QByteArray& block, quint32* w)
{
    for (int i = 0; i < 4; ++i)
        w[i] = qFromLittleEndian<quint32>(block.constData() + 4 * i);
}

QByteArray fromWords(const quint32* w)
{
    QByteArray b(16, '\0');
    for (int i = 0; i < 4; ++i)
        qToLittleEndian<quint32>(w[i], b.data() + 4 * i);
    return b;
}

// The fixed seed gives the same bytes on every run, so a failure can be repeated.
QByteArray randomBytes(int n, quint32 seed)
{
    QRandomGenerator g(seed);
    QByteArray b(n, '\0');
    for (char& c : b)
        c = static_cast<char>(g.bounded(256));
    return b;
}
}

// The tests build on one another: the checksum and the block cipher are first held against known
// values, then the buffer functions against the block function, and the prepared image against a
// checksum computed bit by bit in the test. The last ones check the resources that carry the
// images. Cases run in the order of declaration.
class TestFirmwareCipher : public QObject
{
    Q_OBJECT
private slots:
    void crc32_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("check value") << QByteArray("123456789") << 0xCBF43926u;
        // With no input the starting value of all ones meets the final inversion unchanged, which
        // gives 0.
        QTest::newRow("empty") << QByteArray() << 0u;
        QTest::newRow("one zero byte") << QByteArray(1, '\0') << 0xD202EF8Du;
        QTest::newRow("fox") << QByteArray("The quick brown fox jumps over the lazy dog") << 0x414FA339u;
    }
    void crc32()
    {
        QFETCH(QByteArray, input);
        QFETCH(quint32, expected);
        QCOMPARE(crc::crc32(input), expected);
        // The updater's own entry point takes a pointer and a length and must agree with the
        // function on byte arrays.
        QCOMPARE(FirmwareUpdater::Crc32(reinterpret_cast<const uchar*>(input.constData()), quint64(input.size())), expected);
    }

    // Zeros appended in a few steps give what the table gives byte by byte.
    void crcOfAppendedZeros_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("zeros");
        QTest::newRow("nothing appended") << QByteArray("123456789") << 0;
        QTest::newRow("one zero") << QByteArray("123456789") << 1;
        QTest::newRow("seven zeros") << QByteArray("\xff\x00\x5a", 3) << 7;
        QTest::newRow("empty head, a block of zeros") << QByteArray() << 1024;
        // 458748 is the flash size of 458752 less the four bytes that hold the CRC, so this row
        // has the proportions of a short image that is padded with zeros.
        QTest::newRow("a short image padded to the flash") << QByteArray(1000, '\x3c') << 458748 - 1000;
    }
    void crcOfAppendedZeros()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, zeros);
        const QByteArray whole = head + QByteArray(zeros, '\0');
        // The function continues from a finished CRC and a count, without the head itself; the
        // reference runs over the head and the zeros written out in full.
        QCOMPARE(crc::crc32AppendZeros(crc::crc32(head), quint64(zeros)), crc::crc32(whole));
    }

    // Entry 128 is the reflected polynomial itself: seven shifts bring the single set bit of 0x80
    // down to bit 0, and the eighth step shifts it out and applies the polynomial.
    void crcTableEntries()
    {
        // Entries of the reflected table as zlib publishes them.
        QCOMPARE(crc::CrcTable[0], 0u);
        QCOMPARE(crc::CrcTable[1], 0x77073096u);
        QCOMPARE(crc::CrcTable[128], 0xEDB88320u);
        QCOMPARE(crc::CrcTable[255], 0x2D02EF8Du);
    }

    void publishedVectors_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("cipher");
        QTest::newRow("zero key") << QByteArray(16, '\0') << QByteArray(16, '\0')
                                  << QByteArray::fromHex("8fc3a53656b1f778c129df4e9848a41e");
        QTest::newRow("test key") << QByteArray::fromHex("0123456789abcdef0112233445566778")
                                  << QByteArray::fromHex("02132435465768798a9bacbdcedfe0f1")
                                  << QByteArray::fromHex("524e192f4715c6231f51f6367ea43f18");
    }
    void publishedVectors()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, cipher);
        // The round keys come from the simulator's key expansion, since Rc6 takes round keys and
        // not a key. A mistake in either the expansion or the block function would miss the
        // published result.
        const auto S = zvsim::rc6KeySchedule(zvsim::Bytes(key.begin(), key.end()));
        const Rc6 rc6(S.data());
        quint32 in[4];
        quint32 out[4];
        toWords(plain, in);
        rc6.Rc6BlockEncrypt(in, out);
        QCOMPARE(fromWords(out).toHex(), cipher.toHex());
        quint32 back[4];
        // Decrypts the words just produced, so the way back is checked with the same round keys.
        rc6.Rc6BlockDecrypt(out, back);
        QCOMPARE(fromWords(back).toHex(), plain.toHex());

        // For exactly one block the buffer function must give the same bytes as the block
        // function, which also checks its conversion between bytes and words.
        QByteArray buffer(16, '\0');
        rc6.Rc6BufferEncrypt(buffer.data(), plain.constData(), 16);
        QCOMPARE(buffer.toHex(), cipher.toHex());
    }

    // The build carries the test key's round keys, which the simulated boot loader works out
    // on its own: other keys (ZV_RC6_ROUND_KEYS) could not update it, and a mistyped word
    // would encipher every image wrongly.
    void builtInKeysAreTheTestKeySchedule()
    {
        const auto S = zvsim::rc6KeySchedule(bytes("0123456789abcdef0112233445566778"));
        const quint32* carried = Rc6::builtInRoundKeys();
        // Compared word by word, so that a failure names the index and both values instead of only
        // showing a wrong cipher text.
        for (int i = 0; i < Rc6::kRoundKeys; ++i)
            QVERIFY2(carried[i] == S[size_t(i)],
                qPrintable(QString("round key %1 is 0x%2, the test key's schedule gives 0x%3")
                               .arg(i)
                               .arg(carried[i], 8, 16, QChar('0'))
                               .arg(S[size_t(i)], 8, 16, QChar('0'))));
        quint32 in[4];
        quint32 out[4];
        toWords(QByteArray::fromHex("02132435465768798a9bacbdcedfe0f1"), in);
        // An Rc6 made without arguments must work with the built-in keys, so it has to reproduce
        // the published cipher text for this key.
        Rc6().Rc6BlockEncrypt(in, out);
        QCOMPARE(fromWords(out).toHex(), QByteArray("524e192f4715c6231f51f6367ea43f18"));
    }

    void bufferLengths_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("flash block") << 1024;
        QTest::newRow("block and tail") << 20;
        QTest::newRow("tail only") << 15;
        QTest::newRow("nothing") << 0;
    }
    // Whole blocks are enciphered and any remainder under 16 bytes is copied as it is. The length
    // of 20 gives one block and 4 copied bytes, 15 gives copied bytes only, and 0 must write
    // nothing.
    void bufferLengths()
    {
        QFETCH(int, length);
        const Rc6 rc6;
        const QByteArray in = randomBytes(1040, 7);
        // The output is 16 bytes longer than the longest row and filled with a marker, so a write
        // past the length shows up as a changed marker byte.
        QByteArray out(1040, '\x5a');
        rc6.Rc6BufferEncrypt(out.data(), in.constData(), quint32(length));
        // Integer division rounds down to whole blocks: 20 becomes 16 and 15 becomes 0.
        const int whole = length / 16 * 16;
        // Each block on its own (electronic code book), the same as the block operation.
        for (int b = 0; b < whole; b += 16) {
            quint32 w[4];
            quint32 e[4];
            toWords(in.mid(b, 16), w);
            rc6.Rc6BlockEncrypt(w, e);
            QVERIFY2(out.mid(b, 16) == fromWords(e), qPrintable(QString("block at %1").arg(b)));
        }
        QVERIFY2(out.mid(whole, length - whole) == in.mid(whole, length - whole), "the tail is copied unchanged");
        QVERIFY2(out.mid(length) == QByteArray(1040 - length, '\x5a'), "nothing is written past the length");

        QByteArray back(1040, '\0');
        // Decrypting must treat the tail in the same way, or the unchanged bytes would come back
        // altered.
        rc6.Rc6BufferDecrypt(back.data(), out.constData(), quint32(length));
        QCOMPARE(back.left(length), in.left(length));
    }

    // Each block is enciphered without regard to its neighbours, so equal input blocks give equal
    // output blocks. Any chaining between blocks would break this, and with it a receiver that
    // deciphers block by block.
    void equalBlocksEncipherEqually()
    {
        const QByteArray in = QByteArray(16, '\x11').repeated(4);
        QByteArray out(64, '\0');
        Rc6().Rc6BufferEncrypt(out.data(), in.constData(), 64);
        QCOMPARE(out.mid(16, 16), out.left(16));
        QVERIFY(out.left(16) != in.left(16));
        QByteArray inPlace = in;
        Rc6().Rc6BufferEncrypt(inPlace.data(), inPlace.constData(), 64);
        QCOMPARE(inPlace, out);
    }

    // The limit is the full flash size, and reaching it exactly is still accepted. An empty image
    // is accepted too and becomes zeros followed by their CRC.
    void preparedImage_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("carried image") << 444776 << true;
        QTest::newRow("empty") << 0 << true;
        QTest::newRow("exactly the flash") << 458752 << true;
        QTest::newRow("one byte more") << 458753 << false;
    }
    void preparedImage()
    {
        QFETCH(int, size);
        QFETCH(bool, accepted);
        const QByteArray image = randomBytes(size, quint32(size));
        // Starts with old content, so that a refused image is seen to clear the output and not
        // merely leave it alone.
        QByteArray prepared("stale");
        QCOMPARE(FirmwareImage::prepare(image, prepared), accepted);
        if (!accepted) {
            QVERIFY(prepared.isEmpty());
            return;
        }
        QCOMPARE(prepared.size(), 458752);
        // An image may fill the flash, but its last four bytes then give way to the CRC: of 458752
        // bytes, 458748 are kept. The 444776 bytes of the carried size are kept whole, followed by
        // 13972 zeros.
        const int kept = qMin(size, 458748);
        QCOMPARE(prepared.left(kept), image.left(kept));
        QVERIFY2(prepared.mid(kept, 458748 - kept) == QByteArray(458748 - kept, '\0'), "zero padding up to the CRC");
        quint32 reg = 0xFFFFFFFFu; // a plain bitwise reference of the same CRC
        for (int i = 0; i < 458748; ++i) {
            reg ^= uchar(prepared[i]);
            for (int b = 0; b < 8; ++b)
                reg = (reg >> 1) ^ ((reg & 1u) ? 0xEDB88320u : 0u);
        }
        // The CRC covers the image and its padding and is stored little-endian in the last four
        // bytes; the inversion is the final step of the reference.
        QCOMPARE(qFromLittleEndian<quint32>(prepared.constData() + 458748), ~reg);
    }

    // The expected values fit k * 100 / 448 rounded down, where k counts from 0: block 4 gives 0
    // and block 5 gives 1, block 443 gives 98 and block 444 gives 99. The last block therefore
    // reports 99, not 100.
    void progressValues()
    {
        QList<int> values;
        for (int k = 0; k < FirmwareImage::kBlockCount; ++k)
            values << FirmwareImage::progressAfterBlock(k);
        QCOMPARE(values.mid(0, 6), (QList<int>{0, 0, 0, 0, 0, 1}));
        QCOMPARE(values.mid(443), (QList<int>{98, 99, 99, 99, 99}));
    }

    void resources_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("size");
        QTest::newRow("main") << ":/Zivrin2DX/mcu.mcu" << 444776;
        QTest::newRow("pa") << ":/Zivrin2DX/pa.mcu" << 19364;
        QTest::newRow("tuner") << ":/Zivrin2DX/atu.mcu" << 10008;
        QTest::newRow("arrow") << ":/Zivrin2DX/strelka.png" << 827;
    }
    void resources()
    {
        QFETCH(QString, path);
        QFETCH(int, size);
        QFile f(path);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
        QCOMPARE(f.size(), qint64(size));
        // QFile unpacks a compressed resource by itself, so the size check above could not tell
        // how it is stored.
        QVERIFY2(QResource(path).compressionAlgorithm() == QResource::NoCompression, "stored uncompressed");
    }

    void resourceTreeHoldsOnlyItsFolder()
    {
        // The comparison is exact, so a file added to or dropped from the resources fails here
        // until this list follows.
        QCOMPARE(QDir(":/Zivrin2DX").entryList(), (QStringList{"atu.mcu", "mcu.mcu", "pa.mcu", "strelka.png"}));
        QVERIFY(!QDir(":/Zivrin2").exists());
        for (const char* absent : {":/Zivrin2/chip.png", ":/Zivrin2/strelka.png", ":/Zivrin2/FwMcu.mcu", ":/Zivrin2/FwFpga.fpg"})
            QVERIFY2(!QFile::exists(absent), absent);
        QImage arrow(":/Zivrin2DX/strelka.png");
        QVERIFY2(!arrow.isNull(), "the arrow is a PNG Qt can read");
        QCOMPARE(arrow.size(), QSize(18, 18));
    }

    // Unregistering must make the files vanish and registering must bring them back. The second
    // half also leaves the process as it was found, since any case that ran later would need the
    // resources.
    void registrationCanBeUndone()
    {
        QVERIFY(QFile::exists(":/Zivrin2DX/mcu.mcu"));
        QCOMPARE(qCleanupResources_Zavrin2(), 1);
        QVERIFY(!QFile::exists(":/Zivrin2DX/mcu.mcu"));
        QCOMPARE(qInitResources_Zavrin2(), 1);
        QVERIFY(QFile::exists(":/Zivrin2DX/mcu.mcu"));
    }
};

QTEST_MAIN(TestFirmwareCipher)
#include "test_fw_cipher.moc"
