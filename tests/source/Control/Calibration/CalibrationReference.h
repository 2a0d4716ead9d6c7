#pragma once
// The calibration records and the options form as the tests see them: byte positions, field
// order and control names transcribed from the record and file descriptions, bytes written
// with plain shifts and sealed with zlib's CRC-32, controls found by object name. Nothing here
// comes from the code under test.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QDoubleSpinBox>
#include <QStringList>
#include <QWidget>
#include <QMenu>

#include <cstring>
#include <memory>
#include <zlib.h>

#include "Options/Options.h"

namespace caltest
{

constexpr int kRecord = 468;
constexpr int kReply = 486;

// ---- Record bytes -------------------------------------------------------------------------

inline void putBits(QByteArray& r, int at, quint64 bits, int width)
{
    for (int i = 0; i < width; ++i)
        r[at + i] = char((bits >> (8 * i)) & 0xFF);
}

inline quint64 bitsAt(const QByteArray& r, int at, int width)
{
    quint64 v = 0;
    for (int i = 0; i < width; ++i)
        v |= quint64(uchar(r[at + i])) << (8 * i);
    return v;
}

inline void putU32(QByteArray& r, int at, quint32 v)
{
    putBits(r, at, v, 4);
}

inline void putF32(QByteArray& r, int at, float v)
{
    quint32 b;
    std::memcpy(&b, &v, 4);
    putBits(r, at, b, 4);
}

inline void putF64(QByteArray& r, int at, double v)
{
    quint64 b;
    std::memcpy(&b, &v, 8);
    putBits(r, at, b, 8);
}

inline quint32 u32At(const QByteArray& r, int at)
{
    return quint32(bitsAt(r, at, 4));
}

inline float f32At(const QByteArray& r, int at)
{
    const quint32 b = u32At(r, at);
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}

inline double f64At(const QByteArray& r, int at)
{
    const quint64 b = bitsAt(r, at, 8);
    double v;
    std::memcpy(&v, &b, 8);
    return v;
}

inline quint32 crcOf(const QByteArray& record)
{
    return quint32(::crc32(0L, reinterpret_cast<const Bytef*>(record.constData()) + 4, uInt(kRecord - 4)));
}

inline void seal(QByteArray& record)
{
    putU32(record, 0, crcOf(record));
}

// The record as a read reply carries it: 18-byte header (signature, code, length 468,
// argument 0, status 1), then the record.
inline QByteArray reply(quint16 code, const QByteArray& record)
{
    QByteArray r(18, '\0');
    putBits(r, 0, 0xFF32, 2);
    putBits(r, 2, code, 2);
    putBits(r, 4, quint64(record.size()), 2);
    putU32(r, 10, 1);
    return r + record;
}

// First offset where two records differ, or -1.
inline int firstDifference(const QByteArray& a, const QByteArray& b)
{
    for (int i = 0; i < qMin(a.size(), b.size()); ++i) {
        if (a[i] != b[i])
            return i;
    }
    return a.size() == b.size() ? -1 : qMin(a.size(), b.size());
}

// ---- Offsets and orders ------------------------------------------------------------------

constexpr int kPreampAt = 4;
constexpr int kFactorAt = 244;
constexpr int kFactor2At = 252;
constexpr int kFixedAt = 260;
constexpr int kPowerMeterAt = 284;
constexpr int kPowerAt = 364;
constexpr int kSwrAt = 412;
constexpr int kOfAt = 452;

// The fixed admin coefficients by their bit patterns.
constexpr quint32 kFixedBits[6] = { 0x405794DD, 0xC1A09573, 0x424A048A, 0xC22A0C21, 0x418E0957, 0xC02EEEC8 };

inline const QStringList kPowerNames { "dsbManuf160", "dsbManuf80", "dsbManuf60", "dsbManuf40", "dsbManuf30",
    "dsbManuf20", "dsbManuf17", "dsbManuf15", "dsbManuf12", "dsbManuf10", "dsbManuf6", "dsbManuf2" };
inline const QStringList kPowerMeterNames { "dsbPowerMeter160", "dsbPowerMeter80", "dsbPowerMeter60",
    "dsbPowerMeter40", "dsbPowerMeter30", "dsbPowerMeter20", "dsbPowerMeter17", "dsbPowerMeter15",
    "dsbPowerMeter12", "dsbPowerMeter10", "dsbPowerMeter6", "dsbPowerMeter2" };
inline const QStringList kSwrNames { "dsbSwrMeter160M", "dsbSwrMeter40M", "dsbSwrMeter20M", "dsbSwrMeter17M",
    "dsbSwrMeter12M", "dsbSwrMeter6M", "dsbSwrMeter2M" };
inline const QStringList kOfNames { "dsbOF0", "dsbOF1", "dsbOF2", "dsbOF3" };
inline const QStringList kPreampNames { "dsbHfPreampM20", "dsbHfPreampM10", "dsbHfPreampM0", "dsbHfPreampP10",
    "dsbVhfPreampM20", "dsbVhfPreampM10", "dsbVhfPreampM0", "dsbVhfPreampP10", "dsbVhfPreampLNAM20",
    "dsbVhfPreampLNAM10", "dsbVhfPreampLNAM0", "dsbVhfPreampLNAP10" };
inline const QStringList kUserPowerNames { "dsb160", "dsb80", "dsb60", "dsb40", "dsb30", "dsb20", "dsb17", "dsb15",
    "dsb12", "dsb10", "dsb6", "dsb2" };

inline QStringList adminNames()
{
    return kPowerNames + kPowerMeterNames + kSwrNames + kOfNames + kPreampNames
        + QStringList { QStringLiteral("dsbAdminFreqCorrect") };
}

// ---- Defaults ------------------------------------------------------------------------------

inline const double kAdminPowerDefaults[12] = { 0.4, 0.4, 0.4, 0.4, 0.4, 0.4, 0.4, 0.4, 0.45, 0.4, 0.4, 0.65 };
inline const double kPreampDefaults[12] = { 30, 20, 10, 0, 40, 30, 20, 10, -20, -20, -20, -20 };
// The user record keeps power / 5 (6 m / 2.5, 2 m as shown).
inline const double kUserDivisor[12] = { 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 2.5, 1 };
inline const double kUserPowerDefaults[12] = { 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 50, 10 };

// The factory admin record.
inline QByteArray defaultAdminRecord()
{
    QByteArray r(kRecord, '\0');
    for (int i = 0; i < 12; ++i)
        putF64(r, kPreampAt + 8 * i, kPreampDefaults[i]);
    putF64(r, kFactorAt, 1.0);
    putF64(r, kFactor2At, 1.0);
    for (int i = 0; i < 6; ++i)
        putU32(r, kFixedAt + 4 * i, kFixedBits[i]);
    for (int i = 0; i < 20; ++i)
        putF32(r, kPowerMeterAt + 4 * i, 1.0f);
    for (int i = 0; i < 12; ++i)
        putF32(r, kPowerAt + 4 * i, float(kAdminPowerDefaults[i]));
    for (int i = 0; i < 4; ++i)
        putU32(r, kOfAt + 4 * i, 64);
    seal(r);
    return r;
}

// A user record of these shown power values (160 m ... 2 m) and frequency correction.
inline QByteArray userRecordOf(const double power[12], double freq)
{
    QByteArray r(kRecord, '\0');
    for (int i = 0; i < 4; ++i)
        putF64(r, kPreampAt + 8 * i, 0.0);
    putF64(r, kFactorAt, 1.0 + freq * 0.01);
    putF64(r, kFactor2At, 1.0);
    for (int i = 0; i < 20; ++i)
        putF32(r, kPowerMeterAt + 4 * i, 1.0f);
    for (int i = 0; i < 12; ++i)
        putF32(r, kPowerAt + 4 * i, float(power[i] / kUserDivisor[i]));
    seal(r);
    return r;
}

// ---- The form ------------------------------------------------------------------------------

// The options panel's form, as device control holds it.
class Form
{
public:
    Form() : m_panel(std::make_unique<Options>(nullptr)), ui(m_panel->ui) {}

    QDoubleSpinBox* spin(const QString& name) const
    {
        auto* s = m_panel->findChild<QDoubleSpinBox*>(name);
        Q_ASSERT_X(s, "caltest::Form::spin", qPrintable(name));
        return s;
    }
    double value(const QString& name) const { return spin(name)->value(); }
    void set(const QString& name, double v) { spin(name)->setValue(v); }

private:
    std::unique_ptr<Options> m_panel;
    // The panel never deletes its device menu: the root, which this stands in for, does.
    std::unique_ptr<QMenu> m_menu { m_panel->menu() };

public:
    Ui_Options& ui;
};

// ---- Distinct values -------------------------------------------------------------------

// Values every admin control can show exactly, none equal to its default or its neighbour's.
inline const double kPower[12] = { 0.11, 0.12, 0.13, 0.14, 0.15, 0.16, 0.17, 0.18, 0.19, 0.21, 0.22, 0.95 };
inline const double kMeter[12] = { 0.5, 0.6, 0.7, 0.8, 0.9, 1.1, 1.2, 1.3, 1.4, 1.5, 1.9, 9.5 };
inline const double kSwr[7] = { -4.9, -3.2, -1.1, 0.3, 1.7, 2.6, 4.8 };
inline const double kOf[4] = { 2.5, 3.0, 5.55, 7.5 };
inline const quint32 kOfRaw[4] = { 64, 77, 142, 191 }; // nearest to shown / 10 x 255, halves up
inline const double kPreamp[12] = { -59.9, -10.5, 0.1, 12.3, 45.6, 33.3, 21.1, 9.9, -1.5, -2.5, -3.5, 59.9 };
inline const double kFreq = 0.0012345678;

inline const double kUserPower[12] = { 100, 55.5, 0.1, 12.3, 45.6, 78.9, 99.9, 1.0, 2.5, 37.7, 12.5, 7.3 };
inline const double kUserFreq = 0.123456;

// The admin record of the distinct values, field by field as the layout places them.
inline QByteArray distinctAdminRecord()
{
    QByteArray r(kRecord, '\0');
    for (int i = 0; i < 12; ++i)
        putF64(r, kPreampAt + 8 * i, kPreamp[i]);
    putF64(r, kFactorAt, 1.0 + kFreq * 0.01);
    putF64(r, kFactor2At, 1.0 + kFreq * 0.01);
    for (int i = 0; i < 6; ++i)
        putU32(r, kFixedAt + 4 * i, kFixedBits[i]);
    for (int i = 0; i < 12; ++i)
        putF32(r, kPowerMeterAt + 4 * i, float(kMeter[i]));
    for (int i = 12; i < 20; ++i)
        putF32(r, kPowerMeterAt + 4 * i, 1.0f);
    for (int i = 0; i < 12; ++i)
        putF32(r, kPowerAt + 4 * i, float(kPower[i]));
    for (int i = 0; i < 7; ++i)
        putF32(r, kSwrAt + 4 * i, float(kSwr[i]));
    for (int i = 0; i < 4; ++i)
        putU32(r, kOfAt + 4 * i, kOfRaw[i]);
    seal(r);
    return r;
}

inline void showDistinctAdmin(Form& f)
{
    for (int i = 0; i < 12; ++i) {
        f.set(kPowerNames[i], kPower[i]);
        f.set(kPowerMeterNames[i], kMeter[i]);
        f.set(kPreampNames[i], kPreamp[i]);
    }
    for (int i = 0; i < 7; ++i)
        f.set(kSwrNames[i], kSwr[i]);
    for (int i = 0; i < 4; ++i)
        f.set(kOfNames[i], kOf[i]);
    f.set("dsbAdminFreqCorrect", kFreq);
}

inline void showDistinctUser(Form& f)
{
    for (int i = 0; i < 12; ++i)
        f.set(kUserPowerNames[i], kUserPower[i]);
    f.set("dsbFreqCoeffUser", kUserFreq);
}

// Every admin control's value, in adminNames() order.
inline QVector<double> adminShown(const Form& f)
{
    QVector<double> v;
    for (const QString& n : adminNames())
        v << f.value(n);
    return v;
}

// The fuzz targets' seeds: ZV_FUZZ_SEEDS=<folder> writes them there.
inline void writeSeed(const QString& name, const QByteArray& bytes)
{
    const QString folder = qEnvironmentVariable("ZV_FUZZ_SEEDS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QFile f(QDir(folder).filePath(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

} // namespace caltest
