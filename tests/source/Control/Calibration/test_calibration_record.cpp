// The admin and user calibration records against the options form: byte layout of what a
// write sends (against records built here from the layout description), the CRC gate, the OF
// and user-power conversions, what a read shows and reports to the host manager, the handling
// of fields that are no numbers or out of range, the factory defaults and the manager's
// corrections.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

#include "CalibrationReference.h"
#include "Control/Calibration/CalibrationForm.h"
#include "Control/Calibration/CalibrationRecord.h"
#include "Control/device/SwrMeterControl.h"
#include "host/fake/RecordingDeviceManager.h"
#include "support/MessageCapture.h"

using namespace caltest;

namespace
{

// Puts known values into a Form or a byte record, runs them through the calibration functions and
// compares the outcome with the constants and helpers of CalibrationReference.h. Writing goes from
// the form through adminRecord or userRecord to toBytes; reading goes from fromReply or fromBytes
// to showAdmin or showUser, and for the admin record the returned report goes on to
// reportToManager. A record whose fields a test changes has to be sealed again before parsing, or
// the CRC check refuses it before the changed field is looked at. The test functions share no
// state: each builds the forms, meters and managers it needs.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The order is part of the contract with layout(): int(layout) indexes its seeds array, and the
// comparison with AdminDefaults picks the read code, 0x0E for the two admin cases and 0x10 for the
// two user ones. A new case has to keep the admin values first and add its seed name at the same
// position.
enum class Layout { AdminDistinct, AdminDefaults, UserDistinct, UserDefaults };

// The user side's counterpart of adminShown: the twelve power controls in the order of
// kUserPowerNames, then the frequency control, so that one vector comparison covers them together.
QVector<double> userShown(const Form& f)
{
    QVector<double> v;
    for (const QString& n : kUserPowerNames + QStringList { "dsbFreqCoeffUser" })
        v << f.value(n);
    return v;
}

// For records expected to pass: the caller must have sealed the bytes. Q_ASSERT is compiled out of
// builds with QT_NO_DEBUG, where v would otherwise be an unused variable; hence the Q_UNUSED.
// Tests of refused records call fromBytes or fromReply themselves and look at the verdict.
RootCoefficient parsedAdmin(const QByteArray& record)
{
    RootCoefficient r;
    const calibration::Verdict v = RootCoefficient::fromBytes(record, r);
    Q_ASSERT(v == calibration::Verdict::Good);
    Q_UNUSED(v);
    return r;
}

// Same precondition as parsedAdmin: a sealed record, since a verdict other than Good stops a debug
// build here.
UserCoefficient parsedUser(const QByteArray& record)
{
    UserCoefficient r;
    const calibration::Verdict v = UserCoefficient::fromBytes(record, r);
    Q_ASSERT(v == calibration::Verdict::Good);
    Q_UNUSED(v);
    return r;
}

} // namespace

// Makes the enum usable as a test data column with addColumn and QFETCH. The macro has to stand
// outside any namespace, though Layout itself is declared in the unnamed one.
Q_DECLARE_METATYPE(Layout)

class TestCalibrationRecord : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A QSKIP in initTestCase skips the whole test class, so without the private directory
        // none of the tests below runs.
        if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"))
            QSKIP("needs a private XDG_CONFIG_HOME (the band plan's file); run it through ctest");
    }

    void layout_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<QByteArray>("expected");
        // Values as the form shows them, not as they are stored: 100 W on a shortwave band is 20
        // in the record (100 / 5), 50 on 6 m is also 20 (50 / 2.5), and 10 on 2 m stays 10.
        const double userDefaults[12] = { 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 50, 10 };
        QTest::newRow("admin, distinct values") << Layout::AdminDistinct << distinctAdminRecord();
        QTest::newRow("admin, factory defaults") << Layout::AdminDefaults << defaultAdminRecord();
        QTest::newRow("user, distinct values") << Layout::UserDistinct << userRecordOf(kUserPower, kUserFreq);
        QTest::newRow("user, factory defaults") << Layout::UserDefaults << userRecordOf(userDefaults, 0.0);
    }

    // Every byte of a written record, the ones no writer sets (zero) included.
    void layout()
    {
        QFETCH(Layout, layout);
        QFETCH(QByteArray, expected);
        Form f;
        QByteArray built;
        switch (layout) {
        case Layout::AdminDistinct:
            showDistinctAdmin(f);
            built = calibration::adminRecord(f.ui).toBytes();
            break;
        case Layout::AdminDefaults:
            // The distinct values go in first, so a control that setAdminDefaults forgot would
            // still hold its distinct value and show as a byte difference. The user case below
            // does the same.
            showDistinctAdmin(f);
            calibration::setAdminDefaults(f.ui);
            built = calibration::adminRecord(f.ui).toBytes();
            break;
        case Layout::UserDistinct:
            showDistinctUser(f);
            built = calibration::userRecord(f.ui).toBytes();
            break;
        case Layout::UserDefaults:
            showDistinctUser(f);
            calibration::setUserDefaults(f.ui);
            built = calibration::userRecord(f.ui).toBytes();
            break;
        }
        QCOMPARE(built.size(), kRecord);
        // A negative result means that the records are equal; otherwise it is the offset of the
        // first byte that differs.
        const int at = firstDifference(built, expected);
        // at & ~3 steps back to the start of the four-byte word, so the message shows whole
        // fields: a difference at byte 365 prints bytes 364 to 371 of both records.
        QVERIFY2(at < 0,
            qPrintable(QStringLiteral("first difference at byte %1: built %2, expected %3")
                           .arg(at)
                           .arg(QString::fromLatin1(built.mid(at & ~3, 8).toHex()),
                               QString::fromLatin1(expected.mid(at & ~3, 8).toHex()))));
        // Indexed by the enum's value, so the names have to stay in the order of Layout.
        const char* seeds[] = { "reply_admin_distinct", "reply_admin_defaults", "reply_user_distinct",
            "reply_user_defaults" };
        writeSeed(QLatin1String(seeds[int(layout)]), reply(layout <= Layout::AdminDefaults ? 0x0E : 0x10, expected));
    }

    void fixedCoefficientsAreTheDocumentedFloats()
    {
        // A fresh form is enough, because these six floats come from the record code and have no
        // control. They lie one after the other from kFixedAt, four bytes each.
        Form f;
        const QByteArray built = calibration::adminRecord(f.ui).toBytes();
        const float documented[6] = { 3.3684609f, -20.072973f, 50.504433f, -42.511845f, 17.75456f, -2.7333241f };
        for (int i = 0; i < 6; ++i)
            QCOMPARE(f32At(built, kFixedAt + 4 * i), documented[i]);
    }

    // The CRC gate: exactly the records whose bytes 0..3 hold the CRC-32 of bytes 4..467.
    void crcGate()
    {
        const QByteArray good = distinctAdminRecord();
        RootCoefficient r;
        QVERIFY(RootCoefficient::crcHolds(good));
        QVERIFY(RootCoefficient::fromBytes(good, r) == calibration::Verdict::Good);

        // The output starts with values that the good record does not supply, so a parser that
        // filled in fields before it checked the CRC would be caught by the comparison below.
        RootCoefficient sentinel;
        sentinel.preamp.fill(-7.0);
        sentinel.of.fill(99);
        int rejected = 0;
        // Runs over the stored CRC in bytes 0..3 and the reserved bytes as well as the fields. A
        // change confined to one byte always alters a CRC-32, so no position can slip through by
        // coincidence.
        for (int at = 0; at < kRecord; ++at) {
            // Three kinds of damage per byte: the lowest bit, the highest bit, and all eight bits.
            for (const uchar mask : { uchar(0x01), uchar(0x80), uchar(0xFF) }) {
                QByteArray bad = good;
                bad[at] = char(uchar(bad[at]) ^ mask);
                // A new copy of the sentinel for each try, so that one failed try cannot hide or
                // cause another.
                RootCoefficient out = sentinel;
                if (RootCoefficient::fromBytes(bad, out) != calibration::Verdict::BadCrc)
                    QFAIL(qPrintable(QStringLiteral("byte %1 ^ %2 accepted").arg(at).arg(mask)));
                if (out.preamp != sentinel.preamp || out.of != sentinel.of || out.power != sentinel.power)
                    QFAIL(qPrintable(QStringLiteral("byte %1 ^ %2: a rejected record changed the fields").arg(at).arg(mask)));
                ++rejected;
            }
        }
        // Proves that the loops went through the whole record: 3 x 468 = 1404 refusals.
        QCOMPARE(rejected, 3 * kRecord);
        writeSeed(QStringLiteral("reply_bad_crc"), reply(0x0E, QByteArray(good).replace(300, 1, "\x55")));
    }

    // Parsing has no access to the controls: fromReply gets the datagram and a coefficient object,
    // and the form changes only when showAdmin is called. The refused record holds the factory
    // values while the form shows the distinct ones, so a value that leaked through would be
    // noticed.
    void rejectedRecordLeavesTheForm()
    {
        Form f;
        showDistinctAdmin(f);
        const QVector<double> before = adminShown(f);
        QByteArray bad = defaultAdminRecord();
        bad[120] = char(bad[120] ^ 1); // a reserved byte
        RootCoefficient r;
        QVERIFY(RootCoefficient::fromReply(reply(0x0E, bad), r) == calibration::Verdict::BadCrc);
        QCOMPARE(adminShown(f), before);
    }

    void replySizes_data()
    {
        QTest::addColumn<int>("size");
        // The verdict travels as an int, which needs no metatype declaration for the enum.
        QTest::addColumn<int>("verdict");
        QTest::newRow("empty") << 0 << int(calibration::Verdict::Short);
        QTest::newRow("header only") << 18 << int(calibration::Verdict::Short);
        // The boundary: a whole reply is 18 bytes of header and 468 of record, 486 together, so
        // 485 must be refused as Short and 486 accepted.
        QTest::newRow("one byte short") << kReply - 1 << int(calibration::Verdict::Short);
        QTest::newRow("whole") << kReply << int(calibration::Verdict::Good);
        QTest::newRow("longer") << kReply + 100 << int(calibration::Verdict::Good);
    }

    // A reply shorter than header and record counts as none; a longer one is read up to the
    // record's end.
    void replySizes()
    {
        QFETCH(int, size);
        QFETCH(int, verdict);
        QByteArray datagram = reply(0x10, userRecordOf(kUserPower, kUserFreq));
        datagram.resize(size);
        // resize leaves the added bytes uninitialised when it grows the array. They are set to a
        // fixed value here, which makes the longer case repeatable and puts something other than
        // zero after the record.
        if (size > kReply)
            datagram.replace(kReply, size - kReply, QByteArray(size - kReply, '\x5A'));
        UserCoefficient u;
        QCOMPARE(int(UserCoefficient::fromReply(datagram, u)), verdict);
        if (size == kReply - 1)
            writeSeed(QStringLiteral("reply_short"), datagram);
    }

    void ofConversion_data()
    {
        QTest::addColumn<double>("shown");
        QTest::addColumn<quint32>("raw");
        QTest::addColumn<double>("readBack");
        // 2.5 / 10 x 255 = 63.75, stored as 64; 64 / 255 x 10 = 2.5098, shown as 2.51. A value
        // that is no whole raw step thus comes back slightly changed.
        QTest::newRow("2.5") << 2.5 << 64u << 2.51;
        // Tells rounding halves up from rounding them to the even number, which would give 76. The
        // 7.0 row does the same with 179 against 178, while 5.0 gives 128 under both rules.
        QTest::newRow("3.0 (76.5, up)") << 3.0 << 77u << 3.02;
        QTest::newRow("5.0 (127.5, up)") << 5.0 << 128u << 5.02;
        QTest::newRow("7.0 (178.5, up)") << 7.0 << 179u << 7.02;
        QTest::newRow("7.5") << 7.5 << 191u << 7.49;
        QTest::newRow("2.55 (65.025)") << 2.55 << 65u << 2.55;
        QTest::newRow("4.35 (110.925)") << 4.35 << 111u << 4.35;
    }

    // Shown -> raw on the way out; raw -> raw / 255 x 10 on the way in, shown to two decimals
    // and reported to the manager unrounded.
    void ofConversion()
    {
        QFETCH(double, shown);
        QFETCH(quint32, raw);
        QFETCH(double, readBack);
        // Two forms, one for each direction, so the value read back cannot be one left over from
        // the write.
        Form out;
        out.set("dsbOF0", shown);
        const QByteArray sent = calibration::adminRecord(out.ui).toBytes();
        QCOMPARE(u32At(sent, kOfAt), raw);

        QByteArray record = defaultAdminRecord();
        // The OF fields are 32-bit integers in a row, so OF2 lies 2 x 4 bytes after OF0. Writing
        // is checked on OF0 and reading on OF2, which also tests that the index is applied.
        putU32(record, kOfAt + 8, raw); // OF2
        seal(record);
        Form in;
        SwrMeterControl swr;
        const calibration::AdminReport report = calibration::showAdmin(parsedAdmin(record), in.ui, &swr);
        QCOMPARE(in.value("dsbOF2"), readBack);
        // The report carries the full quotient, for raw 64 about 2.5098, while the control above
        // holds 2.51.
        QCOMPARE(report.of[2], double(raw) / 255.0 * 10.0);
    }

    void userScaling_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<double>("shown");
        QTest::addColumn<int>("offset");
        QTest::addColumn<float>("stored");
        QTest::newRow("160 m 100.0") << "dsb160" << 100.0 << 364 << 20.0f;
        // A tenth is the awkward case: 0.02 has no exact float, and five times the stored float is
        // about 0.0999999978. Reading has to end in a rounded control value for the comparison
        // with 0.1 to hold.
        QTest::newRow("10 m 0.1") << "dsb10" << 0.1 << 400 << float(0.1 / 5);
        QTest::newRow("6 m 50.0") << "dsb6" << 50.0 << 404 << 20.0f;
        QTest::newRow("6 m 12.5") << "dsb6" << 12.5 << 404 << 5.0f;
        QTest::newRow("2 m 10.0") << "dsb2" << 10.0 << 408 << 10.0f;
        QTest::newRow("2 m 0.1") << "dsb2" << 0.1 << 408 << 0.1f;
    }

    // The user's power values travel scaled: / 5 (6 m / 2.5, 2 m as shown), and come back.
    void userScaling()
    {
        QFETCH(QString, control);
        QFETCH(double, shown);
        QFETCH(int, offset);
        QFETCH(float, stored);
        Form out;
        out.set(control, shown);
        const QByteArray sent = calibration::userRecord(out.ui).toBytes();
        QCOMPARE(f32At(sent, offset), stored);

        Form in;
        // A start value that no row uses, so a showUser that did nothing would fail instead of
        // passing on an old value.
        in.set(control, 33.0);
        calibration::showUser(parsedUser(sent), in.ui);
        QCOMPARE(in.value(control), shown);
    }

    void userRead()
    {
        QByteArray record(kRecord, '\0');
        // In stored units, in the order of kUserPowerNames: 7.54 becomes 37.7 on 10 m (x 5), 5
        // becomes 12.5 on 6 m (x 2.5), and 7.3 on 2 m stays as it is.
        const float stored[12] = { 20, 11.1f, 0.02f, 2.46f, 9.12f, 15.78f, 19.98f, 0.2f, 0.5f, 7.54f, 5, 7.3f };
        for (int i = 0; i < 12; ++i)
            putF32(record, kPowerAt + 4 * i, stored[i]);
        // The frequency is stored as a factor around 1 and shown in percent: 0.995 reads as (0.995
        // - 1) x 100 = -0.5.
        putF64(record, kFactorAt, 1.0 - 0.5 * 0.01);
        // What a reader leaves alone: preamp, SWR and OF fields of a user record.
        putF64(record, kPreampAt, 55.0);
        // Like the preamp value above, a plausible number in a field that belongs to the admin
        // side. If showUser used either of them, the comparison of the admin controls at the end
        // would fail.
        putF32(record, kSwrAt, 3.0f);
        seal(record);
        Form f;
        showDistinctAdmin(f);
        const QVector<double> admin = adminShown(f);
        calibration::showUser(parsedUser(record), f.ui);
        const double shown[12] = { 100, 55.5, 0.1, 12.3, 45.6, 78.9, 99.9, 1.0, 2.5, 37.7, 12.5, 7.3 };
        for (int i = 0; i < 12; ++i)
            QVERIFY2(qFuzzyCompare(f.value(kUserPowerNames[i]), shown[i]), qPrintable(kUserPowerNames[i]));
        QVERIFY(qFuzzyCompare(f.value("dsbFreqCoeffUser"), -0.5));
        QCOMPARE(adminShown(f), admin);
    }

    // A read fills every admin control and the SWR slots, and reports to the manager in the
    // documented order: preamp x 12 (band 0), the frequency as shown, power x 12, OF x 4.
    void adminRead()
    {
        Form f;
        SwrMeterControl swr;
        fakehost::RecordingDeviceManager manager;
        const calibration::AdminReport report = calibration::showAdmin(parsedAdmin(distinctAdminRecord()), f.ui, &swr);
        for (int i = 0; i < 12; ++i) {
            QCOMPARE(f.value(kPowerNames[i]), kPower[i]);
            QCOMPARE(f.value(kPowerMeterNames[i]), kMeter[i]);
            QCOMPARE(f.value(kPreampNames[i]), kPreamp[i]);
        }
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(f.value(kSwrNames[i]), kSwr[i]);
            // The meter's slots are addressed by band ids that start at 12, in the same order as
            // the SWR fields of the record. They hold floats, hence the cast of the expected
            // value.
            QCOMPARE(swr.coeff(SWR_BAND_ID(12 + i)), float(kSwr[i]));
        }
        // The expected value repeats the control's rounding to two decimals: scale by 100, round,
        // and divide again.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(f.value(kOfNames[i]), std::round(kOfRaw[i] / 255.0 * 10.0 * 100.0) / 100.0);
        QCOMPARE(f.value("dsbAdminFreqCorrect"), kFreq);

        calibration::reportToManager(report, manager);
        const QVector<fakehost::Call> calls = manager.calls().all();
        // 29 calls. The positions checked below follow from the order: preamp at 0..11, the
        // frequency at 12, power at 13..24 and OF at 25..28.
        QCOMPARE(calls.size(), 12 + 1 + 12 + 4);
        for (int i = 0; i < 12; ++i) {
            const fakehost::Call& c = calls[i];
            QCOMPARE(c.name, QStringLiteral("setRootPreampCorrection"));
            QCOMPARE(c.args.at(0).toUInt(), 0u);
            QCOMPARE(c.args.at(1).toUInt(), uint(i));
            QCOMPARE(c.args.at(2).toDouble(), kPreamp[i]);
        }
        QCOMPARE(calls[12].name, QStringLiteral("setRootFreqCorrection"));
        QCOMPARE(calls[12].args.at(0).toDouble(), f.value("dsbAdminFreqCorrect"));
        for (int i = 0; i < 12; ++i) {
            const fakehost::Call& c = calls[13 + i];
            QCOMPARE(c.name, QStringLiteral("setRootPowerCorrection"));
            QCOMPARE(c.args.at(0).toUInt(), uint(i));
            // The manager gets the float from the record widened to double, not the rounded number
            // in the control, so the expected value takes the same detour through float.
            QCOMPARE(c.args.at(1).toDouble(), double(float(kPower[i])));
        }
        for (int i = 0; i < 4; ++i) {
            const fakehost::Call& c = calls[25 + i];
            QCOMPARE(c.name, QStringLiteral("setRootOF"));
            QCOMPARE(c.args.at(0).toUInt(), uint(i));
            QCOMPARE(c.args.at(1).toDouble(), double(kOfRaw[i]) / 255.0 * 10.0);
        }
    }

    // The SWR meter re-evaluates as each slot is stored, before the SWR controls are set.
    void swrSlotsReEvaluateOneByOne()
    {
        Form f;
        SwrMeterControl swr;
        // Done before the spy exists, so a signal caused by the change of frequency is not
        // counted.
        swr.setFreq(14.1e6); // the 20 m group: slot 2
        QSignalSpy spy(&swr, &SwrMeterControl::coeffChanged);
        QVector<double> controlWhenAnnounced;
        // Sender and receiver live in the same thread, so the lambda runs inside showAdmin at the
        // moment the slot is stored and sees what the control holds just then.
        connect(&swr, &SwrMeterControl::coeffChanged, this,
            [&] { controlWhenAnnounced << f.value("dsbSwrMeter20M"); });
        f.set("dsbSwrMeter20M", 4.4);
        calibration::showAdmin(parsedAdmin(distinctAdminRecord()), f.ui, &swr);
        // Seven slots are stored but one signal is expected, because the frequency set above
        // selects slot 2 alone.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toFloat(), float(kSwr[2]));
        // The old 4.4 shows that the control had not been updated when the meter announced its new
        // coefficient. Setting the controls first would change this value.
        QCOMPARE(controlWhenAnnounced, QVector<double> { 4.4 });
    }

    void oddFields_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("control");
        QTest::addColumn<double>("before");
        QTest::addColumn<double>("shown");
        QTest::addColumn<bool>("logged");
        QTest::addColumn<float>("slot"); // the 160 m SWR slot afterwards
        const int swr = kSwrAt;
        // SWR coefficients are accepted from -5 to 5, both ends included, as the next two rows
        // show. A finite value outside becomes 0 without a log entry; NaN and infinity also become
        // 0 but are logged.
        QTest::newRow("SWR 7.5 -> 0") << swr << 4 << 7.5 << "dsbSwrMeter160M" << 2.2 << 0.0 << false << 0.0f;
        QTest::newRow("SWR -5.0 kept") << swr << 4 << -5.0 << "dsbSwrMeter160M" << 2.2 << -5.0 << false << -5.0f;
        QTest::newRow("SWR 5.0 kept") << swr << 4 << 5.0 << "dsbSwrMeter160M" << 2.2 << 5.0 << false << 5.0f;
        QTest::newRow("SWR -5.5 -> 0") << swr << 4 << -5.5 << "dsbSwrMeter160M" << 2.2 << 0.0 << false << 0.0f;
        QTest::newRow("SWR NaN -> 0") << swr << 4 << kNaN << "dsbSwrMeter160M" << 2.2 << 0.0 << true << 0.0f;
        QTest::newRow("SWR inf -> 0") << swr << 4 << kInf << "dsbSwrMeter160M" << 2.2 << 0.0 << true << 0.0f;
        // The offset picks the field by index: preamp values are doubles, so number 3 lies 8 x 3
        // bytes in. The -33.3 put into the control beforehand has to survive the read.
        QTest::newRow("preamp NaN keeps") << kPreampAt + 8 * 3 << 8 << kNaN << "dsbHfPreampP10" << -33.3 << -33.3
                                          << true << 1.5f;
        QTest::newRow("LNA preamp -inf keeps") << kPreampAt + 8 * 11 << 8 << -kInf << "dsbVhfPreampLNAP10" << -33.3
                                               << -33.3 << true << 1.5f;
        QTest::newRow("power NaN keeps") << kPowerAt + 4 * 5 << 4 << kNaN << "dsbManuf20" << 0.33 << 0.33 << true
                                         << 1.5f;
        QTest::newRow("power meter inf keeps") << kPowerMeterAt + 4 * 11 << 4 << kInf << "dsbPowerMeter2" << 0.33
                                               << 0.33 << true << 1.5f;
        QTest::newRow("frequency factor NaN keeps") << kFactorAt << 8 << kNaN << "dsbAdminFreqCorrect" << -0.33
                                                    << -0.33 << true << 1.5f;
        // A finite number beyond the control's range is not treated as a bad field: the control
        // stops at its maximum of 60 and nothing is logged.
        QTest::newRow("preamp 100 dB shows the maximum") << kPreampAt << 8 << 100.0 << "dsbHfPreampM20" << -33.3
                                                         << 60.0 << false << 1.5f;
    }

    // A field that is no number never reaches a control or the SWR meter: the SWR becomes 0,
    // any other keeps what its control showed, and the log names it.
    void oddFields()
    {
        QFETCH(int, offset);
        QFETCH(int, width);
        QFETCH(double, stored);
        QFETCH(QString, control);
        QFETCH(double, before);
        QFETCH(double, shown);
        QFETCH(bool, logged);
        QFETCH(float, slot);
        QByteArray record = defaultAdminRecord();
        // Gives the 160 m slot a known good value. Rows that damage another field then show that
        // the SWR slot is still loaded (1.5), while the SWR rows overwrite it with their own
        // value.
        putF32(record, kSwrAt, 1.5f);
        if (width == 4)
            putF32(record, offset, float(stored));
        else
            putF64(record, offset, stored);
        // The CRC has to match the odd value; otherwise the record would be refused as a whole and
        // the handling of single fields never reached.
        seal(record);

        Form f;
        f.set(control, before);
        SwrMeterControl swr;
        fakehost::RecordingDeviceManager manager;
        // Has to exist before showAdmin runs, since the warnings to be counted are issued there.
        zvtest::MessageCapture messages;
        const calibration::AdminReport report = calibration::showAdmin(parsedAdmin(record), f.ui, &swr);
        QCOMPARE(f.value(control), shown);
        QCOMPARE(swr.coeff(SWR_BAND_160M), slot);
        QCOMPARE(messages.warnings().size(), logged ? 1 : 0);
        // For the SWR rows the number of warnings is checked, but not whether the text holds the
        // control's name.
        if (logged && !control.startsWith("dsbSwr"))
            QVERIFY2(messages.warnings().first().contains(control), qPrintable(messages.warnings().first()));

        // The manager hears what the plug-in now holds, never a NaN.
        calibration::reportToManager(report, manager);
        // Goes over the arguments of every recorded call, so a NaN in a field other than the row's
        // own would be found too.
        for (const fakehost::Call& c : manager.calls().all()) {
            for (const QVariant& a : c.args)
                QVERIFY2(std::isfinite(a.toDouble()), qPrintable(c.name));
        }
        // Preamp 3 was NaN in the record, so the report has to carry the value the control kept.
        // The fourth call of that name belongs to index 3.
        if (control == "dsbHfPreampP10")
            QCOMPARE(manager.calls().calls("setRootPreampCorrection").at(3).args.at(2).toDouble(), -33.3);
        if (std::isnan(stored))
            writeSeed(QStringLiteral("reply_nan_at_%1").arg(offset), reply(0x0E, record));
    }

    void userOddFields()
    {
        QByteArray record = userRecordOf(kUserPower, kUserFreq);
        // Power field 10 is the 6 m band. Together with the infinite frequency factor this makes
        // two bad fields in one record.
        putF32(record, kPowerAt + 4 * 10, float(kNaN));
        putF64(record, kFactorAt, kInf);
        seal(record);
        Form f;
        f.set("dsb6", 44.4);
        f.set("dsbFreqCoeffUser", 0.5);
        zvtest::MessageCapture messages;
        calibration::showUser(parsedUser(record), f.ui);
        QCOMPARE(f.value("dsb6"), 44.4);
        QCOMPARE(f.value("dsbFreqCoeffUser"), 0.5);
        // A good field next to bad ones is still taken over: one odd value does not stop the rest
        // of the read.
        QCOMPARE(f.value("dsb160"), 100.0);
        // One warning per bad field, in the order of reading: the power values first, then the
        // frequency.
        QCOMPARE(messages.warnings().size(), 2);
        QVERIFY(messages.warnings().at(0).contains("dsb6"));
        QVERIFY(messages.warnings().at(1).contains("dsbFreqCoeffUser"));
    }

    void defaults()
    {
        Form f;
        showDistinctAdmin(f);
        showDistinctUser(f);
        calibration::setAdminDefaults(f.ui);
        for (int i = 0; i < 12; ++i) {
            QCOMPARE(f.value(kPowerNames[i]), kAdminPowerDefaults[i]);
            QCOMPARE(f.value(kPowerMeterNames[i]), 1.0);
            QCOMPARE(f.value(kPreampNames[i]), kPreampDefaults[i]);
        }
        for (int i = 0; i < 7; ++i)
            QCOMPARE(f.value(kSwrNames[i]), 0.0);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(f.value(kOfNames[i]), 2.5);
        QCOMPARE(f.value("dsbAdminFreqCorrect"), 0.0);
        // The admin defaults must not reach into the user's side, which still shows the distinct
        // values set at the start.
        for (int i = 0; i < 12; ++i)
            QCOMPARE(f.value(kUserPowerNames[i]), kUserPower[i]);

        calibration::setUserDefaults(f.ui);
        for (int i = 0; i < 12; ++i)
            QCOMPARE(f.value(kUserPowerNames[i]), kUserPowerDefaults[i]);
        QCOMPARE(f.value("dsbFreqCoeffUser"), 0.0);
    }

    // Written and read back, every control shows what it showed. OF values are whole raw
    // steps of 10/255 on the wire: these are ones two decimals show (2.5 comes back as 2.51).
    void roundTrip()
    {
        Form source;
        showDistinctAdmin(source);
        showDistinctUser(source);
        // For example 5.57 / 10 x 255 = 142.035, stored as 142, and 142 / 255 x 10 = 5.5686, which
        // shows as 5.57 again. They are set after showDistinctAdmin, so that these values are the
        // ones written.
        const double ofSteps[4] = { 2.51, 3.02, 5.57, 7.49 };
        for (int i = 0; i < 4; ++i)
            source.set(kOfNames[i], ofSteps[i]);
        Form target;
        SwrMeterControl swr;
        calibration::showAdmin(parsedAdmin(calibration::adminRecord(source.ui).toBytes()), target.ui, &swr);
        calibration::showUser(parsedUser(calibration::userRecord(source.ui).toBytes()), target.ui);
        QCOMPARE(adminShown(target), adminShown(source));
        QCOMPARE(userShown(target), userShown(source));
    }

    void managerCorrections_data()
    {
        QTest::addColumn<int>("kind"); // 0 power, 1 preamp, 2 OF, 3 frequency
        QTest::addColumn<uint>("index");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("control"); // empty: nothing changes
        QTest::newRow("power band 0") << 0 << 0u << 0.77 << "dsbManuf160";
        QTest::newRow("power band 8") << 0 << 8u << 0.66 << "dsbManuf12";
        QTest::newRow("power band 11") << 0 << 11u << 0.99 << "dsbManuf2";
        // The first index past the twelve bands. Preamp 12 and OF 4 test the same limit for their
        // tables, and an empty control name means that the call has to return false.
        QTest::newRow("power band 12") << 0 << 12u << 0.5 << "";
        QTest::newRow("power NaN") << 0 << 3u << kNaN << "";
        QTest::newRow("preamp 0") << 1 << 0u << 11.1 << "dsbHfPreampM20";
        QTest::newRow("preamp 4") << 1 << 4u << 22.2 << "dsbVhfPreampM20";
        QTest::newRow("preamp 11") << 1 << 11u << -33.3 << "dsbVhfPreampLNAP10";
        QTest::newRow("preamp 12") << 1 << 12u << 1.0 << "";
        QTest::newRow("OF 0") << 2 << 0u << 3.35 << "dsbOF0";
        QTest::newRow("OF 3") << 2 << 3u << 6.6 << "dsbOF3";
        QTest::newRow("OF 4") << 2 << 4u << 5.0 << "";
        // The smallest change tried here: the control has to keep six decimals, or this value
        // would be lost in rounding.
        QTest::newRow("frequency") << 3 << 0u << -0.000123 << "dsbAdminFreqCorrect";
        QTest::newRow("frequency inf") << 3 << 0u << kInf << "";
    }

    // Only the named control changes; nothing for an index the record lacks or a non-number.
    void managerCorrections()
    {
        QFETCH(int, kind);
        QFETCH(uint, index);
        QFETCH(double, value);
        QFETCH(QString, control);
        Form f;
        showDistinctAdmin(f);
        const QVector<double> before = adminShown(f);
        bool taken = false;
        switch (kind) {
        case 0:
            taken = calibration::setPowerFromManager(f.ui, index, value);
            break;
        case 1:
            taken = calibration::setPreampFromManager(f.ui, index, value);
            break;
        case 2:
            taken = calibration::setOfFromManager(f.ui, index, value);
            break;
        // Frequency, the kind without an index: the row's index column is not used.
        default:
            taken = calibration::setFrequencyFromManager(f.ui, value);
            break;
        }
        // The return value says whether a control was set, so it has to be true for exactly those
        // rows that name one.
        QCOMPARE(taken, !control.isEmpty());
        const QStringList names = adminNames();
        const QVector<double> after = adminShown(f);
        // Compares each admin control, not just the target, so a correction that landed on a
        // neighbouring band would be reported by name.
        for (int i = 0; i < names.size(); ++i) {
            if (names[i] == control)
                QCOMPARE(after[i], value);
            else
                QVERIFY2(after[i] == before[i], qPrintable(names[i]));
        }
    }
};

// The class with Q_OBJECT is defined in this source file rather than in a header, so the moc
// output has to be included here, after the class.
QTEST_MAIN(TestCalibrationRecord)
#include "test_calibration_record.moc"
