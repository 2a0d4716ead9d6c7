/*
 * Drives one QSerialPort behind the SerialPortAbstract interface. Settings arrive as the
 * interface's own enumerators or as a rate index and pass through constant tables to Qt's values;
 * the getters for data bits, parity, stop bits and flow control search the same tables backwards.
 * Most port calls go through locked(), which holds m_lock for the length of one lambda. CTS and
 * DSR levels can be queried directly, or fed to onCts and onDsr, which signal only a change.
 */
#include "serialport/QtSerialPortControl.h"

#include <QDebug>
#include <QSerialPortInfo>
#include <QTimerEvent>

#include <iterator>

#include "serialport/PortNames.h"

namespace
{

// Rate index to bits per second; any index outside the table selects kDefaultRate.
constexpr qint32 kRates[] = { 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200 };
constexpr qint32 kDefaultRate = 9600;

// Caps the unread bytes QSerialPort holds, which it otherwise leaves unlimited.
constexpr qint32 kReadBufferBytes = 4096;

template <class Ours, class Theirs> struct Pair {
    Ours ours;
    Theirs theirs;
};

using A = SerialPortAbstract;
using Q = QSerialPort;

// Rows are matched by value in both directions, so their order has no meaning, but an enumerator
// without a row makes its setter return false.
constexpr Pair<A::DataBits, Q::DataBits> kDataBits[] = {
    { A::Data5, Q::Data5 },
    { A::Data6, Q::Data6 },
    { A::Data7, Q::Data7 },
    { A::Data8, Q::Data8 },
};
constexpr Pair<A::Parity, Q::Parity> kParity[] = {
    { A::NoParity, Q::NoParity },
    { A::EvenParity, Q::EvenParity },
    { A::OddParity, Q::OddParity },
    { A::SpaceParity, Q::SpaceParity },
    { A::MarkParity, Q::MarkParity },
};
constexpr Pair<A::StopBits, Q::StopBits> kStopBits[] = {
    { A::OneStop, Q::OneStop },
    { A::OneAndHalfStop, Q::OneAndHalfStop },
    { A::TwoStop, Q::TwoStop },
};
constexpr Pair<A::FlowControl, Q::FlowControl> kFlow[] = {
    { A::NoFlowControl, Q::NoFlowControl },
    { A::HardwareControl, Q::HardwareControl },
    { A::SoftwareControl, Q::SoftwareControl },
};

// Returns a pointer into the table so that null can mean "no such row"; the tables have static
// lifetime, so the pointer stays valid after the call.
template <class Table, class Ours>
auto toPort(const Table& table, Ours value) -> const decltype(std::begin(table)->theirs)*
{
    for (const auto& p : table) {
        if (p.ours == value)
            return &p.theirs;
    }
    return nullptr;
}

// A port value the table does not name reads as `unnamed`.
template <class Table, class Theirs, class Ours> Ours fromPort(const Table& table, Theirs value, Ours unnamed)
{
    for (const auto& p : table) {
        if (p.theirs == value)
            return p.ours;
    }
    return unnamed;
}

} // namespace

QtSerialPortControl::QtSerialPortControl() = default;

QtSerialPortControl::~QtSerialPortControl() = default;

QString QtSerialPortControl::errorText()
{
    return locked([](QSerialPort& p) { return p.errorString(); });
}

// Asks the system for its ports and never touches m_port, so it needs no lock. The names keep the
// order Qt reports; sorting with strLessThan is left to the caller.
QStringList QtSerialPortControl::devices() const
{
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports)
        names << info.portName();
    return names;
}

void QtSerialPortControl::setPort(const QString& name)
{
    locked([&name](QSerialPort& p) { p.setPortName(name); });
}

QString QtSerialPortControl::portName() const
{
    return locked([](QSerialPort& p) { return p.portName(); });
}

bool QtSerialPortControl::open(QIODevice::OpenMode mode)
{
    // Asked while the port is still closed, where Qt refuses, so the lines keep the driver's
    // levels: interfaces powered from DTR or RTS must not lose their supply at the open.
    locked([](QSerialPort& p) {
        p.setDataTerminalReady(false);
        p.setRequestToSend(false);
    });
    // Set before the open so that the cap holds from the first byte received.
    m_port.setReadBufferSize(kReadBufferBytes);
    return m_port.open(mode);
}

void QtSerialPortControl::close()
{
    locked([](QSerialPort& p) {
        // Closing a port that is not open would make Qt record a not-open error, replacing the
        // text errorText() returns.
        if (p.isOpen())
            p.close();
    });
}

bool QtSerialPortControl::setRate(int rateIndex, Direction)
{
    // Both bounds are tested before the table is read: index 3 gives 9600 and 7 gives 115200,
    // while 8 or -1 takes the default instead of reading outside the array.
    const bool named = rateIndex >= 0 && rateIndex < int(std::size(kRates));
    const qint32 bps = named ? kRates[rateIndex] : kDefaultRate;
    return locked([bps](QSerialPort& p) { return p.setBaudRate(bps, QSerialPort::AllDirections); });
}

// The result does not fit back into setRate: 19200 passed as an index lies outside the table and
// would select 9600.
int QtSerialPortControl::rate(Direction) const
{
    return locked([](QSerialPort& p) { return p.baudRate(QSerialPort::AllDirections); });
}

template <class Table, class Ours, class Theirs>
bool QtSerialPortControl::setMapped(const Table& table, Ours value, bool (QSerialPort::*set)(Theirs))
{
    const auto* v = toPort(table, value);
    // The null test comes first, so an unnamed value returns false without taking the lock or
    // calling the setter.
    return v != nullptr && locked([v, set](QSerialPort& p) { return (p.*set)(*v); });
}

template <class Table, class Ours, class Theirs>
Ours QtSerialPortControl::mapped(const Table& table, Theirs (QSerialPort::*get)() const, Ours unnamed) const
{
    // The lock covers only the getter; the table search then works on the returned copy.
    return fromPort(table, locked([get](QSerialPort& p) { return (p.*get)(); }), unnamed);
}

bool QtSerialPortControl::setDataBits(DataBits bits)
{
    return setMapped(kDataBits, bits, &QSerialPort::setDataBits);
}

SerialPortAbstract::DataBits QtSerialPortControl::dataBits() const
{
    return mapped(kDataBits, &QSerialPort::dataBits, Data8);
}

bool QtSerialPortControl::setParity(Parity parity)
{
    return setMapped(kParity, parity, &QSerialPort::setParity);
}

SerialPortAbstract::Parity QtSerialPortControl::parity() const
{
    return mapped(kParity, &QSerialPort::parity, NoParity);
}

bool QtSerialPortControl::setStopBits(StopBits bits)
{
    return setMapped(kStopBits, bits, &QSerialPort::setStopBits);
}

SerialPortAbstract::StopBits QtSerialPortControl::stopBits() const
{
    return mapped(kStopBits, &QSerialPort::stopBits, OneStop);
}

bool QtSerialPortControl::setFlowControl(FlowControl flow)
{
    return setMapped(kFlow, flow, &QSerialPort::setFlowControl);
}

SerialPortAbstract::FlowControl QtSerialPortControl::flowControl() const
{
    return mapped(kFlow, &QSerialPort::flowControl, NoFlowControl);
}

// Call after open(), since Qt refuses to set the line on a closed port.
bool QtSerialPortControl::setDtr(bool on)
{
    return locked([on](QSerialPort& p) { return p.setDataTerminalReady(on); });
}

// Needs an open port as well, and Qt also refuses it under hardware flow control, where the driver
// operates RTS.
bool QtSerialPortControl::setRts(bool on)
{
    return locked([on](QSerialPort& p) { return p.setRequestToSend(on); });
}

qint64 QtSerialPortControl::write(const QByteArray& array)
{
    // One lock spans the write, the error text and the flush, so the logged error belongs to this
    // write. The mutex is not recursive: calling errorText() or flush() of this class here would
    // deadlock.
    std::lock_guard<std::mutex> guard(m_lock);
    const qint64 written = m_port.write(array);
    // Catches a short write as well as the -1 Qt returns on failure; the caller gets that same
    // number back.
    if (written != array.size())
        qDebug() << __PRETTY_FUNCTION__ << " failed to write data, " << m_port.errorString();
    // Pushes the buffered bytes out now instead of waiting for the event loop. A false result is
    // only logged and does not change the return value.
    if (!m_port.flush())
        qDebug() << __PRETTY_FUNCTION__ << " failed to flush";
    return written;
}

// Takes what has already arrived without waiting, so the array is empty when nothing has.
QByteArray QtSerialPortControl::readAll()
{
    return locked([](QSerialPort& p) { return p.readAll(); });
}

void QtSerialPortControl::flush()
{
    locked([](QSerialPort& p) { p.flush(); });
}

void QtSerialPortControl::reset()
{
    locked([](QSerialPort& p) { p.reset(); });
}

// The lock is held for the whole wait, so other locked calls, line reads included, stall for up to
// msecs; a negative value waits without a time limit.
bool QtSerialPortControl::waitForReadyRead(int msecs)
{
    return locked([msecs](QSerialPort& p) { return p.waitForReadyRead(msecs); });
}

bool QtSerialPortControl::isCtsChanged()
{
    return locked([this](QSerialPort&) { return m_ctsChanged; });
}

bool QtSerialPortControl::isDsrChanged()
{
    return locked([this](QSerialPort&) { return m_dsrChanged; });
}

bool QtSerialPortControl::getLineCts()
{
    return pinout(QSerialPort::ClearToSendSignal);
}

bool QtSerialPortControl::getLineDsr()
{
    return pinout(QSerialPort::DataSetReadySignal);
}

// Queries the port afresh on each call and picks one line out of the set. Qt reports no signals
// for a closed port, so the line then reads false.
bool QtSerialPortControl::pinout(QSerialPort::PinoutSignal line)
{
    return locked([line](QSerialPort& p) { return p.pinoutSignals().testFlag(line); });
}

// The exchange stores the new level and returns the old one in a single atomic step, so two
// threads reporting the same change cannot both emit. The stored level starts as true: the reports
// true, false, false, true emit false and then true.
void QtSerialPortControl::onCts(bool level)
{
    if (m_lastCts.exchange(level) != level)
        emit ctsChanged(level);
}

void QtSerialPortControl::onDsr(bool level)
{
    if (m_lastDsr.exchange(level) != level)
        emit dsrChanged(level);
}

void QtSerialPortControl::timerEvent(QTimerEvent*)
{
    onCts(m_port.pinoutSignals().testFlag(QSerialPort::ClearToSendSignal));
    onDsr(m_port.pinoutSignals().testFlag(QSerialPort::DataSetReadySignal));
}

bool QtSerialPortControl::strLessThan(QString a, QString b)
{
    return compPortName(a, b);
}
