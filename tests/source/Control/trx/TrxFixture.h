#pragma once
// Transmit/receive control on its own: the hub and device control's key input are recording
// doubles writing into one event log, so a test sees every side of a transition in order.
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <array>

#include "Control/trx/CwControlAbstract.h"
#include "Control/trx/MonControl.h"
#include "Control/trx/TrxControl.h"
#include "Control/trx/TrxDspAbstract.h"
#include "Control/trx/TrxEnableControl.h"
#include "FunctionsZavrin2DX.h"

namespace trxtest {

using Mode = DeviceFunctionsAbstract::Mode;

// Everything the hub, the key input, the monitor and the signals of transmit/receive control
// were told, as "name(args)" with bools as 0/1. Thread-safe: the keyer runs on a thread.
class EventLog
{
public:
    void add(const QString& e)
    {
        QMutexLocker lock(&mutex);
        events.append(e);
    }
    QStringList all() const
    {
        QMutexLocker lock(&mutex);
        return events;
    }
    void clear()
    {
        QMutexLocker lock(&mutex);
        events.clear();
    }
    // The events whose text starts with one of the prefixes, in order.
    QStringList only(const QStringList& prefixes) const;
    int count(const QString& event) const { return all().count(event); }
    // The last event starting with prefix, empty when none.
    QString last(const QString& prefix) const;
    bool contains(const QString& event) const { return all().contains(event); }

private:
    mutable QMutex mutex;
    QStringList events;
};

QString b(bool v);

// The hub behind the seam. modes answers mode(); the rest only records.
class RecordingTrxDsp : public QObject, public TrxDspAbstract
{
    Q_OBJECT
public:
    explicit RecordingTrxDsp(EventLog& log)
        : log(log)
    {
    }
    std::array<Mode, 2> modes { DeviceFunctionsAbstract::USB, DeviceFunctionsAbstract::USB };

    Mode mode(unsigned int receiver) override;
    void setActiveTransmitter(unsigned int index, bool on) override;
    void setRxTxMode(bool tx, bool force) override;
    void setTxToneMode(bool on) override;
    void setTxMute() override;
    void setTxCwInSsb(bool on) override;
    void setVacPtt(bool on) override;
    void setMonitorEnable(bool on) override;
    QObject* object() override { return this; }

signals:
    void sTxVoicePlaying(bool on);

private:
    EventLog& log;
};

// Device control's key input: records each call ("key(b)", "paddle(d,d)") and its thread.
class RecordingCwControl : public CwControlAbstract
{
public:
    explicit RecordingCwControl(EventLog& log)
        : log(log)
    {
    }
    void setKeyer(unsigned int transmitter, bool dash, bool dot) override;
    void setKeyer(unsigned int transmitter, bool state) override;
    void setKeyer(bool dash, bool dot) override;
    void setKeyer(bool state) override;

    struct Call {
        QString text;
        QThread* thread;
    };
    QVector<Call> calls() const
    {
        QMutexLocker lock(&mutex);
        return recorded;
    }
    void clear()
    {
        QMutexLocker lock(&mutex);
        recorded.clear();
    }

private:
    void record(const QString& text);
    EventLog& log;
    mutable QMutex mutex;
    QVector<Call> recorded;
};

// The capability object with a band list the test sets.
class TestFunctions : public FunctionsZavrin2DX
{
public:
    QList<AmatureBand> bands;
    int listCalls = 0;
    QList<AmatureBand> listAmatureBands() override
    {
        ++listCalls;
        return bands;
    }
};

// Region 1's 160, 80 and 20 m bands.
QList<DeviceFunctionsAbstract::AmatureBand> regionOneBands();

constexpr double kInBand = 14100000.0;
// The VOX hang the rigs use unless a test measures the real one.
constexpr int kShortHangMs = 20;

// The whole of transmit/receive control around the doubles: two channels in use, both
// transceivers tuned in band, USB, break-in off, no delay, log cleared.
struct TrxRig {
    EventLog log;
    TestFunctions functions;
    RecordingTrxDsp dsp { log };
    MonControl mon { &dsp };
    TrxEnableControl enable { &functions };
    TrxControl trx { &enable, &dsp, &mon };
    RecordingCwControl keyer { log };

    explicit TrxRig(unsigned receivers = 2);
    void setMode(unsigned ch, Mode mode);
    void setBreakIn(bool on);
    void setFreq(unsigned ch, double hz);
    // Processes queued events and timers for ms.
    static void settle(int ms = 0);
    // Processes events until cond holds; false after limitMs.
    template <typename Cond>
    static bool waitFor(Cond cond, int limitMs = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (!cond()) {
            if (t.elapsed() > limitMs)
                return false;
            settle(1);
        }
        return true;
    }
};

// Every way to ask for transmit. Serial1 and Serial2 are the serial keyer's PTT lines.
enum class Source { GUI, ECoder, COM, COM2, FootSw, ANY, PB, MH31, CWKey, VOX, Serial1, Serial2, Tune };
QString sourceName(Source s);
// The host's five keying sources, which name their channel.
const QList<Source>& hostSources();
// Presses (on) or releases the source; ch is the channel of host sources, TUNE and Serial2.
void press(TrxRig& rig, Source s, unsigned ch, bool on);
// Makes the rig able to key ch from s: break-in for the CW key, VOX allowed on ch (with the
// short hang) for VOX.
void prepareFor(TrxRig& rig, Source s, unsigned ch);

} // namespace trxtest
Q_DECLARE_METATYPE(trxtest::Source)
