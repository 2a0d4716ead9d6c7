// The Ext Ctrl page kept in the host's settings store and profiles by the options panel, seen
// from external control: which keys hold the outputs, what a read into a fresh panel gives
// back as the transceiver's state and what it reports on the way, and the two profile rules.
// The keys follow the store's naming rule, written here, never the panel's own key table.
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <random>

#include "ExtCtrlRig.h"

using namespace exttest;

namespace
{
enum Store { Settings, Profile };

// Transmit has keys for the twelve band rows only; the general-coverage row has none.
constexpr int kKeyedTxRows = 12;

// "ExtCtrlRxEnable160_1" for chbExtCtrlRx160_1; empty for a box without a key.
QString keyOf(Dir dir, int row, int output)
{
    if (dir == Tx && row >= kKeyedTxRows)
        return QString();
    return QStringLiteral("ExtCtrl%1Enable%2_%3")
        .arg(dir == Rx ? QStringLiteral("Rx") : QStringLiteral("Tx"), kBandParts.at(row))
        .arg(output);
}

struct Output {
    Dir dir;
    int row;
    int output;
};

// The outputs that have a key, in the order both operations visit them: receive rows, then
// transmit rows, row by row, output 1 first.
QVector<Output> keyedOutputs()
{
    QVector<Output> out;
    for (Dir dir : { Rx, Tx })
        for (int row = 0; row < (dir == Rx ? kRows : kKeyedTxRows); ++row)
            for (int output = 1; output <= kOutputs; ++output)
                out.push_back({ dir, row, output });
    return out;
}

QStringList pageKeys()
{
    QStringList keys { QStringLiteral("ExtCtrlEnable") };
    for (const Output& o : keyedOutputs())
        keys << keyOf(o.dir, o.row, o.output);
    return keys;
}

// A store in a file of its own, in group "Zavrin2" as the panel keeps it.
class StoreFile
{
public:
    StoreFile()
        : m_settings(m_dir.filePath(QStringLiteral("host.ini")), QSettings::IniFormat)
    {
    }
    bool isValid() const { return m_dir.isValid(); }
    QSettings& settings() { return m_settings; }
    void set(const QString& key, const QVariant& value)
    {
        m_settings.setValue(QStringLiteral("Zavrin2/") + key, value);
    }
    void write(Options& panel, Store store)
    {
        if (store == Settings)
            panel.writeSettings(&m_settings);
        else
            panel.writeProfile(&m_settings);
        m_settings.sync();
    }
    void read(Options& panel, Store store)
    {
        m_settings.sync();
        if (store == Settings)
            panel.readSettings(&m_settings);
        else
            panel.readProfile(&m_settings);
    }
    // The keys of the page that the store holds, sorted.
    QStringList pageKeysHeld()
    {
        m_settings.beginGroup(QStringLiteral("Zavrin2"));
        QStringList out;
        for (const QString& k : m_settings.allKeys())
            if (k.startsWith(QLatin1String("ExtCtrl")))
                out << k;
        m_settings.endGroup();
        out.sort();
        return out;
    }

private:
    QTemporaryDir m_dir;
    QSettings m_settings;
};

// pattern: 0 none, -1 every box, else the seed of a random half of the boxes, the hidden row
// included.
void applyPattern(Rig& rig, int pattern)
{
    std::minstd_rand pick(static_cast<unsigned>(pattern > 0 ? pattern : 1));
    for (QCheckBox* b : rig.allBoxes())
        b->setChecked(pattern == -1 || (pattern > 0 && (pick() & 1u)));
}

// The state the rule gives for the boxes as they are, "Enable" aside.
QByteArray gridOf(const Rig& rig)
{
    QByteArray s(kBytes, '\0');
    for (Dir dir : { Rx, Tx })
        for (int row = 0; row < kRows; ++row)
            for (int output = 1; output <= kOutputs; ++output)
                if (rig.box(dir, row, output)->isChecked())
                    s[byteOf(dir, row)] = char(quint8(s[byteOf(dir, row)]) | bitOf(output));
    return s;
}

// One row for each store: the settings and the profile hold the page alike.
void addStoreRows(const char* name, std::function<void(QTestData&)> rest)
{
    for (Store store : { Settings, Profile }) {
        QTestData& row = QTest::newRow(qPrintable(
                             QStringLiteral("%1: %2").arg(store == Settings ? "settings" : "profile", name)))
            << int(store);
        rest(row);
    }
}
} // namespace

class TestExtCtrlSettings : public QObject
{
    Q_OBJECT

private slots:
    void keys_data()
    {
        QTest::addColumn<int>("store");
        addStoreRows("seeded pattern", [](QTestData&) {});
    }

    // 176 keys: "Enable", 91 receive and 84 transmit outputs, each holding its own box; the
    // hidden transmit general-coverage boxes are not written, even when on.
    void keys()
    {
        QFETCH(int, store);
        Rig rig;
        rig.enable()->setChecked(true);
        applyPattern(rig, 41);
        for (int output = 1; output <= kOutputs; ++output)
            rig.box(Tx, 12, output)->setChecked(true);
        StoreFile file;
        QVERIFY(file.isValid());
        file.write(rig.options, Store(store));

        QStringList expected = pageKeys();
        QCOMPARE(expected.size(), 176);
        QVERIFY(expected.contains(QStringLiteral("ExtCtrlRxEnableGen_7")));
        QVERIFY(expected.contains(QStringLiteral("ExtCtrlTxEnable2_7")));
        expected.sort();
        QCOMPARE(file.pageKeysHeld(), expected);

        QSettings& s = file.settings();
        QVERIFY(s.value(QStringLiteral("Zavrin2/ExtCtrlEnable")).toBool());
        int on = 0;
        for (const Output& o : keyedOutputs()) {
            const QString key = keyOf(o.dir, o.row, o.output);
            const bool stored = s.value(QStringLiteral("Zavrin2/") + key).toBool();
            QVERIFY2(stored == rig.box(o.dir, o.row, o.output)->isChecked(), qPrintable(key));
            on += stored ? 1 : 0;
        }
        QVERIFY2(on > 40 && on < 135, "the pattern sets about half of the boxes");
    }

    void readOrder_data()
    {
        QTest::addColumn<int>("store");
        addStoreRows("every key on", [](QTestData&) {});
    }

    // "Enable" is applied first, so each output the read switches on is reported and emitted
    // with its bit added to the state, receive rows then transmit rows; keys for the hidden
    // row are not read.
    void readOrder()
    {
        QFETCH(int, store);
        StoreFile file;
        QVERIFY(file.isValid());
        for (const QString& key : pageKeys())
            file.set(key, true);
        for (int output = 1; output <= kOutputs; ++output)
            file.set(QStringLiteral("ExtCtrlTxEnableGen_%1").arg(output), true);

        Rig rig;
        rig.ext->setManager(&rig.manager);
        QVector<bool> gridsEnabled;
        QObject::connect(rig.ext.get(), &ExtControl::extCtrl, [&rig, &gridsEnabled](QVector<quint8>) {
            gridsEnabled << (rig.ui.gbExtCtrlRx->isEnabled() && rig.ui.gbExtCtrlTx->isEnabled());
        });
        rig.clear();
        file.read(rig.options, Store(store));

        QStringList expected { emittedEntry(QByteArray(kBytes, '\0')), enableEntry(true) };
        QByteArray state(kBytes, '\0');
        for (const Output& o : keyedOutputs()) {
            state[byteOf(o.dir, o.row)] = char(quint8(state[byteOf(o.dir, o.row)]) | bitOf(o.output));
            expected << callEntry(o.dir == Rx ? "setExtCtrlRX" : "setExtCtrlTX", o.row, o.output - 1, true)
                     << emittedEntry(state);
        }
        QCOMPARE(rig.log(), expected);
        QCOMPARE(state, QByteArray(25, '\x7F') + QByteArray(1, '\0'));
        QCOMPARE(rig.state(), state);
        QCOMPARE(rig.emitted().last(), rig.state());
        QCOMPARE(gridsEnabled, QVector<bool>(expected.size() / 2, true));
        for (int output = 1; output <= kOutputs; ++output)
            QVERIFY(!rig.box(Tx, 12, output)->isChecked());
    }

    void roundTrip_data()
    {
        QTest::addColumn<int>("store");
        QTest::addColumn<int>("pattern");
        QTest::addColumn<bool>("enabled");
        addStoreRows("every box", [](QTestData& r) { r << -1 << true; });
        addStoreRows("seeded pattern", [](QTestData& r) { r << 7 << true; });
        addStoreRows("another pattern", [](QTestData& r) { r << 1234 << true; });
        addStoreRows("pattern behind a clear Enable", [](QTestData& r) { r << 7 << false; });
        addStoreRows("nothing", [](QTestData& r) { r << 0 << true; });
    }

    // Written from one panel and read into a fresh one: the same state except byte 25, the
    // hidden row, which has no keys; the last state emitted during the read is the state.
    void roundTrip()
    {
        QFETCH(int, store);
        QFETCH(int, pattern);
        QFETCH(bool, enabled);
        Rig source;
        source.enable()->setChecked(enabled);
        applyPattern(source, pattern);
        QByteArray grid = gridOf(source);
        if (pattern != 0)
            QVERIFY2(grid.at(25) != 0, "the source's hidden row carries outputs");
        QCOMPARE(source.state(), enabled ? grid : QByteArray(kBytes, '\0'));
        StoreFile file;
        QVERIFY(file.isValid());
        file.write(source.options, Store(store));

        Rig target;
        target.ext->setManager(&target.manager);
        target.clear();
        file.read(target.options, Store(store));

        grid[25] = '\0';
        QCOMPARE(target.enable()->isChecked(), enabled);
        QCOMPARE(target.state(), enabled ? grid : QByteArray(kBytes, '\0'));
        QCOMPARE(gridOf(target), grid);
        QVERIFY(!target.emitted().isEmpty());
        QCOMPARE(target.emitted().last(), target.state());
        if (!enabled) {
            target.enable()->setChecked(true);
            QCOMPARE(target.state(), grid);
        }
    }

    void profileWithoutEnable_data()
    {
        QTest::addColumn<QVariantMap>("profile");
        QTest::addColumn<bool>("enabledAfter");
        QTest::newRow("empty profile") << QVariantMap() << false;
        QTest::newRow("outputs only")
            << QVariantMap { { "ExtCtrlRxEnable40_3", true }, { "ExtCtrlTxEnable2_7", true } } << false;
        QTest::newRow("other keys only") << QVariantMap { { "rxLpf", true }, { "dsp_nr_taps", 98 } } << false;
        QTest::newRow("Enable stored off") << QVariantMap { { "ExtCtrlEnable", false } } << false;
        QTest::newRow("Enable stored on") << QVariantMap { { "ExtCtrlEnable", true } } << true;
    }

    // A profile without "ExtCtrlEnable" switches the outputs off: 26 zeros, then the manager
    // hears it; the boxes keep their choice.
    void profileWithoutEnable()
    {
        QFETCH(QVariantMap, profile);
        QFETCH(bool, enabledAfter);
        StoreFile file;
        QVERIFY(file.isValid());
        for (auto it = profile.cbegin(); it != profile.cend(); ++it)
            file.set(it.key(), it.value());
        Rig rig;
        rig.enable()->setChecked(true);
        rig.box(Rx, 3, 3)->setChecked(true);
        rig.box(Tx, 11, 7)->setChecked(true);
        rig.ext->setManager(&rig.manager);
        const QByteArray grid = stateWith({ { 3, 0x04 }, { 24, 0x40 } });
        QCOMPARE(rig.state(), grid);
        rig.clear();

        file.read(rig.options, Profile);

        QCOMPARE(rig.enable()->isChecked(), enabledAfter);
        QCOMPARE(gridOf(rig), grid);
        if (enabledAfter) {
            QCOMPARE(rig.log(), QStringList());
            QCOMPARE(rig.state(), grid);
        } else {
            QCOMPARE(rig.log(), (QStringList { emittedEntry(QByteArray(kBytes, '\0')), enableEntry(false) }));
            QCOMPARE(rig.state(), QByteArray(kBytes, '\0'));
        }
    }

    void profileLackingAnOutput_data()
    {
        QTest::addColumn<int>("dir");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("output");
        QTest::addColumn<bool>("checkedBefore");
        QTest::newRow("rx 160M output 1, on") << int(Rx) << 0 << 1 << true;
        QTest::newRow("rx 160M output 1, off") << int(Rx) << 0 << 1 << false;
        QTest::newRow("rx general output 7, off") << int(Rx) << 12 << 7 << false;
        QTest::newRow("tx 40M output 3, off") << int(Tx) << 3 << 3 << false;
        QTest::newRow("tx 2M output 7, on") << int(Tx) << 11 << 7 << true;
    }

    // A profile that lacks one output's key leaves that box as it was, while every output it
    // holds is applied (here all on, one off).
    void profileLackingAnOutput()
    {
        QFETCH(int, dir);
        QFETCH(int, row);
        QFETCH(int, output);
        QFETCH(bool, checkedBefore);
        const Dir d = Dir(dir);
        const QString lacking = keyOf(d, row, output);
        // Checked before, stored off: shows that the keys present are applied.
        const Output switchedOff { Tx, 10, 5 };

        StoreFile file;
        QVERIFY(file.isValid());
        file.set(QStringLiteral("ExtCtrlEnable"), true);
        for (const Output& o : keyedOutputs()) {
            const QString key = keyOf(o.dir, o.row, o.output);
            if (key != lacking)
                file.set(key, key != keyOf(switchedOff.dir, switchedOff.row, switchedOff.output));
        }
        Rig rig;
        rig.enable()->setChecked(true);
        rig.box(d, row, output)->setChecked(checkedBefore);
        rig.box(switchedOff.dir, switchedOff.row, switchedOff.output)->setChecked(true);
        rig.ext->setManager(&rig.manager);
        rig.clear();

        file.read(rig.options, Profile);

        QCOMPARE(rig.box(d, row, output)->isChecked(), checkedBefore);
        QVERIFY(!rig.box(switchedOff.dir, switchedOff.row, switchedOff.output)->isChecked());
        QVERIFY(rig.enable()->isChecked());
        QByteArray expected = QByteArray(25, '\x7F') + QByteArray(1, '\0');
        if (!checkedBefore)
            expected[byteOf(d, row)] = char(quint8(expected[byteOf(d, row)]) & ~bitOf(output));
        expected[byteOf(Tx, 10)] = char(quint8(expected[byteOf(Tx, 10)]) & ~bitOf(5));
        QCOMPARE(rig.state(), expected);
        QCOMPARE(rig.emitted().last(), expected);

        const char* call = d == Rx ? "setExtCtrlRX" : "setExtCtrlTX";
        for (bool on : { false, true })
            QVERIFY2(!rig.log().contains(callEntry(call, row, output - 1, on)), qPrintable(lacking));
        QVERIFY(rig.log().contains(callEntry("setExtCtrlTX", 10, 4, false)));
        // 175 keyed outputs: all but the lacking one and the one switched off go on.
        QCOMPARE(rig.manager.calls().count("setExtCtrlRX") + rig.manager.calls().count("setExtCtrlTX"), 174);
        QCOMPARE(rig.emitted().size(), 174);
        QCOMPARE(rig.manager.calls().count("setExtCtrlEnable"), 0);
    }
};

QTEST_MAIN(TestExtCtrlSettings)
#include "test_extctrl_settings.moc"
