#pragma once
// A tuner sequencer on a clock the test sets, with every signal written into one ordered
// log: "lock", "drive 1 0.3", "status 0", ...
#include <QObject>
#include <QStringList>

#include "Control/ATU/AtuControl.h"

namespace atutest
{

using tq::atu::AtuContext;

// A drive as the log shows it: 9 digits tell every float apart.
inline QString driveEntry(unsigned int transceiver, float value)
{
    return QStringLiteral("drive %1 %2").arg(transceiver).arg(double(value), 0, 'g', 9);
}

inline QString statusEntry(qint64 value)
{
    return QStringLiteral("status %1").arg(value);
}

// One ramp step as the tuner's ramp is documented: the sum formed in double, kept as float.
inline float rampStep(float drive)
{
    return float(double(drive) + 0.02);
}

class AtuRig
{
public:
    // Declared before the sequencer: its destructor still emits into them.
    qint64 now = 0;
    QStringList log;
    int statusInProgress = 0;
    AtuContext atu;

    AtuRig() { wire(atu, log, statusInProgress, now); }

    static void wire(AtuContext& atu, QStringList& log, int& inProgress, qint64& now)
    {
        atu.setClock([&now] { return now; });
        QObject::connect(&atu, &AtuContext::tuneDriveChanged,
            [&log](unsigned int t, float d) { log << driveEntry(t, d); });
        QObject::connect(&atu, &AtuContext::status, [&log, &inProgress](AtuContext::Status s) {
            log << statusEntry(qint64(s));
            if (s == AtuContext::InProgress)
                ++inProgress;
        });
        QObject::connect(&atu, &AtuContext::begin, [&log] { log << "begin"; });
        QObject::connect(&atu, &AtuContext::end, [&log] { log << "end"; });
        QObject::connect(&atu, &AtuContext::atuDefault, [&log] { log << "atuDefault"; });
        QObject::connect(&atu, &AtuContext::finish, [&log] { log << "finish"; });
        QObject::connect(&atu, &AtuContext::lock, [&log] { log << "lock"; });
        QObject::connect(&atu, &AtuContext::unlock, [&log] { log << "unlock"; });
    }

    // Runs one tick at the given clock time and answers what it emitted.
    QStringList tickAt(qint64 ms)
    {
        now = ms;
        return tick();
    }
    QStringList tick()
    {
        const int before = log.size();
        atu.onProcess();
        return log.mid(before);
    }
    QStringList take()
    {
        const QStringList out = log;
        log.clear();
        return out;
    }

    template <class S> bool in() const { return dynamic_cast<const S*>(atu.currentStateObject()) != nullptr; }

    // From idle, drive 0.5 saved, to the first tick of the ramp (power already down).
    void toPowerUp(unsigned int transceiver = 1)
    {
        atu.setDrive(0.5f);
        atu.open();
        now = 0;
        atu.start(transceiver);
        atu.setSwr(1.5f);
        tickAt(300);
        atu.setPower(0.0f);
        tickAt(320);
    }
    // From idle to the tuning request, power at the tuning level.
    void toTunning(unsigned int transceiver = 1)
    {
        toPowerUp(transceiver);
        atu.setPower(12.0f);
        tickAt(340);
    }
    // From idle to the status window, opened at clock time `at`.
    void toWaitStatus(qint64 at = 1000)
    {
        toTunning();
        atu.setAtuFlag(false);
        tickAt(at);
    }
};

} // namespace atutest
