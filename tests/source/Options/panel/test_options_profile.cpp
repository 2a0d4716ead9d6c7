// The panel's profile: the keys of data/settings_keys.tsv that carry a profile rule, written and
// read in the same group; a read falls back to what the panel shows.
#include <QTemporaryDir>
#include <QtTest>

#include "panel_support.h"
#include "support/MessageCapture.h"

using namespace optionspanel;

namespace
{
// The signature that readProfile's warnings are expected to carry. unusableValues compares it with
// the blanks removed on both sides, so the spacing around the asterisk does not matter.
const QString kReadProfile = QStringLiteral("void Options::readProfile(QSettings *)");

// Decides which rows a read must bring to their controls. A row marked "not read" is still
// written, so writtenKeys counts 249 keys of which 248 pass here; roundTrip shows the difference
// at the VOX box.
bool readByProfile(const KeyRow& row)
{
    return row.inProfile() && row.profile != QLatin1String("not read");
}
} // namespace

// The tests share the key table and the temporary folder, while panels are local to a test, so no
// control state passes from one test to the next.
class TestOptionsProfile : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this once before the tests and skips them if a check here fails, so they may
    // take m_rows as filled and the folder as usable.
    void initTestCase()
    {
        QString error;
        m_rows = loadKeys(&error);
        QVERIFY2(!m_rows.isEmpty(), qPrintable(error));
        QVERIFY(m_dir.isValid());
    }

    // Runs before each test function and again before each data row, so a case gets file names of
    // its own and finds no keys left by an earlier one.
    void init() { ++m_file; }

    void writtenKeys()
    {
        PanelUnderTest panel;
        addPorts(*panel);
        showValidValues(*panel, m_rows);
        QVERIFY(panel->ui.chbVoxEnable->isChecked());
        QSettings settings(typedPath(), typedFormat());
        settings.beginGroup(QStringLiteral("Host"));
        // writeProfile opens its own group inside the caller's "Host" and must close it again; a
        // group left open would show up in the next check as "Host/Zavrin2".
        panel->writeProfile(&settings);
        QCOMPARE(settings.group(), QStringLiteral("Host"));
        settings.endGroup();
        settings.beginGroup(QStringLiteral("Host/Zavrin2"));
        QStringList keys = settings.allKeys();
        QStringList expected;
        QMap<QString, int> kinds;
        int read = 0;
        for (const KeyRow& row : qAsConst(m_rows)) {
            if (!row.inProfile())
                continue;
            expected << row.key;
            read += readByProfile(row) ? 1 : 0;
            const QVariant v = settings.value(row.key);
            // value() gives 0 for a kind that is not listed, which is the type number of an
            // invalid variant, so a profile row of kind "text" holding a string would fail here.
            static const QHash<QString, int> typeOfKind { { "bool", QMetaType::Bool },
                { "int", QMetaType::Int }, { "real", QMetaType::Double },
                { "bytes", QMetaType::QByteArray } };
            QVERIFY2(v.userType() == typeOfKind.value(row.kind), qPrintable(row.key));
            // What the control shows, the written-only VOX box's state included.
            const QVariant value = row.rule == QLatin1String("P") ? QString::fromLatin1(v.toByteArray()) : v;
            // Rows of rule P are compared as text, because the store has the port name as Latin-1
            // bytes while the box shows a string.
            QVERIFY2(value == shownValue(*panel, row), qPrintable(row.key + ": " + value.toString()));
            kinds[row.kind] += 1;
        }
        // The order of allKeys() is not the table's order. Once both lists are sorted, one
        // comparison finds a missing key, an extra key and a key listed twice in the table.
        std::sort(keys.begin(), keys.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(keys, expected);
        QCOMPARE(keys.size(), 249);
        QCOMPARE(read, 248);
        // The four kinds add up to the whole profile: 189 + 37 + 19 + 4 = 249.
        QCOMPARE(kinds.value("bool"), 189);
        QCOMPARE(kinds.value("int"), 37);
        QCOMPARE(kinds.value("real"), 19);
        QCOMPARE(kinds.value("bytes"), 4);
    }

    // Settings keys outside the profile stay as the panel shows them, even when present.
    void onlyProfileKeysAreRead()
    {
        PanelUnderTest source;
        addPorts(*source);
        PanelUnderTest target;
        addPorts(*target);
        // Taken before the read, by control name; the rows that must not be read are held against
        // it below.
        const QMap<QString, QVariant> start = valueSnapshot(target->ui);
        QSettings settings(iniPath(), QSettings::IniFormat);
        writeValidStore(settings, *source, m_rows, false);
        // Both boxes start unchecked, so a read that wrongly applied these two keys would change
        // what they show.
        settings.setValue(QStringLiteral("Zavrin2/VoxEnable"), true);
        settings.setValue(QStringLiteral("Zavrin2/Predistorter"), true);
        zvtest::MessageCapture messages;
        target->readProfile(&settings);
        int applied = 0;
        for (const KeyRow& row : qAsConst(m_rows)) {
            const QVariant shown = shownValue(*target, row);
            if (readByProfile(row)) {
                QVERIFY2(shown == validValue(*target, row), qPrintable(row.key));
                ++applied;
            } else {
                QVERIFY2(valueSnapshot(target->ui).value(row.control) == start.value(row.control),
                    qPrintable(row.key));
            }
        }
        // Without this count the loop would also pass if readByProfile turned down too many rows.
        QCOMPARE(applied, 248);
        QCOMPARE(messages.warnings(), QStringList());
    }

    // Compares two panels with each other, so a key that is written in one form and read in
    // another shows up even where both halves look right alone.
    void roundTrip()
    {
        PanelUnderTest source;
        addPorts(*source);
        showValidValues(*source, m_rows);
        QSettings settings(iniPath(), QSettings::IniFormat);
        source->writeProfile(&settings);
        PanelUnderTest target;
        addPorts(*target);
        zvtest::MessageCapture messages;
        target->readProfile(&settings);
        int restored = 0;
        for (const KeyRow& row : qAsConst(m_rows)) {
            if (!readByProfile(row))
                continue;
            QVERIFY2(shownValue(*target, row) == shownValue(*source, row), qPrintable(row.key));
            ++restored;
        }
        QCOMPARE(restored, 248);
        // The VOX box was written as on, yet the second panel keeps its unchecked start: the key
        // goes out but does not come back.
        QVERIFY(source->ui.chbVoxEnable->isChecked());
        QVERIFY(!target->ui.chbVoxEnable->isChecked());
        QCOMPARE(messages.warnings(), QStringList());
    }

    // A missing key normally leaves its control alone. Two controls are the exception: the
    // external control box goes off and the NFM band edge goes to 8500, both without a warning.
    void emptyGroupChangesTwo()
    {
        PanelUnderTest panel;
        addPorts(*panel);
        showValidValues(*panel, m_rows);
        // Both controls must first differ from what the empty group gives them, or they would be
        // missing from the list of changed names.
        QVERIFY(panel->ui.chbExtCtrlEnable->isChecked());
        QVERIFY(panel->ui.sbDspTxNfmFreqBand->value() != 8500);
        const QMap<QString, QVariant> before = valueSnapshot(panel->ui);
        QSettings settings(iniPath(), QSettings::IniFormat);
        zvtest::MessageCapture messages;
        panel->readProfile(&settings);
        const QMap<QString, QVariant> after = valueSnapshot(panel->ui);
        QCOMPARE(changedNames(before, after), (QStringList { "chbExtCtrlEnable", "sbDspTxNfmFreqBand" }));
        QVERIFY(!panel->ui.chbExtCtrlEnable->isChecked());
        QCOMPARE(panel->ui.sbDspTxNfmFreqBand->value(), 8500);
        QCOMPARE(messages.warnings(), QStringList());
    }

    // Out of range or malformed leaves the control, one warning each; "tx_nfm_high" goes to 8500.
    void unusableValues_data()
    {
        QTest::addColumn<int>("rowIndex");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("typed");
        // The profile's rules check the same limits as the settings rules of the same keys.
        const QHash<QString, QString> settingsRule { { "int", "I" }, { "int 8500", "I" }, { "real", "R" },
            { "int via real", "IR" }, { "int truncated", "IT" }, { "index", "X" } };
        // Rows with another profile rule, such as the booleans and the port names, are passed
        // over: they have no range to violate, and portNames and pinned cover them.
        for (int i = 0; i < m_rows.size(); ++i) {
            const KeyRow& row = m_rows[i];
            if (!readByProfile(row) || !settingsRule.contains(row.profile))
                continue;
            // The unusable values come from a helper shared with the settings test, so they fit
            // the profile only while both rules of a key agree.
            QVERIFY2(settingsRule.value(row.profile) == row.rule, qPrintable(row.key));
            // The namespace is spelled out because the slot of the same name hides the helper
            // inside this class.
            for (const auto& v : optionspanel::unusableValues(row))
                QTest::newRow(qPrintable(row.key + QLatin1String(": ") + v.first)) << i << v.second << false;
            for (const auto& v : optionspanel::typedUnusableValues(row))
                QTest::newRow(qPrintable(row.key + QLatin1String(": ") + v.first)) << i << v.second << true;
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
        // The panel shows a value of its own that the store's valid value differs from.
        QSettings settings(typed ? typedPath() : iniPath(), typed ? typedFormat() : QSettings::IniFormat);
        writeValidStore(settings, *panel, m_rows, true);
        // Has to follow writeValidStore, which would otherwise put the valid value back over the
        // bad one.
        settings.setValue(QStringLiteral("Zavrin2/") + bad.key, stored);
        const QVariant before = shownValue(*panel, bad);
        zvtest::MessageCapture messages;
        panel->readProfile(&settings);
        // Most rules keep what the control showed before the read; "int 8500" goes to 8500
        // whatever was shown.
        const QVariant expected = bad.profile == QLatin1String("int 8500") ? QVariant(8500) : before;
        QCOMPARE(shownValue(*panel, bad), expected);
        const QStringList warnings = messages.warnings();
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(zvtest::withoutBlanks(warnings.first()).contains(zvtest::withoutBlanks(kReadProfile)),
            qPrintable(warnings.first()));
        // The quotes are part of the search, so a longer key or value that merely contains this
        // one does not count as a match.
        QVERIFY(warnings.first().contains(QLatin1Char('"') + bad.key + QLatin1Char('"')));
        QVERIFY(warnings.first().contains(QLatin1Char('"') + stored.toString() + QLatin1Char('"')));
        QVERIFY(warnings.first().contains(QString::number(expected.toDouble())));
        // One bad key must not end the read or disturb its neighbours: the other profile keys
        // still arrive with their stored values.
        for (const KeyRow& row : qAsConst(m_rows)) {
            if (row.key != bad.key && readByProfile(row))
                QVERIFY2(shownValue(*panel, row) == validValue(*panel, row), qPrintable(row.key));
        }
    }

    void pinned_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("shown"); // invalid: the control keeps its value
        // 300 is refused and 257 is taken, so these two rows hold the upper limit between them.
        QTest::newRow("nr taps 300") << "dsp_nr_taps" << QVariant(300) << QVariant();
        QTest::newRow("nr taps 257") << "dsp_nr_taps" << QVariant(257) << QVariant(257);
        QTest::newRow("nr taps text") << "dsp_nr_taps" << QVariant("many") << QVariant();
        QTest::newRow("nr taps 45.5") << "dsp_nr_taps" << QVariant("45.5") << QVariant();
        QTest::newRow("voice volume -60") << "tx_voice_vol" << QVariant(-60) << QVariant(-60);
        QTest::newRow("nfm high 20000") << "tx_nfm_high" << QVariant(20000) << QVariant(8500);
        QTest::newRow("nfm high text") << "tx_nfm_high" << QVariant("wide") << QVariant(8500);
        // The index range depends on the box: 2 is refused here, while the PTT line below takes
        // it.
        QTest::newRow("dash/dot 2") << "DashDotModeAdditional" << QVariant(2) << QVariant();
        QTest::newRow("dash/dot -1") << "DashDotModeAdditional" << QVariant(-1) << QVariant();
        QTest::newRow("PTT line 2") << "PttLineSecondary" << QVariant(2) << QVariant(2);
        // A fraction is cut off, not rounded: 750.9 gives 750. The next row, 5000.5, is refused
        // and does not end up as 5000.
        QTest::newRow("hang 750.9") << "agc_long_hangTime" << QVariant(750.9) << QVariant(750);
        QTest::newRow("hang 5000.5") << "agc_long_hangTime" << QVariant(5000.5) << QVariant();
        QTest::newRow("vox time-out 1000.7") << "VoxTimeoutToRx" << QVariant("1000.7") << QVariant(1000);
        // Qt's text-to-bool rule applies: an empty text, "0" and "false" give false and other text
        // gives true, so "no" switches the box on.
        QTest::newRow("boolean text") << "tx_synch_digl" << QVariant("no") << QVariant(true);
        QTest::newRow("boolean false") << "tx_synch_digl" << QVariant("false") << QVariant(false);
    }

    void pinned()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, shown);
        const KeyRow* row = rowOf(key);
        QVERIFY(row);
        PanelUnderTest panel;
        // Move the control off its form start, so that "unchanged" is not the form's value.
        QWidget* control = controlOf(*panel, *row);
        if (auto* spin = qobject_cast<QSpinBox*>(control))
            spin->setValue(spin->minimum() + 7);
        if (auto* combo = qobject_cast<QComboBox*>(control))
            combo->setCurrentIndex(1);
        // Read after the control was moved, since this is the value that a refused input must
        // leave in place.
        const QVariant before = shownValue(*panel, *row);
        QSettings settings(iniPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Zavrin2/") + key, stored);
        // A missing "tx_nfm_high" would move its own box to 8500, so it gets 9000 when another key
        // is tested. When it is the key under test, this repeats the value just stored.
        settings.setValue(
            QStringLiteral("Zavrin2/tx_nfm_high"), key == QLatin1String("tx_nfm_high") ? stored : 9000);
        panel->readProfile(&settings);
        QCOMPARE(shownValue(*panel, *row), shown.isValid() ? shown : before);
    }

    void portNames()
    {
        PanelUnderTest panel;
        addPorts(*panel);
        QSettings settings(iniPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Zavrin2/PortName_Additional"), QByteArray("ttyUSB0"));
        settings.setValue(QStringLiteral("Zavrin2/PortName_Secondary"), QByteArray("ttyusb0"));
        // The length of 9 is given because the zero byte would end the array after 7 bytes
        // otherwise. The name is cut there on reading, so it still matches "ttyUSB0" at index 1.
        settings.setValue(QStringLiteral("Zavrin2/PortName_Additional2"), QByteArray("ttyUSB0\0z", 9));
        // The input is stored as on, but its port "ttyusb0" differs in letter case from the listed
        // one, so it has to stay off. That takes one warning, for the port.
        settings.setValue(QStringLiteral("Zavrin2/EnableSecondaryKey"), true);
        zvtest::MessageCapture messages;
        panel->readProfile(&settings);
        QCOMPARE(panel->ui.cbPortNameAdd->currentIndex(), 1);
        QCOMPARE(panel->ui.cbPortNameSecond->currentIndex(), 0);
        QCOMPARE(panel->ui.cbPortNameAdd_2->currentIndex(), 1);
        QCOMPARE(panel->ui.cbPortNameSecond_2->currentIndex(), 0);
        QVERIFY(!panel->ui.chbEnableSecondKey->isChecked());
        QCOMPARE(messages.warnings().size(), 1);
        QVERIFY(messages.warnings().first().contains(QLatin1String("PortName_Secondary")));
        QVERIFY(messages.warnings().first().contains(QLatin1String("ttyusb0")));
        // A stored name that is not listed must not be added to the box.
        for (QComboBox* box : { panel->ui.cbPortNameAdd, panel->ui.cbPortNameSecond })
            QCOMPARE(box->count(), 2);
    }

    // The search is for a whole, case-sensitive match and gives the first hit, or -1 if there is
    // none or no box. An empty name is a name like others and finds the empty entry at 3.
    void getIndex()
    {
        QComboBox box;
        box.addItems(
            { QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB0"), QString() });
        // The second of the two equal entries is current, so the result 1 shows that the search
        // starts at the top; the last checks show that it leaves the box alone.
        box.setCurrentIndex(2);
        QCOMPARE(Options::getIndex(nullptr, QStringLiteral("ttyS0")), -1);
        QCOMPARE(Options::getIndex(&box, QStringLiteral("ttyUSB0")), 1);
        QCOMPARE(Options::getIndex(&box, QStringLiteral("TTYUSB0")), -1);
        QCOMPARE(Options::getIndex(&box, QStringLiteral("ttyUSB")), -1);
        QCOMPARE(Options::getIndex(&box, QString()), 3);
        QCOMPARE(Options::getIndex(&box, QStringLiteral("ttyS0")), 0);
        QCOMPARE(box.currentIndex(), 2);
        QCOMPARE(box.count(), 4);
    }

    // The slots note what else the panel shows at the moment a box is toggled. The grid must
    // already be enabled and the port already chosen, as a listener may act on them at once.
    void readOrder()
    {
        PanelUnderTest panel;
        addPorts(*panel);
        QSettings settings(iniPath(), QSettings::IniFormat);
        writeValidStore(settings, *panel, m_rows, true);
        QStringList seen;
        connect(panel->ui.chbExtCtrlRxGen_7, &QCheckBox::toggled, this, [&](bool on) {
            seen << QStringLiteral("gen7 %1 grid %2").arg(on).arg(panel->ui.gbExtCtrlTx->isEnabled());
        });
        connect(panel->ui.chbEnableAddKey, &QCheckBox::toggled, this, [&](bool on) {
            seen << QStringLiteral("add %1 %2").arg(on).arg(panel->ui.cbPortNameAdd->currentText());
        });
        panel->readProfile(&settings);
        // The whole list is compared, so a second toggle of either box or a change of their order
        // fails too.
        QCOMPARE(seen, (QStringList { "gen7 1 grid 1", "add 1 ttyUSB0" }));
    }

private:
    // Depends on m_file alone, so repeated calls within one case name the same file.
    QString iniPath() const { return m_dir.filePath(QStringLiteral("profile%1.ini").arg(m_file)); }
    QString typedPath() const { return m_dir.filePath(QStringLiteral("profile%1.typed").arg(m_file)); }

    // Gives null for an unknown key. The pointer leads into m_rows and stays valid because the
    // table is not changed after initTestCase.
    const KeyRow* rowOf(const QString& key) const
    {
        for (const KeyRow& row : m_rows) {
            if (row.key == key)
                return &row;
        }
        return nullptr;
    }

    QVector<KeyRow> m_rows;
    QTemporaryDir m_dir;
    int m_file = 0;
};

// Creates the application object that widgets need. The class with Q_OBJECT is declared in this
// source file, so the moc output has to be included after it.
QTEST_MAIN(TestOptionsProfile)
#include "test_options_profile.moc"
