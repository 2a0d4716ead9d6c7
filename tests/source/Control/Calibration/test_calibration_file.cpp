// The admin calibration file (".cff"): what an export writes, what an import takes and what
// it replaces with which fallback and word in the log, and the files it refuses.
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "CalibrationReference.h"
#include "Control/Calibration/CalibrationFile.h"
#include "support/MessageCapture.h"
#include "support/SettingsWarnings.h"

using namespace caltest;
using calibration::FileOutcome;

namespace
{

// The file's keys in the order an export writes them, with their controls and fallbacks.
struct FileKey {
    // Name inside the group "root"; it is also the text a warning must quote when the value is
    // replaced.
    const char* key;
    const char* control;
    // Taken when the key is missing or its value is refused. It need not be what a fresh form
    // shows: 12 m starts at 0.45 but falls back to 0.4.
    double fallback;
};

// The tests both build files from this table and check results against it, so a key added to the
// export or import needs a row here. The export test sorts the key names before comparing them, so
// a wrong order in this table would go unnoticed.
const FileKey kFileKeys[] = {
    { "Power160M", "dsbManuf160", 0.4 },
    { "Power80M", "dsbManuf80", 0.4 },
    { "Power60M", "dsbManuf60", 0.4 },
    { "Power40M", "dsbManuf40", 0.4 },
    { "Power30M", "dsbManuf30", 0.4 },
    { "Power20M", "dsbManuf20", 0.4 },
    { "Power17M", "dsbManuf17", 0.4 },
    { "Power15M", "dsbManuf15", 0.4 },
    { "Power12M", "dsbManuf12", 0.4 },
    { "Power10M", "dsbManuf10", 0.4 },
    { "Power6M", "dsbManuf6", 0.4 },
    { "Power2M", "dsbManuf2", 0.65 },
    { "PowerMeter160M", "dsbPowerMeter160", 1.0 },
    { "PowerMeter80M", "dsbPowerMeter80", 1.0 },
    { "PowerMeter60M", "dsbPowerMeter60", 1.0 },
    { "PowerMeter40M", "dsbPowerMeter40", 1.0 },
    { "PowerMeter30M", "dsbPowerMeter30", 1.0 },
    { "PowerMeter20M", "dsbPowerMeter20", 1.0 },
    { "PowerMeter17M", "dsbPowerMeter17", 1.0 },
    { "PowerMeter15M", "dsbPowerMeter15", 1.0 },
    { "PowerMeter12M", "dsbPowerMeter12", 1.0 },
    { "PowerMeter10M", "dsbPowerMeter10", 1.0 },
    { "PowerMeter6M", "dsbPowerMeter6", 1.0 },
    { "PowerMeter2M", "dsbPowerMeter2", 1.0 },
    { "OF0", "dsbOF0", 2.5 },
    { "OF1", "dsbOF1", 2.5 },
    { "OF2", "dsbOF2", 2.5 },
    { "OF3", "dsbOF3", 2.5 },
    { "HfPreampM20", "dsbHfPreampM20", 30 },
    { "HfPreampM10", "dsbHfPreampM10", 20 },
    { "HfPreampM0", "dsbHfPreampM0", 10 },
    { "HfPreampP10", "dsbHfPreampP10", 0 },
    { "VhfPreampM20", "dsbVhfPreampM20", 40 },
    { "VhfPreampM10", "dsbVhfPreampM10", 30 },
    { "VhfPreampM0", "dsbVhfPreampM0", 20 },
    { "VhfPreampP10", "dsbVhfPreampP10", 10 },
    { "LnaPreampM20", "dsbVhfPreampLNAM20", -20 },
    { "LnaPreampM10", "dsbVhfPreampLNAM10", -20 },
    { "LnaPreampM0", "dsbVhfPreampLNAM0", -20 },
    { "LnaPreampP10", "dsbVhfPreampLNAP10", -20 },
    { "Swr160M", "dsbSwrMeter160M", 0 },
    { "Swr40M", "dsbSwrMeter40M", 0 },
    { "Swr20M", "dsbSwrMeter20M", 0 },
    { "Swr17M", "dsbSwrMeter17M", 0 },
    { "Swr12M", "dsbSwrMeter12M", 0 },
    { "Swr6M", "dsbSwrMeter6M", 0 },
    { "Swr2M", "dsbSwrMeter2M", 0 },
    { "Frequency", "dsbAdminFreqCorrect", 0 },
};

QStringList fileKeyNames()
{
    QStringList keys;
    for (const FileKey& k : kFileKeys)
        keys << QLatin1String(k.key);
    return keys;
}

// A file of the distinct values, written line by line; replaced gives a key another text,
// and a null text leaves the key out.
QByteArray distinctFile(const QString& replacedKey = {}, const QString& text = QString())
{
    // Distinct values make two swapped keys visible, which equal values would hide.
    Form f;
    showDistinctAdmin(f);
    // This header is exactly seven bytes long; malformed_data() cuts it off with mid(7), so the
    // two must change together.
    QByteArray out = "[root]\n";
    for (const FileKey& k : kFileKeys) {
        // The default empty replacedKey equals none of the table's keys, so a call without
        // arguments writes all of them.
        if (replacedKey == QLatin1String(k.key)) {
            // Null and empty differ here: QString() drops the line, while "" writes a key with
            // nothing after the equals sign, as in "Swr40M=".
            if (!text.isNull())
                out += QByteArray(k.key) + '=' + text.toUtf8() + '\n';
            continue;
        }
        // Twelve significant digits instead of the default six, because fallbacks() compares the
        // imported values with ==, and a longer value would be rounded on its way into the file.
        out += QByteArray(k.key) + '=' + QByteArray::number(f.value(k.control), 'g', 12) + '\n';
    }
    return out;
}

// Reads the controls in table order, so that two snapshots taken around an import can be compared
// as whole vectors.
QVector<double> fileControls(const Form& f)
{
    QVector<double> v;
    for (const FileKey& k : kFileKeys)
        v << f.value(k.control);
    return v;
}

} // namespace

// Calls exportAdmin() and importAdmin() directly on forms, without device control or a dialog. The
// tests tell three outcomes apart: Done, also when single values fell back; Failed, with a message
// for the user; and Ignored, when there was nothing to read or write.
class TestCalibrationFile : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // Needs the folder made by init(), so it must not be called from a _data function, which Qt
    // Test runs before init(). That is why unwritable_data() lists relative names.
    QString path(const QString& name) const { return m_dir->filePath(name); }

private slots:
    // Qt Test runs this before each test and each data row. Replacing the pointer deletes the
    // previous folder with its files, so no row sees what another one wrote; nothingChosen()
    // depends on that when it lists the folder.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void proposedName_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("expected");
        QTest::newRow("serial 1234") << true << "/home/ham/cal/Zavrin2_1234.cff";
        QTest::newRow("no answer") << false << "/home/ham/cal/Zavrin2_.cff";
    }

    void proposedName()
    {
        QFETCH(bool, answered);
        QFETCH(QString, expected);
        // Without a serial number the name keeps its underscore and has nothing after it:
        // "Zavrin2_.cff".
        const std::optional<quint32> serial = answered ? std::optional<quint32>(1234) : std::nullopt;
        QCOMPARE(calibration::proposedFileName("/home/ham/cal", serial), expected);
    }

    // chooseFile() in FileDialogAnswer.h compares the dialog's filter with the same literal and
    // closes the dialog on a mismatch, so a new filter text has to be changed there too.
    void dialogFilter() { QCOMPARE(calibration::kFileFilter, QStringLiteral("Calibrations (*.cff)")); }

    // Exactly the 48 keys in the group "root", each as the settings store writes the double
    // the control shows; whatever the file held before is gone.
    void exportWritesTheShownValues()
    {
        const QString file = path("cal/Zavrin2_4711.cff");
        // The old content has a foreign group, an unknown key and a known key with another value.
        // An export that merged into the file would leave the first two behind.
        QVERIFY(zvtest::writeBytes(file, "[old]\nkept=1\n[root]\nStale=3\nPower80M=0.9\n"));
        Form f;
        showDistinctAdmin(f);
        zvtest::MessageCapture messages;
        const FileOutcome out = calibration::exportAdmin(f.ui, file);
        QCOMPARE(out.status, FileOutcome::Done);
        QCOMPARE(out.folder, QDir(m_dir->path()).absoluteFilePath("cal"));
        QVERIFY(messages.warnings().isEmpty());

        QSettings s(file, QSettings::IniFormat);
        QCOMPARE(s.childGroups(), QStringList { "root" });
        // Checked before beginGroup(), because childGroups() and childKeys() answer for the
        // current group; here they show that no key stands outside "root".
        QCOMPARE(s.childKeys(), QStringList());
        s.beginGroup("root");
        QStringList expectedKeys = fileKeyNames();
        QStringList keys = s.childKeys();
        expectedKeys.sort();
        keys.sort();
        QCOMPARE(keys, expectedKeys);
        // The expected text goes through QVariant as well, so both sides use the same conversion
        // from double to string.
        for (const FileKey& k : kFileKeys)
            QCOMPARE(s.value(k.key).toString(), QVariant(f.value(k.control)).toString());
    }

    void exportOfTheDefaultsReadsAsText()
    {
        // The form is left as constructed, so the file shows the starting values, among them 0.45
        // for 12 m, which differs from that key's fallback.
        Form f;
        const QString file = path("defaults.cff");
        QCOMPARE(calibration::exportAdmin(f.ui, file).status, FileOutcome::Done);
        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray text = in.readAll();
        // The line breaks around each entry pin the whole line: without the last one, "Swr2M=0"
        // would also match "Swr2M=0.5". The header has none in front because it may open the file.
        // Whole numbers are expected without decimals, as in "-20".
        for (const char* line : { "[root]\n", "\nPower12M=0.45\n", "\nPower2M=0.65\n", "\nOF0=2.5\n",
                 "\nLnaPreampM20=-20\n", "\nHfPreampM20=30\n", "\nSwr2M=0\n", "\nFrequency=0\n" })
            QVERIFY2(text.contains(line), line);
    }

    void exportReplacesAMalformedFile()
    {
        const QString file = path("damaged.cff");
        // An import refuses this header, as malformed() shows, so the export must not depend on
        // reading the old file first.
        QVERIFY(zvtest::writeBytes(file, "[root\nPower80M=0.5\n"));
        Form f;
        showDistinctAdmin(f);
        QCOMPARE(calibration::exportAdmin(f.ui, file).status, FileOutcome::Done);
        // A fresh form shows its starting values, so the comparison below proves that the distinct
        // ones came out of the file.
        Form g;
        QCOMPARE(calibration::importAdmin(g.ui, file).status, FileOutcome::Done);
        QCOMPARE(adminShown(g), adminShown(f));
    }

    // Export then import restores every control exactly, and the controls announce it.
    void roundTrip()
    {
        Form source;
        showDistinctAdmin(source);
        const QString file = path("round.cff");
        QCOMPARE(calibration::exportAdmin(source.ui, file).status, FileOutcome::Done);
        writeSeed("complete.cff", [&] {
            QFile in(file);
            return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        }());
        Form target;
        // The spies are attached after construction and before the import, so they count only what
        // the import causes. qOverload picks the double version where valueChanged is overloaded.
        QSignalSpy swr(target.spin("dsbSwrMeter2M"), qOverload<double>(&QDoubleSpinBox::valueChanged));
        QSignalSpy preamp(target.spin("dsbHfPreampM20"), qOverload<double>(&QDoubleSpinBox::valueChanged));
        zvtest::MessageCapture messages;
        const FileOutcome out = calibration::importAdmin(target.ui, file);
        QCOMPARE(out.status, FileOutcome::Done);
        QVERIFY2(messages.warnings().isEmpty(), qPrintable(messages.warnings().join('\n')));
        QCOMPARE(adminShown(target), adminShown(source));
        // A spin box emits only when its value changes. A count of 1 therefore means that the
        // control went straight to the file's value, without passing through a fallback on the
        // way.
        QCOMPARE(swr.count(), 1);
        QCOMPARE(preamp.count(), 1);
    }

    void fallbacks_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text"); // null: the key is missing
        QTest::addColumn<double>("expected");
        QTest::addColumn<bool>("warned");
        // A value out of range is replaced, not clamped: 1.5 becomes the fallback 0.4 and not the
        // limit 0.9.
        QTest::newRow("Power80M 1.5 above 0.9") << "Power80M" << "1.5" << 0.4 << true;
        // 2 m has a wider range than 80 m: 0.95 is kept here, though it lies above the 0.9 that
        // limits 80 m.
        QTest::newRow("Power2M 0.95 kept") << "Power2M" << "0.95" << 0.95 << false;
        QTest::newRow("Power2M 1.01 above 1.0") << "Power2M" << "1.01" << 0.65 << true;
        QTest::newRow("Power12M abc: 0.4, not 0.45") << "Power12M" << "abc" << 0.4 << true;
        QTest::newRow("Power12M missing") << "Power12M" << QString() << 0.4 << false;
        QTest::newRow("Power160M -0.01") << "Power160M" << "-0.01" << 0.4 << true;
        QTest::newRow("Frequency 1.5") << "Frequency" << "1.5" << 0.0 << true;
        QTest::newRow("Frequency -0.25 kept") << "Frequency" << "-0.25" << -0.25 << false;
        // The lower limit itself is still accepted.
        QTest::newRow("Frequency -1.0 kept") << "Frequency" << "-1" << -1.0 << false;
        QTest::newRow("Frequency nan") << "Frequency" << "nan" << 0.0 << true;
        QTest::newRow("Frequency missing") << "Frequency" << QString() << 0.0 << false;
        QTest::newRow("Swr2M inf") << "Swr2M" << "inf" << 0.0 << true;
        QTest::newRow("Swr40M empty") << "Swr40M" << "" << 0.0 << true;
        QTest::newRow("Swr6M -5 kept") << "Swr6M" << "-5" << -5.0 << false;
        QTest::newRow("HfPreampM20 abc") << "HfPreampM20" << "abc" << 30.0 << true;
        // QSettings turns an unquoted comma into a string list. The value must be refused, yet the
        // warning still has to quote it as "1,2".
        QTest::newRow("HfPreampM10 a list") << "HfPreampM10" << "1,2" << 20.0 << true;
        QTest::newRow("HfPreampP10 missing") << "HfPreampP10" << QString() << 0.0 << false;
        QTest::newRow("VhfPreampP10 -60.5") << "VhfPreampP10" << "-60.5" << 10.0 << true;
        QTest::newRow("LnaPreampM0 -inf") << "LnaPreampM0" << "-inf" << -20.0 << true;
        // Fallback and lower limit are both 2.5 here, so only the warning shows that the value was
        // replaced.
        QTest::newRow("OF3 2.45 below 2.5") << "OF3" << "2.45" << 2.5 << true;
        QTest::newRow("OF1 7.5 kept") << "OF1" << "7.5" << 7.5 << false;
        QTest::newRow("PowerMeter2M 9.5 kept") << "PowerMeter2M" << "9.5" << 9.5 << false;
        QTest::newRow("PowerMeter6M 2.5 above 2.0") << "PowerMeter6M" << "2.5" << 1.0 << true;
        QTest::newRow("PowerMeter160M 0.09 below 0.1") << "PowerMeter160M" << "0.09" << 1.0 << true;
        // The doubled backslashes leave single ones in the file, for QSettings to resolve. The
        // value then arrives as a double instead of text and must be kept: the expected 2.0 is not
        // the fallback 1.0.
        QTest::newRow("PowerMeter20M a typed double") << "PowerMeter20M" << "@Variant(\\0\\0\\0\\x6@\\0\\0\\0\\0\\0\\0\\0)"
                                                       << 2.0 << false;
    }

    // Each replaced value takes its key's fallback and one warning naming the file, the key,
    // the stored text and the value used; a missing key falls back without a word. The other
    // keys come in as the file holds them.
    void fallbacks()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(double, expected);
        QFETCH(bool, warned);
        const QString file = path("fallback.cff");
        QVERIFY(zvtest::writeBytes(file, distinctFile(key, text)));
        // A null and an empty string have the same hash, so a missing key gets its own word in the
        // name. The hash keeps rows of one key apart, such as the Frequency ones.
        writeSeed(QStringLiteral("fallback_%1_%2.cff").arg(key, text.isNull() ? "missing" : QString::number(qHash(text))),
            distinctFile(key, text));
        // Holds the expected values of the untouched keys, while the import goes into a second
        // form that still shows its starting values.
        Form source;
        showDistinctAdmin(source);
        Form f;
        zvtest::MessageCapture messages;
        QCOMPARE(calibration::importAdmin(f.ui, file).status, FileOutcome::Done);
        for (const FileKey& k : kFileKeys) {
            if (key == QLatin1String(k.key))
                QCOMPARE(f.value(k.control), expected);
            else
                QVERIFY2(f.value(k.control) == source.value(k.control), k.key);
        }
        const QStringList warnings = messages.warnings();
        if (!warned) {
            QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
            return;
        }
        // Exactly one warning also proves that none of the other keys was replaced.
        QCOMPARE(warnings.size(), 1);
        const QString& w = warnings.first();
        for (const QString& part : { file, QStringLiteral("\"%1\"").arg(key), QStringLiteral("\"%1\"").arg(text),
                 QString::number(expected) })
            QVERIFY2(w.contains(part), qPrintable(QStringLiteral("\"%1\" not in: %2").arg(part, w)));
    }

    void withoutTheGroup_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The names and values would be valid inside "root", so picking them up from the wrong
        // group would show as 0.5.
        QTest::newRow("another group") << QByteArray("[other]\nPower80M=0.5\nFrequency=0.5\n");
        QTest::newRow("keys outside any group") << QByteArray("Power80M=0.5\n");
        QTest::newRow("empty file") << QByteArray();
    }

    // Every control takes its fallback (12 m 0.4), with one warning for the file.
    void withoutTheGroup()
    {
        QFETCH(QByteArray, content);
        const QString file = path("nogroup.cff");
        QVERIFY(zvtest::writeBytes(file, content));
        Form f;
        // Starting from distinct values reveals a control that the import skipped instead of
        // setting to its fallback.
        showDistinctAdmin(f);
        zvtest::MessageCapture messages;
        QCOMPARE(calibration::importAdmin(f.ui, file).status, FileOutcome::Done);
        for (const FileKey& k : kFileKeys)
            QVERIFY2(f.value(k.control) == k.fallback, k.key);
        // One warning covers the whole file, since the single missing keys are not reported.
        QCOMPARE(messages.warnings().size(), 1);
        QVERIFY(messages.warnings().first().contains(file));
        QVERIFY(messages.warnings().first().contains("[root]"));
        writeSeed(QStringLiteral("no_group_%1.cff").arg(QString::number(qHash(content))), content);
    }

    void malformed_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("a line without =") << distinctFile() + "this line has no equals sign\n";
        // mid(7) removes the intact "[root]" line, so the damaged header is the only difference
        // from a valid file.
        QTest::newRow("[root without ]") << QByteArray("[root\n") + distinctFile().mid(7);
        QTest::newRow("binary") << QByteArray("\x01\x02\xfe\xff\x80\n\x7f", 7);
    }

    // A malformed file changes no control; the log names the file and the user is told.
    void malformed()
    {
        QFETCH(QByteArray, content);
        const QString file = path("malformed.cff");
        QVERIFY(zvtest::writeBytes(file, content));
        writeSeed(QStringLiteral("malformed_%1.cff").arg(QString::number(qHash(content))), content);
        Form f;
        showDistinctAdmin(f);
        // The first row's file holds the very values the form shows, so a partial import would
        // look like no change. With 0.77 in one control, reading that key from the file becomes
        // visible; the snapshot must therefore be taken after this line.
        f.set("dsbManuf80", 0.77);
        const QVector<double> before = fileControls(f);
        zvtest::MessageCapture messages;
        const FileOutcome out = calibration::importAdmin(f.ui, file);
        QCOMPARE(out.status, FileOutcome::Failed);
        QCOMPARE(out.message, QStringLiteral("Can't read calibration file!"));
        QCOMPARE(fileControls(f), before);
        QCOMPARE(messages.warnings().size(), 1);
        QVERIFY(messages.warnings().first().contains(file));
    }

    void unwritable_data()
    {
        QTest::addColumn<QString>("relative");
        // "plain" is created as a regular file, so no folder of that name can be made to hold the
        // target.
        QTest::newRow("below a regular file") << "plain/Zavrin2_1.cff";
        QTest::newRow("a folder") << "folder";
    }

    // A file that cannot be written is reported, and no folder is given to remember.
    void unwritable()
    {
        QFETCH(QString, relative);
        // Both obstacles are created for each row, though a row uses just one of them.
        QVERIFY(zvtest::writeBytes(path("plain"), "x"));
        QVERIFY(QDir(m_dir->path()).mkpath("folder"));
        const QString file = path(relative);
        Form f;
        zvtest::MessageCapture messages;
        const FileOutcome out = calibration::exportAdmin(f.ui, file);
        QCOMPARE(out.status, FileOutcome::Failed);
        QCOMPARE(out.message, QStringLiteral("Can't write calibration file!"));
        QVERIFY(out.folder.isEmpty());
        QCOMPARE(messages.warnings().size(), 1);
        QVERIFY(messages.warnings().first().contains(file));
    }

    void nothingChosen()
    {
        QVERIFY(zvtest::writeBytes(path("a.cff"), distinctFile()));
        QVERIFY(QDir(m_dir->path()).mkpath("folder.cff"));
        Form f;
        const QVector<double> before = fileControls(f);
        zvtest::MessageCapture messages;
        // No file name, a folder and a file that does not exist all count as nothing chosen:
        // Ignored, without the message or warning that Failed brings.
        for (const QString& p : { QString(), path("folder.cff"), path("missing.cff") })
            QCOMPARE(calibration::importAdmin(f.ui, p).status, FileOutcome::Ignored);
        QCOMPARE(calibration::exportAdmin(f.ui, QString()).status, FileOutcome::Ignored);
        QCOMPARE(fileControls(f), before);
        QVERIFY(messages.warnings().isEmpty());
        // The listing is sorted by name and must hold only what this test created: asking for
        // "missing.cff" must not create it, and an export without a name must leave no file here.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
            QStringList({ "a.cff", "folder.cff" }));
    }
};

// The forms contain widgets, so the generated main() has to create a QApplication. No dialog is
// opened here, so the attribute that the control test sets in its own main() is not needed.
QTEST_MAIN(TestCalibrationFile)
#include "test_calibration_file.moc"
