/*
 * Gives the host one serial-port object and passes its port calls on to a backend. The constructor
 * obtains that backend, from the installed factory if there is one and otherwise as a
 * QtSerialPortControl, and relays its CTS and DSR signals as its own. A factory therefore has to
 * be installed before the control it should affect is constructed.
 */
#include "serialport/SerialPortControl.h"

#include "serialport/QtSerialPortControl.h"

namespace
{

// A function-local static is built on first use, so a factory can be installed even during static
// initialisation elsewhere. It starts empty.
SerialPortControl::BackendFactory& factory()
{
    static SerialPortControl::BackendFactory f;
    return f;
}

SerialPortAbstract* makeBackend()
{
    // The factory's result is used without a null check, so it must return a live object, which
    // the control then owns.
    if (factory())
        return factory()();
    return new QtSerialPortControl;
}

} // namespace

// Hands back the previous factory so that a caller can restore it later; an empty one brings back
// the Qt backend. Controls that already exist keep the backend they have.
SerialPortControl::BackendFactory SerialPortControl::setBackendFactory(BackendFactory f)
{
    BackendFactory previous = std::move(factory());
    factory() = std::move(f);
    return previous;
}

// The port type is ignored, so it has no influence on which backend is made. The backend is stored
// before the connects, which reach it through backend().
SerialPortControl::SerialPortControl(PortType, QObject* parent)
    : QObject(parent)
{
    m_backends.append(makeBackend());
    connect(backend(), &SerialPortAbstract::ctsChanged, this, &SerialPortControl::ctsChanged);
    connect(backend(), &SerialPortAbstract::dsrChanged, this, &SerialPortControl::dsrChanged);
}

SerialPortControl::~SerialPortControl()
{
    // Deletion is left to the event loop of the backend's thread, so a backend can briefly outlive
    // this object. Its signals no longer arrive here, because Qt drops the connections when the
    // receiver is destroyed.
    for (SerialPortAbstract* b : qAsConst(m_backends))
        b->deleteLater();
    m_backends.clear();
}

QString SerialPortControl::errorText() const
{
    return backend()->errorText();
}
QStringList SerialPortControl::devices() const
{
    return backend()->devices();
}
void SerialPortControl::setPort(const QString& name)
{
    backend()->setPort(name);
}
QString SerialPortControl::portName() const
{
    return backend()->portName();
}
bool SerialPortControl::open(QIODevice::OpenMode mode)
{
    return backend()->open(mode);
}
void SerialPortControl::close()
{
    backend()->close();
}

// The direction is fixed to both, so input and output cannot be given different rates through this
// class.
bool SerialPortControl::setRate(int rateIndex)
{
    return backend()->setRate(rateIndex, SerialPortAbstract::AllDirections);
}

int SerialPortControl::rate() const
{
    return backend()->rate(SerialPortAbstract::AllDirections);
}

bool SerialPortControl::setDataBits(SerialPortAbstract::DataBits bits)
{
    return backend()->setDataBits(bits);
}
SerialPortAbstract::DataBits SerialPortControl::dataBits() const
{
    return backend()->dataBits();
}
bool SerialPortControl::setParity(SerialPortAbstract::Parity parity)
{
    return backend()->setParity(parity);
}
SerialPortAbstract::Parity SerialPortControl::parity() const
{
    return backend()->parity();
}
bool SerialPortControl::setStopBits(SerialPortAbstract::StopBits bits)
{
    return backend()->setStopBits(bits);
}
SerialPortAbstract::StopBits SerialPortControl::stopBits() const
{
    return backend()->stopBits();
}

bool SerialPortControl::setFlowControl(SerialPortAbstract::FlowControl flow)
{
    return backend()->setFlowControl(flow);
}

SerialPortAbstract::FlowControl SerialPortControl::flowControl() const
{
    return backend()->flowControl();
}
bool SerialPortControl::setDtr(bool on)
{
    return backend()->setDtr(on);
}
bool SerialPortControl::setRts(bool on)
{
    return backend()->setRts(on);
}
qint64 SerialPortControl::write(const QByteArray& array)
{
    return backend()->write(array);
}
QByteArray SerialPortControl::readAll()
{
    return backend()->readAll();
}
void SerialPortControl::flush()
{
    backend()->flush();
}
void SerialPortControl::reset()
{
    backend()->reset();
}
// Whether this blocks depends on the backend: the Qt one waits for up to msecs, while the
// interface's default returns true at once.
bool SerialPortControl::waitForReadyRead(int msecs)
{
    return backend()->waitForReadyRead(msecs);
}
bool SerialPortControl::isCtsChanged()
{
    return backend()->isCtsChanged();
}
bool SerialPortControl::isDsrChanged()
{
    return backend()->isDsrChanged();
}
// With the Qt backend this is the level at the moment of the call, not a remembered one.
bool SerialPortControl::getLineCts()
{
    return backend()->getLineCts();
}
bool SerialPortControl::getLineDsr()
{
    return backend()->getLineDsr();
}
