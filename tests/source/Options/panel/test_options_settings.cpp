// The panel's settings in an INI file of a temporary folder, against the key table transcribed
// in data/settings_keys.tsv: group, kinds, defaults, round trip, range-checked reads with their
// warnings, port names and the order in which the read reaches the watching components.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "Control/driver/DeviceMenuZavrin2.h"
#include "interfaces/Zavrin2Defaults.h"
#include "panel_support.h"
#include "support/MessageCapture.h"

using namespace optionspanel;

namespace
{
// The signature that readSettings' warnings are expected to carry; it is compared without blanks,
// so its spacing is free.
const QString kReadSettings = QStringLiteral("void Options::readSettings(QSettings *)");

// Rule "W" marks a key that is written but not read. Two of the 265 keys have it, those of the VOX
// and the predistorter box, which leaves 263.
bool isRead(const KeyRow& row)
{
    return row.rule != QLatin1String("W");
}

// The value a read key shows after the valid store was read.
QVariant expectedShown(Options& panel, const KeyRow& row)
{
    // Holds for read rows only: a control of rule "W" keeps what it showed before, so callers
    // filter with isRead first.
    return validValue(panel, row);
}
} // namespace

// Most tests follow one path: fill a store from a panel or by hand, read it into a panel, then
// compare the controls with the table and count the captured warnings. Stores and panels are local
// to a test; the table and the folder are shared.
class TestOptionsSettings : public QObject
{
    Q_OBJECT
private slots:
    // A failed check here makes Qt Test skip the tests, so they can rely on a filled table and a
    // usable folder.
    void initTestCase()
    {
        QString error;
        m_rows = loadKeys(&error);
        QVERIFY2(!m_rows.isEmpty(), qPrintable(error));
        QVERIFY(m_dir.isValid());
    }

    void init()
    {
        // The number is raised first because iniPath() is built from it. A file that is not there
        // makes remove() return false, which is no error here.
        ++m_file;
        QFile::remove(iniPath());
    }

    // The table as transcribed: 265 keys, 263 read.
    void tableCounts()
    {
        QCOMPARE(m_rows.size(), 265);
        int read = 0;
        for (const KeyRow& row : m_rows)
            read += isRead(row) ? 1 : 0;
        QCOMPARE(read, 263);
    }

    // Checks the store at three levels: the caller's group is left as found, the keys are exactly
    // those of the table, and each value has the type its kind calls for.
    void groupAndKinds()
    {
        PanelUnderTest panel;
        addPorts(*panel);
        {
            // The block ends this object before the file is opened again, so the checks below go
            // through a fresh QSettings.
            QSettings settings(typedPath(), typedFormat());
            settings.beginGroup(QStringLiteral("Host"));
            settings.beginGroup(QStringLiteral("Device"));
            // A key of the caller's own next to the panel's group. It is no group itself, so
            // childGroups() must still list "Zavrin2" alone.
            settings.setValue(QStringLiteral("own"), 1);
            panel->writeSettings(&settings);
            QCOMPARE(settings.group(), QStringLiteral("Host/Device"));
            QCOMPARE(settings.childGroups(), QStringList { QStringLiteral("Zavrin2") });
            settings.endGroup();
            settings.endGroup();
            // status() reports a failed write only once the pending values have gone to the file,
            // which sync() forces here.
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
        }
        QSettings written(typedPath(), typedFormat());
        written.beginGroup(QStringLiteral("Host/Device/Zavrin2"));
        QStringList keys = written.allKeys();
        QStringList expectedKeys;
        QMap<QString, int> kinds;
        for (const KeyRow& row : m_rows) {
            expectedKeys << row.key;
            const QVariant v = written.value(row.key);
            // A kind that is not listed gives 0, the type number of an invalid variant, so a
            // stored value of such a row fails the check below.
            static const QHash<QString, int> typeOfKind { { "bool", QMetaType::Bool },
                { "int", QMetaType::Int }, { "real", QMetaType::Double }, { "text", QMetaType::QString },
                { "bytes", QMetaType::QByteArray } };
            QVERIFY2(v.userType() == typeOfKind.value(row.kind), qPrintable(row.key + " " + v.typeName()));
            kinds[row.kind] += 1;
        }
        // Both lists are sorted because neither the store nor the table promises the other's
        // order; a missing, extra or repeated key then makes them differ.
        std::sort(keys.begin(), keys.end());
        std::sort(expectedKeys.begin(), expectedKeys.end());
        QCOMPARE(keys, expectedKeys);
        // The kinds add up to the table: 193 + 46 + 21 + 1 + 4 = 265. The profile has 16 fewer: 4
        // bool, 9 int, 2 real and the text.
        QCOMPARE(kinds.value("bool"), 193);
        QCOMPARE(kinds.value("int"), 46);
        QCOMPARE(kinds.value("real"), 21);
        QCOMPARE(kinds.value("text"), 1);
        QCOMPARE(kinds.value("bytes"), 4);

        // The read leaves the group as it found it too.
        written.endGroup();
        // beginGroup() nests, so the group above had to be closed first; the path would otherwise
        // continue below "Host/Device/Zavrin2".
        written.beginGroup(QStringLiteral("Host/Device"));
        PanelUnderTest other;
        other->readSettings(&written);
        QCOMPARE(written.group(), QStringLiteral("Host/Device"));
        QCOMPARE(other->ui.leSdrAddr->text(), panel->ui.leSdrAddr->text());
    }

    // Each key holds what its control shows, the write-only boxes' state included.
    void writtenValues_data()
    {
        // Two states are needed: a writer that stored a constant for one of the write-only boxes
        // would pass with one state and fail with the other.
        QTest::addColumn<bool>("moved");
        QTest::newRow("every control moved, write-only boxes on") << true;
        QTest::newRow("the form's start, write-only boxes off") << false;
    }

    void writtenValues()
    {
        QFETCH(bool, moved);
        PanelUnderTest panel;
        addPorts(*panel);
        if (moved)
            showValidValues(*panel, m_rows);
        // Confirms the premise of the case: the two write-only boxes are on after the move and off
        // at the form's start.
        QCOMPARE(panel->ui.chbVoxEnable->isChecked(), moved);
        QCOMPARE(panel->ui.chbPredistorter->isChecked(), moved);
        {
            QSettings settings(typedPath(), typedFormat());
            panel->writeSettings(&settings);
        }
        QSettings written(typedPath(), typedFormat());
        written.beginGroup(QStringLiteral("Zavrin2"));
        for (const KeyRow& row : qAsConst(m_rows)) {
            // A port name is stored as bytes and shown as text, so rows of rule P are converted
            // before the comparison.
            QVariant value = written.value(row.key);
            if (row.rule == QLatin1String("P"))
                value = QString::fromLatin1(value.toByteArray());
            const QVariant shown = shownValue(*panel, row);
            QVERIFY2(
                value == shown, qPrintable(row.key + ": " + value.toString() + " for " + shown.toString()));
        }
    }

    // Unlike readProfile, which falls back to what the panel shows, readSettings puts the table's
    // default in place of a missing key. Port names and write-only keys are the exception and
    // leave their controls as they are.
    void emptyGroupGivesTheDefaults()
    {
        PanelUnderTest panel;
        addPorts(*panel);
        // Moves the controls away from the form's start first, so that a default seen afterwards
        // comes from the read.
        showValidValues(*panel, m_rows);
        panel->ui.chbVoxEnable->setChecked(true);
        panel->ui.chbPredistorter->setChecked(true);
        // A text the panel would not produce itself: the label is right at the end only if the
        // read refreshed it.
        panel->ui.lbPredistorterAlpha->setText(QStringLiteral("x"));
        zvtest::MessageCapture messages;
        QSettings settings(iniPath(), QSettings::IniFormat);
        panel->readSettings(&settings);
        for (const KeyRow& row : qAsConst(m_rows)) {
            // The numbers below are compared with 1000 added to both sides, because qFuzzyCompare
            // has no tolerance next to zero. A default of 0 is thus compared as 1000 with 1000.
            const QVariant shown = shownValue(*panel, row);
            if (row.rule == QLatin1String("P") || row.rule == QLatin1String("W"))
                QVERIFY2(shown == validValue(*panel, row), qPrintable(row.key)); // untouched
            else if (row.rule == QLatin1String("A"))
                QCOMPARE(shown.toString(), QString::fromLatin1(zavrin2::kDefaultAddress));
            else if (row.kind == QLatin1String("bool"))
                QVERIFY2(shown.toBool() == (row.defaultValue == QLatin1String("true")), qPrintable(row.key));
            else
                QVERIFY2(qFuzzyCompare(shown.toDouble() + 1e3, row.defaultValue.toDouble() + 1e3),
                    qPrintable(row.key + ": " + shown.toString()));
        }
        // The label puts the integer behind "0.", so the default 5100 shows as 0.5100.
        QCOMPARE(panel->ui.lbPredistorterAlpha->text(), QStringLiteral("Alpha:0.5100"));
        // A missing key is a normal state, such as a first start, and must not be reported the way
        // an unusable value is.
        QCOMPARE(messages.warnings(), QStringList());
    }

    void roundTrip_data()
    {
        // An INI file holds values as text, the typed file keeps their types; the read has to cope
        // with both.
        QTest::addColumn<bool>("typed");
        QTest::newRow("INI file") << false;
        QTest::newRow("typed file") << true;
    }

    void roundTrip()
    {
        QFETCH(bool, typed);
        PanelUnderTest source;
        addPorts(*source);
        showValidValues(*source, m_rows);
        {
            // The end of the block destroys the QSettings object, which writes what is pending.
            // The seed copy below needs the complete file by then; QFile::copy does not replace a
            // copy that is already there.
            QSettings settings(typed ? typedPath() : iniPath(), typed ? typedFormat() : QSettings::IniFormat);
            source->writeSettings(&settings);
        }
        // The fuzz target's seeds start from this file: ZV_FUZZ_SEEDS=<folder> keeps a copy.
        if (!typed && qEnvironmentVariableIsSet("ZV_FUZZ_SEEDS"))
            QFile::copy(iniPath(),
                QDir(qEnvironmentVariable("ZV_FUZZ_SEEDS")).filePath(QStringLiteral("complete.ini")));
        PanelUnderTest target;
        addPorts(*target);
        // Put to off explicitly, so that the later check on this box cannot be met or missed by
        // its starting state.
        target->ui.chbVoxEnable->setChecked(false);
        zvtest::MessageCapture messages;
        QSettings settings(typed ? typedPath() : iniPath(), typed ? typedFormat() : QSettings::IniFormat);
        target->readSettings(&settings);
        int restored = 0;
        for (const KeyRow& row : qAsConst(m_rows)) {
            if (!isRead(row))
                continue;
            QVERIFY2(shownValue(*target, row) == shownValue(*source, row),
                qPrintable(row.key + ": " + shownValue(*target, row).toString()));
            ++restored;
        }
        // Guards the loop: if isRead turned down too many rows, the comparisons alone would still
        // pass.
        QCOMPARE(restored, 263);
        // Written, not read.
        QVERIFY(source->ui.chbVoxEnable->isChecked() && !target->ui.chbVoxEnable->isChecked());
        QVERIFY(source->ui.chbPredistorter->isChecked() && !target->ui.chbPredistorter->isChecked());
        QCOMPARE(messages.warnings(), QStringList());
    }

    // Every key of the number, index and address rules, with an out-of-range and a malformed
    // value inside an otherwise complete, valid store.
    void unusableValues_data()
    {
        // The index leads into m_rows, which initTestCase has filled before Qt Test asks for these
        // rows.
        QTest::addColumn<int>("rowIndex");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("typed");
        for (int i = 0; i < m_rows.size(); ++i) {
            // The namespace is needed because the slot unusableValues hides the helper of that
            // name inside the class. A row for which the helpers return nothing adds no case.
            for (const auto& v : optionspanel::unusableValues(m_rows[i]))
                QTest::newRow(qPrintable(m_rows[i].key + QLatin1String(": ") + v.first))
                    << i << v.second << false;
            for (const auto& v : optionspanel::typedUnusableValues(m_rows[i]))
                QTest::newRow(qPrintable(m_rows[i].key + QLatin1String(": ") + v.first))
                    << i << v.second << true;
        }
    }

    void unusableValues()
    {
        QFETCH(int, rowIndex);
        QFETCH(QVariant, stored);
        QFETCH(bool, typed);
        const KeyRow& bad = m_rows[rowIndex];
        PanelUnderTest panel;
        addPorts(*panel);
        QSettings settings(typed ? typedPath() : iniPath(), typed ? typedFormat() : QSettings::IniFormat);
        writeValidStore(settings, *panel, m_rows, false);
        // Replaces one value of the complete store, so it must come after writeValidStore; any
        // warning beyond the first would then point to a key that is valid.
        settings.setValue(QStringLiteral("Zavrin2/") + bad.key, stored);
        zvtest::MessageCapture messages;
        panel->readSettings(&settings);

        const QVariant shown = shownValue(*panel, bad);
        QString used;
        // The address is text and has its own default constant, so it is kept apart from the
        // numeric comparison below.
        if (bad.rule == QLatin1String("A")) {
            used = QString::fromLatin1(zavrin2::kDefaultAddress);
            QCOMPARE(shown.toString(), used);
        } else {
            // The fallback for an unusable value is a column apart from the default for a missing
            // key, and the two can differ: for "agc_long_Attack" a missing key gives 2.2 and an
            // unusable one 2.4.
            const double fallback = bad.fallback.toDouble();
            // QString::number() gives the short form, for example 2.4 or 750, and the warning has
            // to contain the value in that form.
            used = QString::number(fallback);
            QVERIFY2(qFuzzyCompare(shown.toDouble() + 1e3, fallback + 1e3), qPrintable(shown.toString()));
        }
        if (bad.key == QLatin1String("PredistorterA"))
            QCOMPARE(panel->ui.lbPredistorterAlpha->text(), QStringLiteral("Alpha:0.5100"));
        // The single warning must let a user find the entry: it has to name the reading function,
        // the key, the stored text and the value used in its place.
        const QStringList warnings = messages.warnings();
        QCOMPARE(warnings.size(), 1);
        const QString& w = warnings.first();
        QVERIFY2(zvtest::withoutBlanks(w).contains(zvtest::withoutBlanks(kReadSettings)), qPrintable(w));
        // Key and value are searched with their quotes, so that a longer name containing this one
        // is no match.
        QVERIFY2(w.contains(QLatin1Char('"') + bad.key + QLatin1Char('"')), qPrintable(w));
        QVERIFY2(w.contains(QLatin1Char('"') + stored.toString() + QLatin1Char('"')), qPrintable(w));
        QVERIFY2(w.contains(used), qPrintable(w));

        // A bad value must not end the read early or spill over: the other read keys still show
        // what was stored.
        for (const KeyRow& row : qAsConst(m_rows)) {
            if (row.key == bad.key || !isRead(row))
                continue;
            QVERIFY2(shownValue(*panel, row) == expectedShown(*panel, row), qPrintable(row.key));
        }
    }

    // Values worked out by hand, which check the read without leaning on the table's own limits
    // and fallbacks.
    void pinned_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored"); // invalid: the key is missing
        QTest::addColumn<QVariant>("shown");
        QTest::addColumn<bool>("warns");
        QTest::newRow("port 70000") << "port" << QVariant(70000) << QVariant(50001) << true;
        QTest::newRow("port abc") << "port" << QVariant("abc") << QVariant(50001) << true;
        // The highest port is accepted, while 70000 above is replaced by 50001.
        QTest::newRow("port 65535") << "port" << QVariant(65535) << QVariant(65535) << false;
        // 4294967301 cut to 32 bits would be 5, a port in range. The text must therefore be
        // refused for its full value and not after a conversion that wraps.
        QTest::newRow("port 2^32 + 5") << "port" << QVariant("4294967301") << QVariant(50001) << true;
        // The rate is an index with 3 as its highest accepted value; 4 and -1 both lead to index
        // 0.
        QTest::newRow("rate 4") << "sample_rate" << QVariant(4) << QVariant(0) << true;
        QTest::newRow("rate -1") << "sample_rate" << QVariant(-1) << QVariant(0) << true;
        QTest::newRow("rate 3") << "sample_rate" << QVariant(3) << QVariant(3) << false;
        // The two attack keys share the default 2.2 for a missing key but not the fallback: 3.0
        // gives 2.4 here and 2.0 in the next row, each with a warning. Taking the default for both
        // situations would break these rows.
        QTest::newRow("long attack 3.0") << "agc_long_Attack" << QVariant(3.0) << QVariant(2.4) << true;
        QTest::newRow("user attack 3.0") << "agc_user_Attack" << QVariant(3.0) << QVariant(2.0) << true;
        QTest::newRow("long attack missing") << "agc_long_Attack" << QVariant() << QVariant(2.2) << false;
        QTest::newRow("user attack missing") << "agc_user_Attack" << QVariant() << QVariant(2.2) << false;
        // The fraction is dropped without a warning, so 750.9 shows as 750.
        QTest::newRow("long hang 750.9")
            << "agc_long_hangTime" << QVariant("750.9") << QVariant(750) << false;
        // Refused with its fraction on: the result is the fallback 750 and not 5000.
        QTest::newRow("long hang 5000.5") << "agc_long_hangTime" << QVariant(5000.5) << QVariant(750) << true;
        QTest::newRow("vox time-out 1000.7")
            << "VoxTimeoutToRx" << QVariant(1000.7) << QVariant(1000) << false;
        QTest::newRow("vox time-out 9.5") << "VoxTimeoutToRx" << QVariant("9.5") << QVariant(500) << true;
        // This key takes whole numbers, so the fraction makes the text malformed. It is not cut to
        // 45 as the hang time would be.
        QTest::newRow("nr taps text 45.5") << "dsp_nr_taps" << QVariant("45.5") << QVariant(98) << true;
        QTest::newRow("address 300.1.2.3") << "ip_addr" << QVariant("300.1.2.3")
                                           << QVariant(QString::fromLatin1(zavrin2::kDefaultAddress)) << true;
        QTest::newRow("address 10.0.0.9")
            << "ip_addr" << QVariant("10.0.0.9") << QVariant("10.0.0.9") << false;
        // What the field's mask lets a user type comes back as typed: decimal, not octal.
        QTest::newRow("address zero-padded")
            << "ip_addr" << QVariant("010.001.000.009") << QVariant("010.001.000.009") << false;
        QTest::newRow("address with a leading zero but no octal digits")
            << "ip_addr" << QVariant("10.0.0.09") << QVariant("10.0.0.09") << false;
        // Blanks around the numbers, as the field's mask pads them, are dropped.
        QTest::newRow("address in blanks")
            << "ip_addr" << QVariant(" 10.0.0.9 ") << QVariant("10.0.0.9") << false;
        QTest::newRow("address padded by the mask")
            << "ip_addr" << QVariant("10 .0  .0  .9  ") << QVariant("10.0.0.9") << false;
        QTest::newRow("address with a blank inside a number")
            << "ip_addr" << QVariant("10.0.0.1 9") << QVariant(QString::fromLatin1(zavrin2::kDefaultAddress))
            << true;
        QTest::newRow("alpha 5123") << "PredistorterA" << QVariant(5123) << QVariant(5123) << false;
        QTest::newRow("alpha 7000") << "PredistorterA" << QVariant(7000) << QVariant(5100) << true;
        // Boolean keys do not warn: Qt turns "0", "false" and an empty text into false and other
        // text into true. A number counts as true unless it is 0, hence the 7 below.
        QTest::newRow("boolean text") << "rxLpf" << QVariant("abc") << QVariant(true) << false;
        QTest::newRow("boolean 0") << "rxLpf" << QVariant("0") << QVariant(false) << false;
        QTest::newRow("ext enable 7") << "ExtCtrlEnable" << QVariant(7) << QVariant(true) << false;
        // The slider follows in whole dB; the box keeps the fraction read.
        QTest::newRow("vox threshold -42.5")
            << "VoxThreshold1" << QVariant(-42.5) << QVariant(-42.5) << false;
        // "nan" parses as a number, but comparisons with it are false, so a check that merely asks
        // for "below" or "above" a limit would let it through. It has to be refused like an
        // out-of-range value.
        QTest::newRow("nan threshold") << "VoxThreshold2" << QVariant("nan") << QVariant(-40.0) << true;
    }

    void pinned()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, shown);
        QFETCH(bool, warns);
        const KeyRow* row = rowOf(key);
        QVERIFY(row);
        PanelUnderTest panel;
        QSettings settings(iniPath(), QSettings::IniFormat);
        // An invalid variant stands for a missing key, so nothing is stored and the read has to
        // find the default.
        if (stored.isValid())
            settings.setValue(QStringLiteral("Zavrin2/") + key, stored);
        zvtest::MessageCapture messages;
        panel->readSettings(&settings);
        const QVariant actual = shownValue(*panel, *row);
        // Reals may differ in their last bits after passing through the control, so they get a
        // tolerance. No shift is needed here, because none of the expected reals is 0.
        QVERIFY2(actual == shown
                || (actual.userType() == QMetaType::Double
                    && qFuzzyCompare(actual.toDouble(), shown.toDouble())),
            qPrintable(actual.toString()));
        QCOMPARE(messages.warnings().size(), warns ? 1 : 0);
        // 5123 must give "Alpha:0.5123". For the refused 7000 the label follows the fallback 5100,
        // as the shown column does.
        if (key == QLatin1String("PredistorterA"))
            QCOMPARE(panel->ui.lbPredistorterAlpha->text(), QStringLiteral("Alpha:0.%1").arg(shown.toInt()));
        // The box keeps -42.5 while the slider, which has whole steps, stands at -42.
        if (key == QLatin1String("VoxThreshold1"))
            QCOMPARE(panel->ui.hsVoxThresholdMic1->value(), -42);
    }

    void portNames_data()
    {
        // The boxes list two ports here, "ttyS0" at index 0 and "ttyUSB0" at 1, so index 1 means
        // found. Index 0 with a warning means not listed.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("warns");
        QTest::newRow("listed") << QByteArray("ttyUSB0") << 1 << false;
        QTest::newRow("other letter case") << QByteArray("TTYUSB0") << 0 << true;
        // The explicit length keeps the zero byte and the letter behind it in the array; the read
        // must use only the part before it.
        QTest::newRow("cut at the zero byte") << QByteArray("ttyUSB0\0x", 9) << 1 << false;
        QTest::newRow("absent") << QByteArray("ttyACM3") << 0 << true;
        // An empty name says that no port was chosen, so there is nothing to look for and nothing
        // to report.
        QTest::newRow("empty") << QByteArray() << 0 << false;
    }

    // Each port box alike; the warning names the key and the stored port.
    void portNames()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, index);
        QFETCH(bool, warns);
        const char* const keys[]
            = { "PortName_Additional", "PortName_Secondary", "PortName_Additional2", "PortName_Secondary2" };
        for (const char* key : keys) {
            PanelUnderTest panel;
            addPorts(*panel);
            QComboBox* box = qobject_cast<QComboBox*>(controlOf(*panel, *rowOf(QLatin1String(key))));
            QSettings settings(iniPath(), QSettings::IniFormat);
            // The four keys use the same file in turn. Without this, an absent port stored for the
            // previous key would add a warning of its own and break the count.
            settings.clear();
            settings.setValue(QStringLiteral("Zavrin2/") + QLatin1String(key), stored);
            zvtest::MessageCapture messages;
            panel->readSettings(&settings);
            QCOMPARE(box->currentIndex(), index);
            // The read must not add the stored name to the box, even when it is not listed.
            QCOMPARE(box->count(), 2);
            QCOMPARE(messages.warnings().size(), warns ? 1 : 0);
            if (warns) {
                QVERIFY(messages.warnings().first().contains(QLatin1String(key)));
                QVERIFY(messages.warnings().first().contains(QString::fromLatin1(stored)));
            }
        }
    }

    void portNamesAreWrittenAsLatin1()
    {
        PanelUnderTest panel;
        // The box is empty before, so Qt makes this first entry the current one. The next entry
        // has a letter outside Latin-1 but is not selected and so is not written.
        panel->ui.cbPortNameSecond_2->addItem(QStringLiteral("COM\u00e9"));
        panel->ui.cbPortNameSecond_2->addItem(QStringLiteral("COM\u0100"));
        // The typed file is used because the type of the stored value is checked as well.
        QSettings settings(typedPath(), typedFormat());
        panel->writeSettings(&settings);
        const QVariant v = settings.value(QStringLiteral("Zavrin2/PortName_Secondary2"));
        QCOMPARE(v.userType(), int(QMetaType::QByteArray));
        // Latin-1 has the accented letter as the single byte E9, where UTF-8 would take two.
        QCOMPARE(v.toByteArray(), QByteArray("COM\xe9"));
        // A box without entries has no current text and is stored as an empty array.
        QCOMPARE(settings.value(QStringLiteral("Zavrin2/PortName_Additional")).toByteArray(), QByteArray());

        // The wanted name is second in this list, so index 1 shows that the byte was turned back
        // into the same letter. An unmatched name would have left index 0.
        PanelUnderTest other;
        other->ui.cbPortNameSecond_2->addItems({ QStringLiteral("ttyS0"), QStringLiteral("COM\u00e9") });
        other->readSettings(&settings);
        QCOMPARE(other->ui.cbPortNameSecond_2->currentIndex(), 1);
    }

    // A key input whose stored port is absent stays off: the keyer would open whatever port the
    // box happens to show.
    void inputWithAbsentPortStaysOff_data()
    {
        QTest::addColumn<QString>("portKey");
        QTest::addColumn<QString>("enableKey");
        QTest::addColumn<QString>("box");
        QTest::newRow("RX 1 additional") << "PortName_Additional"
                                         << "EnableAdditionalKey"
                                         << "chbEnableAddKey";
        QTest::newRow("RX 1 secondary") << "PortName_Secondary"
                                        << "EnableSecondaryKey"
                                        << "chbEnableSecondKey";
        QTest::newRow("RX2 additional") << "PortName_Additional2"
                                        << "EnableAdditionalKey2"
                                        << "chbEnableAddKey_2";
        QTest::newRow("RX2 secondary") << "PortName_Secondary2"
                                       << "EnableSecondaryKey2"
                                       << "chbEnableSecondKey_2";
    }

    void inputWithAbsentPortStaysOff()
    {
        QFETCH(QString, portKey);
        QFETCH(QString, enableKey);
        QFETCH(QString, box);
        // Both starting states are tried: from off, the read must not switch the input on; from
        // on, it must switch it off and not just leave it.
        for (bool wasOn : { false, true }) {
            PanelUnderTest panel;
            addPorts(*panel);
            auto* enable = qobject_cast<QCheckBox*>(controlOf(*panel, *rowOf(enableKey)));
            enable->setChecked(wasOn);
            QSettings settings(iniPath(), QSettings::IniFormat);
            // Both passes use one file, so the second begins from an empty store again.
            settings.clear();
            writeValidStore(settings, *panel, m_rows, false);
            // One port is made absent after the valid store was written, which also holds this
            // input as on.
            settings.setValue(QStringLiteral("Zavrin2/") + portKey, QByteArray("ttyACM3"));
            zvtest::MessageCapture messages;
            panel->readSettings(&settings);
            QVERIFY(!enable->isChecked());
            // The absent port is reported once; the input kept off because of it adds no second
            // warning.
            QCOMPARE(messages.warnings().size(), 1);
            QVERIFY(messages.warnings().first().contains(portKey));
            QVERIFY(messages.warnings().first().contains(QLatin1String("ttyACM3")));
            // The other three inputs are on, as stored.
            for (const char* other : { "EnableAdditionalKey", "EnableSecondaryKey", "EnableAdditionalKey2",
                     "EnableSecondaryKey2" }) {
                if (enableKey != QLatin1String(other))
                    QVERIFY(shownValue(*panel, *rowOf(QLatin1String(other))).toBool());
            }
            // The keys stay in the store, so the input comes back with its port.
            QCOMPARE(settings.value(QStringLiteral("Zavrin2/") + enableKey).toBool(), true);
            QCOMPARE(
                settings.value(QStringLiteral("Zavrin2/") + portKey).toByteArray(), QByteArray("ttyACM3"));
            // The new port goes into the four boxes alike, which saves finding the one that
            // belongs to portKey. Adding to a filled box does not change its selection, so the
            // second read has to select the port.
            panel->ui.cbPortNameAdd->addItem(QStringLiteral("ttyACM3"));
            panel->ui.cbPortNameSecond->addItem(QStringLiteral("ttyACM3"));
            panel->ui.cbPortNameAdd_2->addItem(QStringLiteral("ttyACM3"));
            panel->ui.cbPortNameSecond_2->addItem(QStringLiteral("ttyACM3"));
            // The same store is read again unchanged, so the input comes on solely because its
            // port is now listed.
            panel->readSettings(&settings);
            QVERIFY(enable->isChecked());
            Q_UNUSED(box);
        }
    }

    // A session without the adapter keeps the set-up: the absent port and its input's state are
    // written back as stored, until the user picks a port or switches the input there.
    void keySetUpSurvivesASessionWithoutItsPort_data()
    {
        QTest::addColumn<QString>("portKey");
        QTest::addColumn<QString>("enableKey");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("profile");
        // Port key and enable key of each input belong together: the state of the input is
        // restored only along with its port.
        const QStringList inputs[] = { { "PortName_Additional", "EnableAdditionalKey" },
            { "PortName_Secondary", "EnableSecondaryKey" },
            { "PortName_Additional2", "EnableAdditionalKey2" },
            { "PortName_Secondary2", "EnableSecondaryKey2" } };
        for (const QStringList& in : inputs) {
            // Adds a row with the two keys filled in and hands it back, so that the caller appends
            // the two remaining columns. Four inputs with four situations give 16 cases.
            const auto row = [&](const char* what) -> QTestData& {
                return QTest::newRow(qPrintable(in[0] + QLatin1String(", ") + QLatin1String(what)))
                    << in[0] << in[1];
            };
            row("settings, untouched") << "none" << false;
            row("profile, untouched") << "none" << true;
            row("settings, the user picks a port") << "port" << false;
            row("settings, the user switches the input") << "input" << false;
        }
    }

    // Plays three sessions on one store: the port is present, then absent, then present again.
    // What the third shows depends on whether the user touched the input in the second.
    void keySetUpSurvivesASessionWithoutItsPort()
    {
        QFETCH(QString, portKey);
        QFETCH(QString, enableKey);
        QFETCH(QString, user);
        QFETCH(bool, profile);
        // Settings and profile go through the same steps, so the two pairs of calls are chosen
        // here once.
        const auto write = [&](Options& panel, QSettings& s) {
            profile ? panel.writeProfile(&s) : panel.writeSettings(&s);
        };
        const auto read
            = [&](Options& panel, QSettings& s) { profile ? panel.readProfile(&s) : panel.readSettings(&s); };
        // The controls are looked up from the table for the panel at hand, because each session
        // has a panel of its own.
        const auto portBox
            = [&](Options& panel) { return qobject_cast<QComboBox*>(controlOf(panel, *rowOf(portKey))); };
        const auto enableBox
            = [&](Options& panel) { return qobject_cast<QCheckBox*>(controlOf(panel, *rowOf(enableKey))); };
        QSettings settings(iniPath(), QSettings::IniFormat);
        {
            PanelUnderTest first; // the adapter on ttyACM3
            addPorts(*first);
            portBox(*first)->addItem(QStringLiteral("ttyACM3"));
            // Two ports are listed already, so the added one has index 2.
            portBox(*first)->setCurrentIndex(2);
            enableBox(*first)->setChecked(true);
            write(*first, settings);
        }
        {
            PanelUnderTest second; // without it
            addPorts(*second);
            zvtest::MessageCapture messages;
            // Must come before the write below: the panel learns the absent port and the stored
            // state of its input from this read, and its own controls show neither.
            read(*second, settings);
            // What the panel shows is off, while the stored on has to survive the write.
            QVERIFY(!enableBox(*second)->isChecked());
            QCOMPARE(messages.warnings().size(), 1);
            if (user == QLatin1String("port")) {
                portBox(*second)->setFocus();
                // A key press makes QComboBox report the change as the user's, which
                // setCurrentIndex() would not. It moves from "ttyS0" to "ttyUSB0".
                QTest::keyClick(portBox(*second), Qt::Key_Down);
                QCOMPARE(portBox(*second)->currentText(), QStringLiteral("ttyUSB0"));
            } else if (user == QLatin1String("input")) {
                // Two clicks end where they began, at off. It is the act of switching that counts,
                // so the remembered state must be given up although the box looks the same.
                enableBox(*second)->click();
                enableBox(*second)->click();
            }
            write(*second, settings);
        }
        PanelUnderTest third; // with it again
        addPorts(*third);
        portBox(*third)->addItem(QStringLiteral("ttyACM3"));
        zvtest::MessageCapture messages;
        read(*third, settings);
        // The stored port is listed in all situations by now: it is "ttyACM3" again, or a port the
        // second panel showed.
        QCOMPARE(messages.warnings(), QStringList());
        if (user == QLatin1String("none")) {
            QCOMPARE(portBox(*third)->currentText(), QStringLiteral("ttyACM3"));
            QVERIFY(enableBox(*third)->isChecked());
        } else {
            // Once the user has stepped in, the second panel's own display was stored: the picked
            // "ttyUSB0", or "ttyS0", which the box showed while the input was switched. The input
            // was off by then and stays off.
            QCOMPARE(portBox(*third)->currentText(),
                user == QLatin1String("port") ? QStringLiteral("ttyUSB0") : QStringLiteral("ttyS0"));
            QVERIFY(!enableBox(*third)->isChecked());
        }
    }

    // ---- the order of the read, as the watching components see it -------------------------------

    void readOrder()
    {
        // Each slot notes the state of other controls at the moment its signal arrives. That shows
        // which values were already in place, which a comparison after the read could not.
        PanelUnderTest panel;
        addPorts(*panel);
        QSettings settings(iniPath(), QSettings::IniFormat);
        writeValidStore(settings, *panel, m_rows, false);
        // Sets a port and a rate of known value, so that the expected text for the rate can be
        // written out in full.
        settings.setValue(QStringLiteral("Zavrin2/port"), 50010);
        settings.setValue(QStringLiteral("Zavrin2/sample_rate"), 2);

        QStringList seen;
        connect(panel->ui.chbExtCtrlRx40_3, &QCheckBox::toggled, this, [&](bool on) {
            seen << QStringLiteral("rx40_3 %1 grid %2").arg(on).arg(panel->ui.gbExtCtrlTx->isEnabled());
        });
        connect(panel->ui.chbExtCtrlTx17_5, &QCheckBox::toggled, this, [&](bool on) {
            seen << QStringLiteral("tx17_5 %1 grid %2").arg(on).arg(panel->ui.gbExtCtrlRx->isEnabled());
        });
        connect(panel->ui.chbEnableAddKey, &QCheckBox::toggled, this, [&](bool on) {
            seen << QStringLiteral("add %1 %2").arg(on).arg(panel->ui.cbPortNameAdd->currentText());
        });
        // The keyer may open the port as soon as this box goes on, so the port and both line
        // choices have to be in place before it.
        connect(panel->ui.chbEnableSecondKey_2, &QCheckBox::toggled, this, [&](bool on) {
            seen << QStringLiteral("second2 %1 %2 %3 %4")
                        .arg(on)
                        .arg(panel->ui.cbPortNameSecond_2->currentText())
                        .arg(panel->ui.cbPttLine_2->currentIndex())
                        .arg(panel->ui.cbKeyLine_2->currentIndex());
        });
        DeviceMenuZavrin2* menu = panel.deviceMenu();
        // qOverload picks the int form, as Qt 5 also has a text form of this signal. The signal
        // comes only when the index really changes. The address must already be complete by then,
        // with the port 50010.
        connect(panel->ui.cbSampleRate, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [&](int i) { seen << QStringLiteral("rate %1 %2").arg(i).arg(menu->address().toString()); });
        panel->readSettings(&settings);
        // The texts are searched one by one, so the order among these signals and any further ones
        // are left open. What counts is the state each of them found.
        QVERIFY2(seen.contains(QStringLiteral("rx40_3 1 grid 1")), qPrintable(seen.join(", ")));
        QVERIFY2(seen.contains(QStringLiteral("tx17_5 1 grid 1")), qPrintable(seen.join(", ")));
        QVERIFY2(seen.contains(QStringLiteral("add 1 ttyUSB0")), qPrintable(seen.join(", ")));
        QVERIFY2(seen.contains(QStringLiteral("second2 1 ttyUSB0 2 2")), qPrintable(seen.join(", ")));
        QVERIFY2(seen.contains(QStringLiteral("rate 2 198.018.000.009:50010")), qPrintable(seen.join(", ")));
    }

    // Both calls must return without touching a control, and each reports the null pointer with
    // one warning.
    void nullSettingsIsRefused()
    {
        PanelUnderTest panel;
        const QMap<QString, QVariant> before = valueSnapshot(panel->ui);
        zvtest::MessageCapture messages;
        panel->readSettings(nullptr);
        panel->writeSettings(nullptr);
        QCOMPARE(valueSnapshot(panel->ui), before);
        QCOMPARE(messages.warnings().size(), 2);
    }

private:
    // Built from m_file, so calls within one case give the same file; roundTrip relies on that
    // when it opens its store a second time.
    QString iniPath() const { return m_dir.filePath(QStringLiteral("settings%1.ini").arg(m_file)); }
    QString typedPath() const { return m_dir.filePath(QStringLiteral("settings%1.typed").arg(m_file)); }

    // Returns null for a key the table lacks. The pointer leads into m_rows, which stays unchanged
    // after initTestCase, so it may be kept for the length of a test.
    const KeyRow* rowOf(const QString& key) const
    {
        for (const KeyRow& row : m_rows) {
            if (row.key == key)
                return &row;
        }
        return nullptr;
    }

    QVector<KeyRow> m_rows;
    // QTemporaryDir deletes the folder with the stores in it when the test object goes.
    QTemporaryDir m_dir;
    int m_file = 0;
};

// Provides the application object the widgets need. The moc output follows because the Q_OBJECT
// class is declared in this source file.
QTEST_MAIN(TestOptionsSettings)
#include "test_options_settings.moc"
