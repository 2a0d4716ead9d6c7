/*
 * Stands in for a serial device in tests: calls made through the backend interface are logged and
 * then answered from a script or a default, with no hardware touched. Logged calls and scripted
 * results share one mutex, while the line levels, the open flag and the recording switch are
 * atomics, so a timer thread can poll the lines without that lock once recording is off.
 * ScriptedSerialFactory installs itself as the source of backends for SerialPortControl and notes
 * the order in which the ones it made are destroyed.
 */
#include "support/serialport/ScriptedSerialPort.h"

namespace zvtest
{

ScriptedSerialPort::ScriptedSerialPort(const QStringList& devices)
    : m_devices(devices)
{
}

ScriptedSerialPort::~ScriptedSerialPort() = default;

void ScriptedSerialPort::setDevices(const QStringList& devices)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_devices = devices;
}

void ScriptedSerialPort::setOpenFailure(const QString& errorText)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_openError = errorText;
}

void ScriptedSerialPort::setAnswer(const QString& op, const QVariant& result)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_answers.insert(op, result);
}

QList<ScriptedSerialPort::Call> ScriptedSerialPort::calls() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_calls;
}

QStringList ScriptedSerialPort::ops() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    QStringList names;
    for (const Call& c : m_calls)
        names << c.op;
    return names;
}

void ScriptedSerialPort::clearCalls()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_calls.clear();
}

QIODevice::OpenMode ScriptedSerialPort::openMode() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_mode;
}

// Takes m_mutex itself, and std::mutex is not recursive, so the overrides call this before taking
// their own guard; the other order would deadlock.
void ScriptedSerialPort::record(const char* op, const QVariantList& args) const
{
    // Leaves before the lock and the string conversion, so an unrecorded line read neither blocks
    // nor allocates here.
    if (!m_recording.load())
        return;
    std::lock_guard<std::mutex> g(m_mutex);
    m_calls.append(Call { QString::fromLatin1(op), args });
}

// A scripted result stays in the map after use, so later calls get it again until setAnswer()
// replaces it. An operation without one gets the fallback.
QVariant ScriptedSerialPort::answer(const char* op, const QVariant& fallback) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_answers.value(QString::fromLatin1(op), fallback);
}

QString ScriptedSerialPort::errorText()
{
    record("errorText");
    std::lock_guard<std::mutex> g(m_mutex);
    // A text scripted for errorText wins over the one given to setOpenFailure().
    return m_answers.value(QStringLiteral("errorText"), m_openError).toString();
}

QStringList ScriptedSerialPort::devices() const
{
    record("devices");
    std::lock_guard<std::mutex> g(m_mutex);
    return m_answers.value(QStringLiteral("devices"), m_devices).toStringList();
}

void ScriptedSerialPort::setPort(const QString& name)
{
    record("setPort", { name });
    std::lock_guard<std::mutex> g(m_mutex);
    m_name = name;
}

QString ScriptedSerialPort::portName() const
{
    record("portName");
    std::lock_guard<std::mutex> g(m_mutex);
    return m_answers.value(QStringLiteral("portName"), m_name).toString();
}

bool ScriptedSerialPort::open(QIODevice::OpenMode mode)
{
    record("open", { int(mode) });
    std::lock_guard<std::mutex> g(m_mutex);
    // A configured failure leaves before the mode and the open flag change, so isOpen() keeps its
    // earlier value.
    if (!m_openError.isEmpty())
        return false;
    m_mode = mode;
    m_open.store(true);
    return m_answers.value(QStringLiteral("open"), true).toBool();
}

void ScriptedSerialPort::close()
{
    record("close");
    std::lock_guard<std::mutex> g(m_mutex);
    m_mode = QIODevice::NotOpen;
    m_open.store(false);
}

// Logs and answers but keeps no value: after setRate(3, ...) rate() still gives 0 unless a rate
// was scripted. The setters for data bits, parity, stop bits and flow control work the same way.
bool ScriptedSerialPort::setRate(int rateIndex, Direction direction)
{
    record("setRate", { rateIndex, int(direction) });
    return answer("setRate", true).toBool();
}

int ScriptedSerialPort::rate(Direction direction) const
{
    record("rate", { int(direction) });
    return answer("rate", 0).toInt();
}

bool ScriptedSerialPort::setDataBits(DataBits bits)
{
    record("setDataBits", { int(bits) });
    return answer("setDataBits", true).toBool();
}

SerialPortAbstract::DataBits ScriptedSerialPort::dataBits() const
{
    record("dataBits");
    // Enums travel through the script as plain ints, so a test scripts int(Data8) and the cast
    // restores the type.
    return DataBits(answer("dataBits", int(Data8)).toInt());
}

bool ScriptedSerialPort::setParity(Parity parity)
{
    record("setParity", { int(parity) });
    return answer("setParity", true).toBool();
}

SerialPortAbstract::Parity ScriptedSerialPort::parity() const
{
    record("parity");
    return Parity(answer("parity", int(NoParity)).toInt());
}

bool ScriptedSerialPort::setStopBits(StopBits bits)
{
    record("setStopBits", { int(bits) });
    return answer("setStopBits", true).toBool();
}

SerialPortAbstract::StopBits ScriptedSerialPort::stopBits() const
{
    record("stopBits");
    return StopBits(answer("stopBits", int(OneStop)).toInt());
}

bool ScriptedSerialPort::setFlowControl(FlowControl flow)
{
    record("setFlowControl", { int(flow) });
    return answer("setFlowControl", true).toBool();
}

SerialPortAbstract::FlowControl ScriptedSerialPort::flowControl() const
{
    record("flowControl");
    return FlowControl(answer("flowControl", int(NoFlowControl)).toInt());
}

bool ScriptedSerialPort::setDtr(bool on)
{
    record("setDtr", { on });
    return answer("setDtr", true).toBool();
}

bool ScriptedSerialPort::setRts(bool on)
{
    record("setRts", { on });
    return answer("setRts", true).toBool();
}

qint64 ScriptedSerialPort::write(const QByteArray& array)
{
    record("write", { array });
    // By default the whole array counts as written: 5 bytes give 5. A smaller scripted number
    // plays a partial write.
    return answer("write", qint64(array.size())).toLongLong();
}

QByteArray ScriptedSerialPort::readAll()
{
    record("readAll");
    return answer("readAll", QByteArray()).toByteArray();
}

void ScriptedSerialPort::flush()
{
    record("flush");
}

void ScriptedSerialPort::reset()
{
    record("reset");
}

bool ScriptedSerialPort::waitForReadyRead(int msecs)
{
    record("waitForReadyRead", { msecs });
    // Returns at once whatever msecs is; the timeout only reaches the log.
    return answer("waitForReadyRead", true).toBool();
}

bool ScriptedSerialPort::isCtsChanged()
{
    record("isCtsChanged");
    // Scripted on its own: a new level set through setCts() does not turn this true.
    return answer("isCtsChanged", false).toBool();
}

bool ScriptedSerialPort::isDsrChanged()
{
    record("isDsrChanged");
    return answer("isDsrChanged", false).toBool();
}

bool ScriptedSerialPort::getLineCts()
{
    record("getLineCts");
    // Counted even with recording off, so lineReads() shows polling that the log leaves out. The
    // level comes from setCts() alone; an answer scripted for getLineCts is not consulted.
    m_lineReads.fetch_add(1);
    return m_cts.load();
}

bool ScriptedSerialPort::getLineDsr()
{
    record("getLineDsr");
    m_lineReads.fetch_add(1);
    return m_dsr.load();
}

ScriptedSerialFactory::ScriptedSerialFactory(const QStringList& devices)
    : m_devices(devices)
{
    // The lambda captures this, so it must not stay installed once the factory is gone; the
    // replaced factory is kept for the destructor to put back.
    m_previous = SerialPortControl::setBackendFactory([this]() -> SerialPortAbstract* {
        auto* port = new ScriptedSerialPort(m_devices);
        // Taken before the append, this is the port's position in m_made. Destroying the second of
        // two ports and then the first makes destroyedOrder() 1, 0.
        const int index = m_made.size();
        m_made.append(port);
        QObject::connect(port, &QObject::destroyed, [this, index] { m_destroyed.append(index); });
        return port;
    });
}

ScriptedSerialFactory::~ScriptedSerialFactory()
{
    // A backend that outlives the factory must not report into it.
    for (const QPointer<ScriptedSerialPort>& p : qAsConst(m_made)) {
        if (p)
            QObject::disconnect(p, &QObject::destroyed, nullptr, nullptr);
    }
    // Overlapping factories must go in reverse order of construction: if the earlier one went
    // first, the later one would reinstall a lambda whose factory is already destroyed.
    SerialPortControl::setBackendFactory(std::move(m_previous));
}

} // namespace zvtest
