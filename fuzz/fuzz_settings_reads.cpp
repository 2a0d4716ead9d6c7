// Arbitrary bytes as the settings file that the knob and key classes and the IQ recorder
// read their stored values from (every key garbled, wrong-typed or out of range): each
// reading ends with a value its class can work with, and what it then writes reads back
// the same.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "KeptApplication.h"
#include "PrivateConfig.h"
#include "file/IqRecorder.h"
#include "keycontrol/KeyControl.h"
#include "keycontrol/KnobControl.h"

namespace {
void check(bool cond)
{
    if (!cond)
        std::abort();
}

// The step id the knob class announces when it has read its settings.
int readStepId(KnobControl& knobs, QSettings& settings)
{
    int id = -1;
    const QMetaObject::Connection c =
        QObject::connect(&knobs, &KnobControl::stepChanged, [&id](int value) { id = value; });
    knobs.readSettings(&settings);
    QObject::disconnect(c);
    return id;
}

QString folder()
{
    return fuzzsupport::scratchFolder("fuzz_settings_reads");
}

struct Kept {
    IqRecorder recorder;
    KnobControl knobs;
    KeyControl keys;
    KeyControl again;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static char name[] = "fuzz_settings_reads";
    static const bool ready = [] {
        fuzzsupport::usePrivateConfigFolder("fuzz_settings_reads");
        // The recorder's form makes its default folder below the home folder.
        qputenv("HOME", (folder() + QStringLiteral("/home")).toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return !folder().isEmpty();
    }();
    // The classes live for the whole run, as they do in the plug-in; each reading replaces
    // what the last one set.
    Kept& kept = fuzzsupport::keptWithApplication<Kept>(name);
    IqRecorder& recorder = kept.recorder;
    KnobControl& knobs = kept.knobs;
    KeyControl& keys = kept.keys;
    KeyControl& again = kept.again;
    if (!ready)
        return 0;

    static const QString path = folder() + QStringLiteral("/settings.ini");
    if (!fuzzsupport::writeInput(path, data, size))
        return 0;
    // What the classes write goes to a store that lives for the whole run and is never
    // synced: a file written per input, with QSettings' lock file, would hold the target to a
    // few hundred inputs a second. Every input writes every key it reads back.
    static QSettings written(folder() + QStringLiteral("/written.ini"), QSettings::IniFormat);
    {
        QSettings garbled(path, QSettings::IniFormat);

        const int step = readStepId(knobs, garbled);
        check(step >= KnobControl::Step0 && step <= KnobControl::Step100);
        knobs.writeSettings(&written);
        knobs.setCurrentStepId(KnobControl::Step0);
        check(readStepId(knobs, written) == step);

        keys.readSettings(&garbled);
        const bool swap = keys.swapDI();
        keys.writeSettings(&written);
        again.readSettings(&written);
        check(again.swapDI() == swap);

        const QString pathBefore = recorder.path();
        recorder.readSettings(&garbled);
        const tq::file::IQFile::Format format = recorder.format();
        check(format == tq::file::IQFile::Own || format == tq::file::IQFile::Wave || format == tq::file::IQFile::Hdsdr);
        const QString pathAfter = recorder.path();
        check(pathAfter == pathBefore || QFileInfo(pathAfter).isDir());
        recorder.writeSettings(&written);
        recorder.readSettings(&written);
        check(recorder.format() == format && recorder.path() == pathAfter);
    }
    fuzzsupport::forgetSettingsFiles({ path });
    return 0;
}
