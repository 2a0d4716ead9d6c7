#pragma once
#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <QStringList>

/// One serial-port backend: enumeration, configuration by small indexes, open and close, the
/// DTR and RTS outputs, bytes in and out, and the CTS and DSR input levels. The numbers of the
/// nested enumerations are this interface's own; each backend translates them.
class SerialPortAbstract : public QObject
{
    Q_OBJECT
public:
    enum Direction { Input = 1, Output = 2, AllDirections = 3 };
    enum DataBits { Data5 = 0, Data6 = 1, Data7 = 2, Data8 = 3 };
    enum Parity { NoParity = 0, EvenParity = 1, OddParity = 2, SpaceParity = 3, MarkParity = 4 };
    enum StopBits { OneStop = 0, OneAndHalfStop = 1, TwoStop = 2 };
    enum FlowControl { NoFlowControl = 0, HardwareControl = 1, SoftwareControl = 2 };

    SerialPortAbstract();
    ~SerialPortAbstract() override;

    // The order of these operations is the interface's slot order; keep it.
    virtual QString errorText() = 0;
    virtual QStringList devices() const = 0;
    virtual void setPort(const QString& name) = 0;
    virtual QString portName() const = 0;
    virtual bool open(QIODevice::OpenMode mode) = 0;
    virtual void close() = 0;
    // rateIndex 0..7 selects 1200..115200 bits per second; any other index 9600.
    virtual bool setRate(int rateIndex, Direction direction) = 0;
    // Bits per second, not an index.
    virtual int rate(Direction direction) const = 0;
    virtual bool setDataBits(DataBits bits) = 0;
    virtual DataBits dataBits() const = 0;
    virtual bool setParity(Parity parity) = 0;
    virtual Parity parity() const = 0;
    virtual bool setStopBits(StopBits bits) = 0;
    virtual StopBits stopBits() const = 0;
    virtual bool setFlowControl(FlowControl flow) = 0;
    virtual FlowControl flowControl() const = 0;
    virtual bool setDtr(bool on) = 0;
    virtual bool setRts(bool on) = 0;

public slots:
    virtual qint64 write(const QByteArray& array) = 0;

public:
    virtual QByteArray readAll() = 0;
    virtual void flush() = 0;
    virtual void reset() = 0;
    // Backends without a blocking read answer at once.
    virtual bool waitForReadyRead(int msecs);
    virtual bool isCtsChanged() = 0;
    virtual bool isDsrChanged() = 0;
    virtual bool getLineCts() = 0;
    virtual bool getLineDsr() = 0;

signals:
    void ctsChanged(bool);
    void dsrChanged(bool);
};
