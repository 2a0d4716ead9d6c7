#pragma once
#include <QList>
#include <QObject>

#include <functional>

#include "serialport/SerialPortAbstract.h"

/// The serial port that users hold: forwards every operation to its backend and relays the
/// backend's line signals. Every facade gets its backend from one factory, a Qt SerialPort
/// backend unless replaced (tests script the lines that a pty cannot carry).
class SerialPortControl : public QObject
{
    Q_OBJECT
public:
    // The constructor does not read it: every port gets the factory's backend.
    enum PortType { QtSerialPort = 0 };

    using BackendFactory = std::function<SerialPortAbstract*()>;
    /// Replaces the backend factory for facades constructed afterwards and returns the one it
    /// replaced; an empty factory restores the Qt backend. GUI thread only.
    static BackendFactory setBackendFactory(BackendFactory factory);

    explicit SerialPortControl(PortType type, QObject* parent = nullptr);
    // The backend goes by deleteLater(), so an open port closes when the event loop of the
    // constructing thread runs the deferred deletion.
    ~SerialPortControl() override;

    QString errorText() const;
    QStringList devices() const;
    void setPort(const QString& name);
    QString portName() const;
    bool open(QIODevice::OpenMode mode);
    void close();
    bool setRate(int rateIndex);
    int rate() const;
    bool setDataBits(SerialPortAbstract::DataBits bits);
    SerialPortAbstract::DataBits dataBits() const;
    bool setParity(SerialPortAbstract::Parity parity);
    SerialPortAbstract::Parity parity() const;
    bool setStopBits(SerialPortAbstract::StopBits bits);
    SerialPortAbstract::StopBits stopBits() const;
    bool setFlowControl(SerialPortAbstract::FlowControl flow);
    SerialPortAbstract::FlowControl flowControl() const;
    bool setDtr(bool on);
    bool setRts(bool on);
    QByteArray readAll();
    void flush();
    void reset();
    bool waitForReadyRead(int msecs);
    bool isCtsChanged();
    bool isDsrChanged();
    bool getLineCts();
    bool getLineDsr();

public slots:
    qint64 write(const QByteArray& array);

signals:
    void ctsChanged(bool);
    void dsrChanged(bool);

private:
    SerialPortAbstract* backend() const { return m_backends.at(m_active); }

    // Written only by the constructor and the destructor, so readers on the timer thread take
    // no lock.
    QList<SerialPortAbstract*> m_backends;
    int m_active = 0;
};
