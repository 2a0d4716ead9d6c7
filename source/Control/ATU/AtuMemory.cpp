#include "AtuMemory.h"

#include "Common.h"

#include <QDebug>
#include <QDir>
#include <QSettings>
#include <QStringList>

#include <algorithm>

namespace tq::atu
{

namespace
{

const QString kGroup = QStringLiteral("Zavrin2DX_ATU");
const QString kKeyL = QStringLiteral("L");
const QString kKeyC = QStringLiteral("C");
const QString kKeyD = QStringLiteral("D");

QString cellGroup(int index)
{
    return QStringLiteral("cell_") + QString::number(index);
}

// L and C are 16-bit on the tuner; a wider number in the file keeps its low 16 bits.
quint16 readSetting(QSettings& settings, const QString& key, const QString& cell)
{
    const QVariant value = settings.value(key, 0);
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!ok) {
        qWarning().noquote() << QStringLiteral(
            "AtuMemory::readSettings(): %1/%2 in %3 is not a number, read as 0")
                                    .arg(cell, key, settings.fileName());
        return 0;
    }
    if (number < 0 || number > 0xFFFF)
        qWarning().noquote() << QStringLiteral(
            "AtuMemory::readSettings(): %1/%2 = %3 in %4 is out of range, keeping its low 16 bits")
                                    .arg(cell, key)
                                    .arg(number)
                                    .arg(settings.fileName());
    return quint16(quint64(number) & 0xFFFFu);
}

} // namespace

AtuMemory::AtuMemory(QObject* parent)
    : QObject(parent)
{
}

QString AtuMemory::fileName()
{
    return Common::settingsPath() + QStringLiteral("/atu_base_dx.ini");
}

int AtuMemory::indexOfMemory(long long hz) const
{
    return int(std::clamp(hz, 0LL, kTopHz) / kCellWidthHz);
}

void AtuMemory::setEnable(bool on)
{
    enabled = on;
}

void AtuMemory::setFrequency(long long hz)
{
    frequency = hz;
}

int AtuMemory::currentCell() const
{
    if (quint64(frequency) > quint64(kTopHz))
        return -1;
    return int(frequency / kCellWidthHz);
}

void AtuMemory::setParam(const ATU_STATE& state)
{
    const int cell = currentCell();
    if (!enabled || cell < 0)
        return;
    cells[std::size_t(cell)] = state;
}

std::optional<ATU_STATE> AtuMemory::param() const
{
    const int cell = currentCell();
    if (!enabled || cell < 0)
        return std::nullopt;
    return cells[std::size_t(cell)];
}

void AtuMemory::save()
{
    const QString folder = Common::settingsPath();
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << QStringLiteral(
            "AtuMemory::save(): cannot create the folder %1; tuner states not saved")
                                    .arg(folder);
        return;
    }
    QSettings settings(fileName(), QSettings::IniFormat);
    writeSettings(&settings);
}

void AtuMemory::restore()
{
    QSettings settings(fileName(), QSettings::IniFormat);
    readSettings(&settings);
}

void AtuMemory::writeSettings(QSettings* settings)
{
    if (!settings) {
        qWarning() << "AtuMemory::writeSettings(): no settings given; tuner states not saved";
        return;
    }
    settings->beginGroup(kGroup);
    for (int i = 0; i < kCellCount; ++i) {
        const std::optional<ATU_STATE>& cell = cells[std::size_t(i)];
        if (!cell)
            continue;
        settings->beginGroup(cellGroup(i));
        settings->setValue(kKeyL, int(cell->L));
        settings->setValue(kKeyC, int(cell->C));
        settings->setValue(kKeyD, cell->D != 0);
        settings->endGroup();
    }
    settings->endGroup();
    settings->sync();
    if (settings->status() != QSettings::NoError)
        qWarning().noquote() << QStringLiteral(
            "AtuMemory::writeSettings(): cannot write %1; tuner states not saved")
                                    .arg(settings->fileName());
}

void AtuMemory::readSettings(QSettings* settings)
{
    if (!settings) {
        qWarning() << "AtuMemory::readSettings(): no settings given; nothing read";
        return;
    }
    if (settings->status() == QSettings::FormatError)
        qWarning().noquote() << QStringLiteral(
            "AtuMemory::readSettings(): %1 is not a valid INI file; reading what could be parsed")
                                    .arg(settings->fileName());
    settings->beginGroup(kGroup);
    // Only the cells the file holds, each under exactly the name a save gives it.
    for (const QString& name : settings->childGroups()) {
        bool ok = false;
        const int i = name.startsWith(QLatin1String("cell_")) ? name.midRef(5).toInt(&ok) : -1;
        if (!ok || i < 0 || i >= kCellCount || name != cellGroup(i))
            continue;
        settings->beginGroup(name);
        ATU_STATE state;
        state.L = readSetting(*settings, kKeyL, name);
        state.C = readSetting(*settings, kKeyC, name);
        state.D = settings->value(kKeyD, false).toBool() ? 1 : 0;
        state.reserved = 0;
        cells[std::size_t(i)] = state;
        settings->endGroup();
    }
    settings->endGroup();
}

} // namespace tq::atu
