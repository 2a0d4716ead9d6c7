// Arbitrary bytes as the tuner memory's "atu_base_dx.ini": reading must fill only cells
// that exist, with reserved 0 and D 0 or 1, and a save of what was read must read back the same.
#include "Common.h"
#include "Control/ATU/AtuMemory.h"
#include "PrivateConfig.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::usePrivateConfigFolder("fuzz_atu_memory_ini");
    static const bool folder = QDir().mkpath(Common::settingsPath());
    if (!folder)
        return 0;
    const QString path = tq::atu::AtuMemory::fileName();
    if (!fuzzsupport::writeInput(path, data, size))
        return 0;
    tq::atu::AtuMemory memory;
    memory.restore();
    memory.setEnable(true);
    std::optional<ATU_STATE> read[tq::atu::AtuMemory::kCellCount];
    for (int i = 0; i < tq::atu::AtuMemory::kCellCount; ++i) {
        memory.setFrequency(qint64(i) * tq::atu::AtuMemory::kCellWidthHz);
        read[i] = memory.param();
        if (read[i] && (read[i]->reserved != 0 || read[i]->D > 1))
            abort();
    }
    QFile::remove(path);
    memory.save();
    tq::atu::AtuMemory again;
    again.restore();
    again.setEnable(true);
    for (int i = 0; i < tq::atu::AtuMemory::kCellCount; ++i) {
        again.setFrequency(qint64(i) * tq::atu::AtuMemory::kCellWidthHz);
        if (again.param().has_value() != read[i].has_value() || (read[i] && *again.param() != *read[i]))
            abort();
    }
    fuzzsupport::forgetSettingsFiles({ path });
    return 0;
}
