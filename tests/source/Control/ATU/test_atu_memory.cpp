// The tuner memory: which 50 kHz cell a frequency lands in, when cells are read and written,
// and its INI file as text, written and read back.
#include <QtTest>

#include "Common.h"
#include "Control/ATU/AtuMemory.h"
#include "support/MessageCapture.h"
#include "support/SettingsWarnings.h"

using tq::atu::AtuMemory;

namespace
{

// The tests plant and read the file under this name themselves, so it must stay the name that
// AtuMemory uses. The folder is asked for anew on each call.
QString memoryFile()
{
    return Common::settingsPath() + QStringLiteral("/atu_base_dx.ini");
}

// The direction d is a whole byte here, not a bool, so a test can store a value such as 2 and see
// what becomes of it.
ATU_STATE state(quint16 l, quint16 c, quint8 d, quint8 reserved = 0)
{
    ATU_STATE s;
    s.L = l;
    s.C = c;
    s.D = d;
    s.reserved = reserved;
    return s;
}

// States are compared as text, so a failed QCOMPARE prints all four fields instead of just saying
// that the values differ.
QString text(const ATU_STATE& s)
{
    return QStringLiteral("L %1 C %2 D %3 r %4").arg(s.L).arg(s.C).arg(s.D).arg(s.reserved);
}

// "empty" keeps a cell that was not filled apart from one holding zeros, which reads "L 0 C 0 D 0
// r 0".
QString text(const std::optional<ATU_STATE>& s)
{
    return s ? text(*s) : QStringLiteral("empty");
}

// init() has removed the settings folder, so it is made again first. The content is written byte
// for byte, which lets the tests compare the file with it later.
bool writeFile(const QByteArray& content)
{
    QDir().mkpath(Common::settingsPath());
    QFile f(memoryFile());
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// The marker for a missing file differs from the empty list that an empty file gives. It holds no
// backslash, so cellsInFile() reports no cells in either case.
QStringList fileLines()
{
    QFile f(memoryFile());
    if (!f.open(QIODevice::ReadOnly))
        return { QStringLiteral("<no file>") };
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    return lines;
}

// The cell subgroups in the file, as the INI text names them.
QStringList cellsInFile()
{
    QStringList names;
    for (const QString& line : fileLines()) {
        // "cell_142\C=37" gives "cell_142". A group header such as "[Zavrin2DX_ATU]" has no
        // backslash, gives -1 and is passed over. Names come once each, in the order of their
        // first line.
        const int slash = line.indexOf('\\');
        if (slash > 0 && !names.contains(line.left(slash)))
            names << line.left(slash);
    }
    return names;
}

// Moves the memory to hz and leaves it there, so a later setParam lands in that cell. A disabled
// memory reads as empty too, so enable it before relying on the answer.
std::optional<ATU_STATE> at(AtuMemory& m, long long hz)
{
    m.setFrequency(hz);
    return m.param();
}

} // namespace

// Qt Test calls initTestCase() once and init() before each test and each data row. Since init()
// clears the settings folder, every test starts without a file and must write what it wants to
// read.
class TestAtuMemory : public QObject
{
    Q_OBJECT

private slots:
    // A skip here skips all tests of the class. That matters because init() deletes the whole
    // settings folder: without a private configuration folder it could be the one the user works
    // with.
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"))
            QSKIP("needs a private XDG_CONFIG_HOME; run it through ctest");
    }

    // Runs before each data row as well, so a file left by one row can't colour the next.
    void init() { QDir(Common::settingsPath()).removeRecursively(); }

    // Fixes the memory layout: L and C as 16-bit values with the low byte first (0x1234 becomes 34
    // 12), then D, then the reserved byte. The six bytes leave no room for padding; reordering or
    // widening a field breaks this test.
    void layout()
    {
        const ATU_STATE s = state(0x1234, 0xABCD, 0x01, 0x7F);
        const QByteArray bytes(reinterpret_cast<const char*>(&s), int(sizeof s));
        QCOMPARE(bytes, QByteArray::fromHex("3412cdab017f"));
    }

    // A cell is the frequency divided by 50000 and rounded down: 14200000 / 50000 = 284, and
    // 29999999 still falls into 599. The top cell, 600, is reached at exactly 30000000 Hz.
    void cells_data()
    {
        QTest::addColumn<qint64>("hz");
        QTest::addColumn<int>("cell");

        QTest::newRow("30000000 Hz") << qint64(30000000) << 600;
        QTest::newRow("29999999 Hz") << qint64(29999999) << 599;
        QTest::newRow("50000 Hz") << qint64(50000) << 1;
        QTest::newRow("49999 Hz") << qint64(49999) << 0;
        QTest::newRow("0 Hz") << qint64(0) << 0;
        QTest::newRow("14.2 MHz") << qint64(14200000) << 284;
        QTest::newRow("start value 1.9 MHz") << qint64(1900000) << 38;
    }

    // Follows a value through a cell: the index is right, the value reads back, save() writes this
    // one cell, and the cells next to it stay empty.
    void cells()
    {
        QFETCH(qint64, hz);
        QFETCH(int, cell);

        AtuMemory m;
        QCOMPARE(m.indexOfMemory(hz), cell);
        m.setEnable(true);
        m.setFrequency(hz);
        m.setParam(state(11, 22, 1));
        QCOMPARE(text(m.param()), text(state(11, 22, 1)));
        m.save();
        // Exactly one name is expected, so save() must leave out the cells that were not filled.
        QCOMPARE(cellsInFile(), QStringList { QStringLiteral("cell_%1").arg(cell) });
        // Its neighbours on either side are other cells.
        if (hz >= 50000)
            QCOMPARE(text(at(m, hz - 50000)), QStringLiteral("empty"));
        // There is a neighbour above as long as the sum stays in the range: 29999999 + 50000 =
        // 30049999 lies outside, so that row skips the check. The lower check skips 49999 and 0
        // for the same reason.
        if (hz + 50000 <= 30000000)
            QCOMPARE(text(at(m, hz + 50000)), QStringLiteral("empty"));
    }

    // The first two rows lie one hertz outside each end of the range.
    void noCell_data()
    {
        QTest::addColumn<qint64>("hz");
        QTest::newRow("30000001 Hz") << qint64(30000001);
        QTest::newRow("-1 Hz") << qint64(-1);
        QTest::newRow("145 MHz") << qint64(145000000);
        QTest::newRow("lowest") << std::numeric_limits<qint64>::min();
    }

    // Outside the range a store is dropped, a read is empty and save() writes no cell.
    // indexOfMemory() alone doesn't show this, because it clamps to an end cell; without a range
    // check of its own the store would overwrite cell 0 or 600.
    void noCell()
    {
        QFETCH(qint64, hz);
        AtuMemory m;
        m.setEnable(true);
        m.setFrequency(hz);
        m.setParam(state(5, 6, 1));
        QCOMPARE(text(m.param()), QStringLiteral("empty"));
        m.save();
        QCOMPARE(cellsInFile(), QStringList());
        // Nothing landed in the cells at the ends either.
        QCOMPARE(text(at(m, 0)), QStringLiteral("empty"));
        QCOMPARE(text(at(m, 30000000)), QStringLiteral("empty"));
    }

    // 40000000 / 50000 = 800 is clamped to 600. The largest qint64 divided by 50000 is about 184
    // million million, far more than an int holds, so the clamp has to come before any narrowing
    // to int.
    void indexClamps()
    {
        AtuMemory m;
        QCOMPARE(m.indexOfMemory(-5), 0);
        QCOMPARE(m.indexOfMemory(40000000), 600);
        QCOMPARE(m.indexOfMemory(std::numeric_limits<qint64>::max()), 600);
        QCOMPARE(m.indexOfMemory(std::numeric_limits<qint64>::min()), 0);
    }

    // A disabled memory neither stores nor shows anything, but it keeps what it already holds. The
    // test switches it on and off around stores to tell a dropped value from one merely hidden.
    void enableGatesBothWays()
    {
        AtuMemory m;
        QVERIFY(!m.isEnabled());
        m.setFrequency(7100000);
        m.setParam(state(1, 2, 0));
        QCOMPARE(text(m.param()), QStringLiteral("empty"));
        m.setEnable(true);
        // Still empty once enabled: the store made while disabled was dropped, not put aside for
        // later.
        QCOMPARE(text(m.param()), QStringLiteral("empty"));
        m.setParam(state(3, 4, 1));
        m.setEnable(false);
        QCOMPARE(text(m.param()), QStringLiteral("empty"));
        m.setParam(state(9, 9, 0));
        m.setEnable(true);
        // The state stored before the memory was disabled is back, and the 9/9/0 offered in
        // between has left no trace.
        QCOMPARE(text(m.param()), text(state(3, 4, 1)));
        // The zero state fills a cell like any other: a cell is never emptied again.
        m.setParam(ATU_STATE {});
        QCOMPARE(text(m.param()), text(ATU_STATE {}));
    }

    // 7100000 / 50000 = 142 names the subgroup. QSettings writes the keys in sorted order, so C,
    // D, L is the order in the file, with a backslash between subgroup and key.
    void writesTheDocumentedLines()
    {
        AtuMemory m;
        m.setEnable(true);
        m.setFrequency(7100000);
        m.setParam(state(1210, 37, 1));
        m.save();
        // The outer parentheses keep the commas inside the braces from splitting the arguments of
        // the macro.
        QCOMPARE(fileLines(),
            (QStringList { "[Zavrin2DX_ATU]", "cell_142\\C=37", "cell_142\\D=true", "cell_142\\L=1210" }));
        // The file lies directly in the settings folder, not in a folder below it.
        QCOMPARE(QFileInfo(memoryFile()).absolutePath(), Common::settingsPath());
    }

    // What the file holds, read back: what is sound is taken, what is not reads as the
    // documented default (0, false) or keeps its low 16 bits, and one warning names the file
    // and every value that fell back. Reading never writes the file.
    void reads_data()
    {
        // A row gives the bytes of the file, the frequency to read, the state expected there and
        // the warning expected, empty for none. Most rows use 350000 Hz, since 350000 / 50000 = 7
        // is the cell they describe.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("hz");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("warning");

        QTest::newRow("cell_142") << QByteArray(
            "[Zavrin2DX_ATU]\ncell_142\\C=37\ncell_142\\D=true\ncell_142\\L=1210\n")
                                  << qint64(7100000) << text(state(1210, 37, 1)) << QString();
        // 70000 - 65536 = 4464. In the next row -1 has all bits set, so its low 16 bits are 65535.
        QTest::newRow("L 70000 keeps 16 bits")
            << QByteArray("[Zavrin2DX_ATU]\ncell_7\\L=70000\ncell_7\\C=5\ncell_7\\D=false\n")
            << qint64(350000) << text(state(4464, 5, 0))
            << "Zavrin2DX_ATU/cell_7/L = 70000 is outside 0..65535, its low 16 bits 4464 kept";
        QTest::newRow("C -1 keeps 16 bits")
            << QByteArray("[Zavrin2DX_ATU]\ncell_7\\L=1\ncell_7\\C=-1\ncell_7\\D=false\n") << qint64(350000)
            << text(state(1, 65535, 0))
            << "Zavrin2DX_ATU/cell_7/C = -1 is outside 0..65535, its low 16 bits 65535 kept";
        // Read at the top cell, 600, to show that a number past the end isn't clamped into it.
        QTest::newRow("cell_601 is no cell") << QByteArray("[Zavrin2DX_ATU]\ncell_601\\L=4\ncell_601\\C=5\n")
                                             << qint64(30000000) << QStringLiteral("empty") << QString();
        // Cell names must match exactly. A capital letter here, or a leading zero in the next row,
        // makes the name no cell, and it is passed over without a warning.
        QTest::newRow("Cell_7 is no cell") << QByteArray("[Zavrin2DX_ATU]\nCell_7\\L=4\nCell_7\\C=5\n")
                                           << qint64(350000) << QStringLiteral("empty") << QString();
        QTest::newRow("cell_07 is no cell") << QByteArray("[Zavrin2DX_ATU]\ncell_07\\L=4\n") << qint64(350000)
                                            << QStringLiteral("empty") << QString();
        QTest::newRow("L not a number")
            << QByteArray("[Zavrin2DX_ATU]\ncell_7\\L=abc\ncell_7\\C=5\ncell_7\\D=false\n") << qint64(350000)
            << text(state(0, 5, 0)) << R"(Zavrin2DX_ATU/cell_7/L = "abc" is not a whole number, read as 0)";
        QTest::newRow("D a word") << QByteArray("[Zavrin2DX_ATU]\ncell_7\\L=3\ncell_7\\C=5\ncell_7\\D=yes\n")
                                  << qint64(350000) << text(state(3, 5, 0))
                                  << R"(Zavrin2DX_ATU/cell_7/D = "yes" is not true or false, read as false)";
        // An unknown key is enough to make the cell exist. It then counts as filled with zeros
        // rather than as empty.
        QTest::newRow("missing keys read as 0")
            << QByteArray("[Zavrin2DX_ATU]\ncell_7\\X=1\n") << qint64(350000) << text(state(0, 0, 0))
            << "Zavrin2DX_ATU/cell_7/L is missing, read as 0";
        // The broken last line has no value, so L counts as missing, while the two keys before the
        // cut are still taken.
        QTest::newRow("cut inside the last key")
            << QByteArray("[Zavrin2DX_ATU]\ncell_7\\C=37\ncell_7\\D=true\ncell_7\\") << qint64(350000)
            << text(state(0, 37, 1)) << "Zavrin2DX_ATU/cell_7/L is missing, read as 0";
        QTest::newRow("cut inside the group name")
            << QByteArray("[Zavrin2DX_A") << qint64(350000) << QStringLiteral("empty")
            << "the file holds lines that are no INI settings";
        QTest::newRow("other group") << QByteArray("[Other]\ncell_7\\L=4\n") << qint64(350000)
                                     << QStringLiteral("empty") << "the file has no group [Zavrin2DX_ATU]";
        QTest::newRow("not INI at all") << QByteArray("\x01\x02garbage[[[\n=\\\\\n") << qint64(350000)
                                        << QStringLiteral("empty") << "the file has no group [Zavrin2DX_ATU]";
        // The length is given because the first byte is zero; without it QByteArray would stop
        // there and the row would test an empty file.
        QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe\x7f\x00\x10\x80\x01", 8) << qint64(350000)
                                        << QStringLiteral("empty") << "the file has no group [Zavrin2DX_ATU]";
        QTest::newRow("empty") << QByteArray() << qint64(350000) << QStringLiteral("empty")
                               << "the file is empty";
    }

    // The memory is restored while still disabled: enabling governs param() and setParam(), not
    // the reading of the file.
    void reads()
    {
        QFETCH(QByteArray, content);
        QFETCH(qint64, hz);
        QFETCH(QString, expected);
        QFETCH(QString, warning);

        QVERIFY(writeFile(content));
        AtuMemory m;
        // Must exist before restore(), or the warning would be printed and not caught.
        zvtest::MessageCapture capture;
        m.restore();
        m.setEnable(true);
        QCOMPARE(text(at(m, hz)), expected);
        // The helper answers with an empty text when the warnings fit. The signature is part of
        // what it is given, so renaming readSettings() or changing its parameter means changing
        // this line too.
        const QString said = zvtest::settingsWarningProblem(
            capture.warnings(), "void tq::atu::AtuMemory::readSettings(QSettings*)", memoryFile(), warning);
        QVERIFY2(said.isEmpty(), qPrintable(said));
        QFile f(memoryFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compared byte for byte, so even a rewrite that kept the values but changed the order or
        // the line ends would show.
        QCOMPARE(f.readAll(), content);
    }

    // A value Qt's INI reader would rebuild through QDataStream as it opens the file (its
    // counts trusted: a garbled one ended the process) is refused before the file is opened:
    // one warning names the file and the line, the memory stays empty, the file as it was.
    // Backslashes in keys, as every saved file has them, are no reason.
    void serializedValuesRefused_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("line");
        QTest::newRow("string list of 2^32 - 1 items")
            << QByteArray("[Zavrin2DX_ATU]\ncell_7\\L=@Variant(\\0\\0\\0\\v\\0\\xff\\xff\\xff\\xff)\n") << 2;
        QTest::newRow("the @ escaped in octal")
            << QByteArray("[Zavrin2DX_ATU]\ncell_7\\C=5\ncell_7\\L=\\100Variant(\\0\\0\\0\\v)\n") << 3;
        QTest::newRow("a hex escape") << QByteArray("[Zavrin2DX_ATU]\ncell_7\\L=\\x40\n") << 2;
        QTest::newRow("plain values with backslashed keys")
            << QByteArray("[Zavrin2DX_ATU]\ncell_7\\L=4\n") << 0;
    }

    void serializedValuesRefused()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, line);
        QVERIFY(writeFile(content));
        AtuMemory m;
        zvtest::MessageCapture capture;
        m.restore();
        m.setEnable(true);
        const QString refusal
            = QStringLiteral("%1: line %2 holds a serialized value").arg(memoryFile()).arg(line);
        // Just the refusals are counted. The accepted row has no C and no D, so other warnings
        // about the file may be there as well.
        const QStringList said = capture.warnings().filter(QStringLiteral("serialized value"));
        if (line == 0) {
            QVERIFY2(said.isEmpty(), qPrintable(said.join('\n')));
            QCOMPARE(text(at(m, 350000)), text(state(4, 0, 0)));
        } else {
            QCOMPARE(said.size(), 1);
            // The refusal has to come from restore() itself, before readSettings() gets a
            // QSettings object to work on.
            QVERIFY2(said.first().startsWith(QStringLiteral("void tq::atu::AtuMemory::restore()"))
                    && said.first().contains(refusal),
                qPrintable(said.first()));
            // The whole file is refused, not just the line: the row with a sound C=5 before the
            // bad value leaves the cell empty too.
            QCOMPARE(text(at(m, 350000)), QStringLiteral("empty"));
        }
        QFile f(memoryFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
    }

    // A memory in which every cell is garbled still gives one warning, not one per value.
    void everyCellGarbled()
    {
        QByteArray content("[Zavrin2DX_ATU]\n");
        // One arg(i) fills all three %1, so each cell gets its own L, C and D, each with a letter
        // that can't be read as its value.
        for (int i = 0; i < AtuMemory::kCellCount; ++i)
            content += QStringLiteral("cell_%1\\L=x\ncell_%1\\C=y\ncell_%1\\D=z\n").arg(i).toLatin1();
        QVERIFY(writeFile(content));
        AtuMemory m;
        zvtest::MessageCapture capture;
        m.restore();
        QCOMPARE(capture.warnings().size(), 1);
        // Each cell has three bad values, and the tail stands for all but eight of them. A
        // different limit on the values spelled out in the warning changes the 8 here.
        QVERIFY2(capture.warnings().first().endsWith(
                     QStringLiteral("and %1 more").arg(3 * AtuMemory::kCellCount - 8)),
            qPrintable(capture.warnings().first()));
        m.setEnable(true);
        // The last cell is filled as well, with the defaults, although its values were far past
        // the end of the warning.
        QCOMPARE(text(at(m, 30000000)), text(state(0, 0, 0)));
    }

    // A memory with no cell filled yet writes nothing a later read would take for damage.
    void nothingToSave()
    {
        // Saves and reads back through two objects, so the second one knows nothing but what is on
        // the disk.
        AtuMemory m;
        m.save();
        AtuMemory back;
        zvtest::MessageCapture capture;
        back.restore();
        QVERIFY2(capture.warnings().isEmpty(), qPrintable(capture.warnings().join('\n')));
    }

    void directionAndReserved()
    {
        AtuMemory m;
        m.setEnable(true);
        // 3600000 / 50000 = 72, the cell looked for in the file below.
        m.setFrequency(3600000);
        // A state read from the tuner carries its reserved byte through the memory...
        m.setParam(state(100, 200, 2, 0x55));
        QCOMPARE(text(m.param()), text(state(100, 200, 2, 0x55)));
        m.save();
        // The file keeps the direction as true or false, so 2 is written as true and comes back as
        // 1. The reserved byte isn't written and comes back as 0.
        QVERIFY(fileLines().contains("cell_72\\D=true"));
        // ...but not through the file.
        AtuMemory back;
        back.restore();
        back.setEnable(true);
        QCOMPARE(text(at(back, 3600000)), text(state(100, 200, 1, 0)));
    }

    void saveWritesWhatItHolds()
    {
        QVERIFY(writeFile("[Zavrin2DX_ATU]\ncell_3\\L=1\ncell_3\\C=2\ncell_3\\D=false\n"
                          "cell_9\\L=3\ncell_9\\C=4\ncell_9\\D=true\n"
                          "cell_700\\L=5\nCell_5\\L=6\n"));
        AtuMemory m;
        m.restore();
        // With the file gone, what save() writes can come from the memory alone. cell_700 and
        // Cell_5 were not taken in by restore(), so they don't reappear.
        QVERIFY(QFile::remove(memoryFile()));
        m.save();
        QCOMPARE(cellsInFile(), (QStringList { "cell_3", "cell_9" }));

        m.setEnable(true);
        m.setFrequency(14200000);
        m.setParam(state(7, 8, 0));
        m.save();
        // The names are sorted as text, not by number: "cell_284" comes before "cell_3" because 2
        // sorts before 3.
        QCOMPARE(cellsInFile(), (QStringList { "cell_284", "cell_3", "cell_9" }));
        QVERIFY(fileLines().contains("cell_284\\D=false"));
    }

    // The file is not restored first, so the memory knows one cell, 150000 / 50000 = 3. save()
    // must merge that cell into the file and leave the rest alone, including cell_12, which is a
    // valid cell but empty in this memory.
    void foreignSubgroupsStay()
    {
        QVERIFY(writeFile("[Zavrin2DX_ATU]\ncell_3\\L=1\ncell_700\\L=5\nCell_5\\L=6\ncell_12\\L=77\n"));
        AtuMemory m;
        m.setEnable(true);
        m.setFrequency(150000);
        m.setParam(state(2, 2, 0));
        m.save();
        const QStringList names = cellsInFile();
        for (const char* kept : { "cell_700", "Cell_5", "cell_12", "cell_3" })
            QVERIFY2(names.contains(kept), qPrintable(names.join(' ')));
        QVERIFY(fileLines().contains("cell_12\\L=77"));
    }

    // restore() adds to what the memory holds: cell 38, absent from the file, keeps its state,
    // while cell 3 is taken from the file with its missing C and D read as 0.
    void restoreKeepsFilledCells()
    {
        AtuMemory m;
        m.setEnable(true);
        m.setFrequency(1900000);
        m.setParam(state(4, 5, 1));
        QVERIFY(writeFile("[Zavrin2DX_ATU]\ncell_3\\L=1\n"));
        m.restore();
        QCOMPARE(text(at(m, 1900000)), text(state(4, 5, 1)));
        QCOMPARE(text(at(m, 150000)), text(state(1, 0, 0)));
    }

    void missingFileOrFolder()
    {
        // Makes sure init() did its work; otherwise the check that reading creates no folder would
        // prove nothing.
        QVERIFY(!QFileInfo::exists(Common::settingsPath()));
        AtuMemory m;
        m.restore();
        m.setEnable(true);
        for (qint64 hz : { qint64(0), qint64(1900000), qint64(30000000) })
            QCOMPARE(text(at(m, hz)), QStringLiteral("empty"));
        QVERIFY2(!QFileInfo::exists(Common::settingsPath()), "reading must not create the folder");

        // Disabled or not, save writes; the missing folder is made.
        m.setFrequency(1900000);
        // Stored while the memory is still enabled, because a disabled one would drop it. save()
        // then writes it although the memory is disabled.
        m.setParam(state(1, 1, 1));
        m.setEnable(false);
        m.save();
        QCOMPARE(cellsInFile(), QStringList { "cell_38" });
        AtuMemory disabled;
        disabled.restore();
        disabled.setEnable(true);
        QCOMPARE(text(at(disabled, 1900000)), text(state(1, 1, 1)));
    }

    void unwritableFolderIsLogged()
    {
        // The settings folder's place is taken by a plain file.
        QVERIFY(QDir().mkpath(QFileInfo(Common::settingsPath()).absolutePath()));
        // A file with the folder's name makes it impossible to create the folder, and unlike a
        // read-only folder it also stops a test run as root.
        QFile blocker(Common::settingsPath());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        AtuMemory m;
        m.setEnable(true);
        m.setParam(state(1, 1, 1));
        zvtest::MessageCapture capture;
        m.save();
        QVERIFY2(capture.contains("AtuMemory::save()"), qPrintable(capture.messages().join('\n')));
        // The blocker is still a plain file: a failed save must not replace what stands in the
        // folder's place.
        QVERIFY(QFileInfo(Common::settingsPath()).isFile());
        // Cleared away here so that a later test can make its folder under this name.
        QVERIFY(QFile::remove(Common::settingsPath()));
    }

    // A null pointer is allowed in both calls: each logs one message and returns without touching
    // it, which makes two in all.
    void nullSettingsAreLogged()
    {
        AtuMemory m;
        zvtest::MessageCapture capture;
        m.writeSettings(nullptr);
        m.readSettings(nullptr);
        QCOMPARE(capture.count("AtuMemory::"), 2);
    }
};

QTEST_MAIN(TestAtuMemory)
#include "test_atu_memory.moc"
