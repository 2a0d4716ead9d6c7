/*
 * Drives a TrxControl and turns what it does into short text events, so a test can compare the
 * order of effects as strings. TrxRig's constructor connects the control's signals to lambdas that
 * write to the log, while the recording DSP and keyer classes log the calls they receive. A test
 * sets mode, frequency and break-in through the rig, calls prepareFor() and then press() for a key
 * source, and lets settle() run the event loop before it reads the log.
 */
#include "TrxFixture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace trxtest {

QString b(bool v)
{
    return v ? QStringLiteral("1") : QStringLiteral("0");
}

// Matching is by plain prefix and keeps the logged order: "mox" also picks up "moxEnable(0,1)",
// while "mox(" picks only the mox signal. An empty prefix list gives an empty result.
QStringList EventLog::only(const QStringList& prefixes) const
{
    QStringList out;
    for (const QString& e : all()) {
        for (const QString& p : prefixes) {
            if (e.startsWith(p)) {
                out << e;
                // Stops at the first match, so an event that fits two prefixes is listed once.
                break;
            }
        }
    }
    return out;
}

QString EventLog::last(const QString& prefix) const
{
    // Both reverse iterators must come from the same list, so it is held in a local. With no match
    // the result is a null string.
    const QStringList events = all();
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        if (it->startsWith(prefix))
            return *it;
    }
    return {};
}

Mode RecordingTrxDsp::mode(unsigned int receiver)
{
    return modes.at(receiver);
}

void RecordingTrxDsp::setActiveTransmitter(unsigned int index, bool on)
{
    log.add(QStringLiteral("hub.setActiveTransmitter(%1,%2)").arg(index).arg(b(on)));
}

void RecordingTrxDsp::setRxTxMode(bool tx, bool force)
{
    log.add(QStringLiteral("hub.setRxTxMode(%1,%2)").arg(b(tx), b(force)));
}

void RecordingTrxDsp::setTxToneMode(bool on)
{
    log.add(QStringLiteral("hub.setTxToneMode(%1)").arg(b(on)));
}

void RecordingTrxDsp::setTxMute()
{
    log.add(QStringLiteral("hub.setTxMute"));
}

void RecordingTrxDsp::setTxCwInSsb(bool on)
{
    log.add(QStringLiteral("hub.setTxCwInSsb(%1)").arg(b(on)));
}

void RecordingTrxDsp::setVacPtt(bool on)
{
    log.add(QStringLiteral("hub.setVacPtt(%1)").arg(b(on)));
}

void RecordingTrxDsp::setMonitorEnable(bool on)
{
    log.add(QStringLiteral("hub.setMonitorEnable(%1)").arg(b(on)));
}

void RecordingCwControl::record(const QString& text)
{
    {
        // The lock covers only the append and is released before the log is called. The calling
        // thread is stored with the text, so keying can be traced to its thread.
        QMutexLocker lock(&mutex);
        recorded.append({ text, QThread::currentThread() });
    }
    log.add(text);
}

// The text tells the overloads apart: (1, true, false) logs "paddle[1](1,0)", and (true, false)
// logs "paddle(1,0)".
void RecordingCwControl::setKeyer(unsigned int transmitter, bool dash, bool dot)
{
    record(QStringLiteral("paddle[%1](%2,%3)").arg(transmitter).arg(b(dash), b(dot)));
}

void RecordingCwControl::setKeyer(unsigned int transmitter, bool state)
{
    record(QStringLiteral("key[%1](%2)").arg(transmitter).arg(b(state)));
}

void RecordingCwControl::setKeyer(bool dash, bool dot)
{
    record(QStringLiteral("paddle(%1,%2)").arg(b(dash), b(dot)));
}

void RecordingCwControl::setKeyer(bool state)
{
    record(QStringLiteral("key(%1)").arg(b(state)));
}

QList<DeviceFunctionsAbstract::AmatureBand> regionOneBands()
{
    return {
        { 1810000, 2000000, QStringLiteral("160m") },
        { 3500000, 3800000, QStringLiteral("80m") },
        { 14000000, 14350000, QStringLiteral("20m") },
    };
}

TrxRig::TrxRig(unsigned receivers)
{
    functions.bands = regionOneBands();
    trx.setCwControl(&keyer);
    // These connections have no context object, so each lambda runs directly in the emitting
    // thread, before the emit returns.
    QObject::connect(&trx, &TrxControl::mox, [this](bool on) { log.add(QStringLiteral("mox(%1)").arg(b(on))); });
    QObject::connect(&trx, &TrxControl::tone, [this](bool on) { log.add(QStringLiteral("tone(%1)").arg(b(on))); });
    // Builds one handler per signal name. Only the pointer is captured, so the name must outlive
    // the connection, as a string literal does.
    const auto channelSignal = [this](const char* name) {
        return [this, name](uint ch, bool on) {
            log.add(QStringLiteral("%1(%2,%3)").arg(QLatin1String(name)).arg(ch).arg(b(on)));
        };
    };
    QObject::connect(&trx, &TrxControl::moxChacked, channelSignal("moxChacked"));
    QObject::connect(&trx, &TrxControl::moxEnable, channelSignal("moxEnable"));
    QObject::connect(&trx, &TrxControl::trxLock, channelSignal("trxLock"));
    QObject::connect(&trx, &TrxControl::toneChacked, channelSignal("toneChacked"));
    QObject::connect(&trx, &TrxControl::voxEnabled, channelSignal("voxEnabled"));
    QObject::connect(&trx, &TrxControl::cwState, [this](SDR::CwParam p) {
        log.add(QStringLiteral("cwState(%1,%2)").arg(b(p.enable), b(p.breakIn)));
    });
    // Fixed notation with one decimal keeps large values out of exponent form: 14100000 logs as
    // "14100000.0".
    QObject::connect(&trx, &TrxControl::txFreq,
        [this](double hz) { log.add(QStringLiteral("txFreq(%1)").arg(QString::number(hz, 'f', 1))); });
    QObject::connect(&trx, qOverload<uint, bool>(&TrxControl::keyerProg), [this](uint t, bool key) {
        log.add(QStringLiteral("keyerProg(%1,%2)").arg(t).arg(b(key)));
    });
    QObject::connect(&trx, qOverload<uint, bool, bool>(&TrxControl::keyerProg), [this](uint t, bool d, bool o) {
        log.add(QStringLiteral("keyerProg(%1,%2,%3)").arg(t).arg(b(d), b(o)));
    });
    QObject::connect(&mon, &MonControl::monChanged, [this](bool on) { log.add(QStringLiteral("monChanged(%1)").arg(b(on))); });
    QObject::connect(&enable, &TrxEnableControl::trxEnable,
        [this](uint t, bool on) { log.add(QStringLiteral("trxEnable(%1,%2)").arg(t).arg(b(on))); });

    trx.setReceivers(receivers);
    setMode(0, DeviceFunctionsAbstract::USB);
    setMode(1, DeviceFunctionsAbstract::USB);
    setFreq(0, kInBand);
    setFreq(1, kInBand);
    // Cleared last, because the setup calls above can already emit into the connected handlers.
    log.clear();
    keyer.clear();
}

void TrxRig::setMode(unsigned ch, Mode mode)
{
    // Stored before the control is told, so a mode() query made during setModulation() sees the
    // new value.
    dsp.modes.at(ch) = mode;
    trx.setModulation(ch, mode);
}

void TrxRig::setBreakIn(bool on)
{
    // Starts from a fresh CwParam on each call, so the other fields return to their defaults.
    SDR::CwParam p;
    p.breakIn = on;
    trx.setCw(p);
}

void TrxRig::setFreq(unsigned ch, double hz)
{
    enable.setDdsFreq(ch, 0, hz);
    enable.setDdsFreq(ch, 1, hz);
}

void TrxRig::settle(int ms)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    if (ms > 0) {
        QEventLoop loop;
        // A precise timer keeps the wait close to ms; the default coarse type may fire about 5%
        // early.
        QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QCoreApplication::processEvents();
}

QString sourceName(Source s)
{
    // Indexed by the enum's value, so the order here must follow the declaration of Source.
    static const char* const names[] = { "GUI", "ECoder", "COM", "COM2", "FootSw", "ANY", "PB", "MH31", "CW key",
        "VOX", "serial PTT 1", "serial PTT 2", "TUNE" };
    return QString::fromLatin1(names[int(s)]);
}

const QList<Source>& hostSources()
{
    static const QList<Source> list { Source::GUI, Source::ECoder, Source::COM, Source::COM2, Source::FootSw };
    return list;
}

// PB, MH31, CWKey and VOX ignore ch, and Serial1 passes a fixed 0. Tune goes through the tone call
// instead of a PTT one.
void press(TrxRig& rig, Source s, unsigned ch, bool on)
{
    TrxControl& t = rig.trx;
    switch (s) {
    case Source::GUI: t.setPtt_GUI(ch, on); break;
    case Source::ECoder: t.setPtt_ECoder(ch, on); break;
    case Source::COM: t.setPtt_COM(ch, on); break;
    case Source::COM2: t.setPtt_COM2(ch, on); break;
    case Source::FootSw: t.setPtt_FootSw(ch, on); break;
    case Source::ANY: t.setPtt_ANY(ch, on); break;
    case Source::PB: t.setPtt_PB(on); break;
    case Source::MH31: t.setPtt_MH31(on); break;
    case Source::CWKey: t.setPtt_CW(on); break;
    case Source::VOX: t.setPtt_VOX(on); break;
    case Source::Serial1: t.setPtt_SecondaryKey(0, on); break;
    case Source::Serial2: t.setPtt_SecondaryKey2(ch, on); break;
    case Source::Tune: t.setTone_GUI(ch, on); break;
    }
}

// Only CWKey and VOX need setup; other sources leave the rig unchanged. Break-in is set for the
// whole rig, so ch matters only for VOX availability.
void prepareFor(TrxRig& rig, Source s, unsigned ch)
{
    if (s == Source::CWKey)
        rig.setBreakIn(true);
    if (s == Source::VOX) {
        rig.trx.setVoxAvalible(ch, true);
        rig.trx.setVoxTimeout(kShortHangMs);
    }
}

} // namespace trxtest
