/*
 * Remembers tuner states by frequency, one optional state per cell of equal width, and keeps them
 * in an INI file. The frequency set last picks the cell that setParam() fills and param() reads;
 * both do nothing useful while the memory is off or the frequency lies outside the range. save()
 * and restore() handle the file and its checks, then pass an open QSettings to writeSettings() and
 * readSettings(), which hold the layout: one outer group with a subgroup per filled cell.
 */
#include "AtuMemory.h"

#include "Common.h"
#include "utils/SettingsCheck.h"
#include "utils/SettingsLock.h"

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
quint16 readWord(utils::SettingsCheck& check, const QString& key)
{
    const qlonglong number = check.integer(key, 0, utils::SettingsCheck::Expected);
    // Going through quint64 makes the cut well defined for negatives too: 70000 becomes 4464 and
    // -1 becomes 65535. Both are reported below.
    const quint16 word = quint16(quint64(number) & 0xFFFFu);
    if (number < 0 || number > 0xFFFF)
        check.outOfRange(key, number, 0, 0xFFFF, QStringLiteral("its low 16 bits %1 kept").arg(word));
    return word;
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

// Clamps, so a frequency outside the range lands in the first or last cell, where currentCell()
// answers -1 instead.
int AtuMemory::indexOfMemory(long long hz) const
{
    return int(std::clamp(hz, 0LL, kTopHz) / kCellWidthHz);
}

// Switching off only blocks setParam() and param(); the cells stay in memory and save() still
// writes them.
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
    // The unsigned comparison catches both ends at once: a negative frequency turns into a huge
    // number and fails like one above the top.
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

// An empty result means switched off, out of range or a cell never filled; the caller cannot tell
// which.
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
    utils::clearDeadSettingsLock(fileName());
    QSettings settings(fileName(), QSettings::IniFormat);
    // Written under a temporary name and renamed over the old file: a crash in the middle
    // keeps the memory as it was saved last, never half of it.
    settings.setAtomicSyncRequired(true);
    writeSettings(&settings);
}

void AtuMemory::restore()
{
    // Refused before QSettings opens it: its reader would rebuild such a value as it opens.
    if (!utils::iniValuesArePlain(fileName(), __PRETTY_FUNCTION__))
        return;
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
        // Empty cells are skipped, not removed, so a group the file already has for such a cell
        // stays there.
        if (!cell)
            continue;
        settings->beginGroup(cellGroup(i));
        settings->setValue(kKeyL, int(cell->L));
        settings->setValue(kKeyC, int(cell->C));
        settings->setValue(kKeyD, cell->D != 0);
        settings->endGroup();
    }
    settings->endGroup();
    // QSettings would otherwise write later; syncing now makes status() below tell how this write
    // went.
    settings->sync();
    if (settings->status() != QSettings::NoError)
        qWarning().noquote() << QStringLiteral(
            "AtuMemory::writeSettings(): cannot write %1; tuner states not saved")
                                    .arg(settings->fileName());
}

// Merges into memory: a cell the file does not hold keeps its present state.
void AtuMemory::readSettings(QSettings* settings)
{
    if (!settings) {
        qWarning() << "AtuMemory::readSettings(): no settings given; nothing read";
        return;
    }
    utils::SettingsCheck check(*settings, __PRETTY_FUNCTION__);
    check.checkFile();
    check.expectGroup(kGroup);
    settings->beginGroup(kGroup);
    // Only the cells the file holds, each under exactly the name a save gives it.
    for (const QString& name : settings->childGroups()) {
        bool ok = false;
        const int i = name.startsWith(QLatin1String("cell_")) ? name.midRef(5).toInt(&ok) : -1;
        // Comparing with the rebuilt name rejects other spellings of a number: "cell_007" parses
        // as 7 but is not "cell_7", so two groups cannot fill one cell. Skipping before
        // beginGroup() keeps the group nesting balanced.
        if (!ok || i < 0 || i >= kCellCount || name != cellGroup(i))
            continue;
        settings->beginGroup(name);
        ATU_STATE state;
        state.L = readWord(check, kKeyL);
        state.C = readWord(check, kKeyC);
        state.D = check.boolean(kKeyD, false, utils::SettingsCheck::Expected) ? 1 : 0;
        state.reserved = 0;
        cells[std::size_t(i)] = state;
        settings->endGroup();
    }
    settings->endGroup();
}

} // namespace tq::atu
