#pragma once
#include <QSerialPort>

#include <atomic>
#include <mutex>

#include "serialport/SerialPortAbstract.h"

/// The Qt SerialPort backend. The GUI thread configures, opens and closes the port while the
/// host's timer thread reads its input lines, so every call on the port object is made under
/// one lock; the line reads are one lock, one pinout query and one unlock each.
class QtSerialPortControl : public SerialPortAbstract
{
    Q_OBJECT
public:
    QtSerialPortControl();
    ~QtSerialPortControl() override;

    QString errorText() override;
    QStringList devices() const override;
    void setPort(const QString& name) override;
    QString portName() const override;
    bool open(QIODevice::OpenMode mode) override;
    void close() override;
    bool setRate(int rateIndex, Direction direction) override;
    int rate(Direction direction) const override;
    bool setDataBits(DataBits bits) override;
    DataBits dataBits() const override;
    bool setParity(Parity parity) override;
    Parity parity() const override;
    bool setStopBits(StopBits bits) override;
    StopBits stopBits() const override;
    bool setFlowControl(FlowControl flow) override;
    FlowControl flowControl() const override;
    bool setDtr(bool on) override;
    bool setRts(bool on) override;

public slots:
    qint64 write(const QByteArray& array) override;

public:
    QByteArray readAll() override;
    void flush() override;
    void reset() override;
    bool waitForReadyRead(int msecs) override;
    bool isCtsChanged() override;
    bool isDsrChanged() override;
    bool getLineCts() override;
    bool getLineDsr() override;

    // Edge detection for a level the caller read; nothing arms it, so the change signals stay
    // silent and users poll the lines.
    void onCts(bool level);
    void onDsr(bool level);

    /// The same order as compPortName.
    static bool strLessThan(QString a, QString b);

protected:
    void timerEvent(QTimerEvent* event) override;
    // For tests that put a value into the port object that no setting names.
    QSerialPort& serialPort() { return m_port; }

private:
    template <class Call> auto locked(Call call) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return call(m_port);
    }
    // A setting through one of the translation tables; false, with the port unchanged, for a
    // value the table does not name.
    template <class Table, class Ours, class Theirs>
    bool setMapped(const Table& table, Ours value, bool (QSerialPort::*set)(Theirs));
    // A port setting back through its table; `unnamed` for a value the table does not name.
    template <class Table, class Ours, class Theirs>
    Ours mapped(const Table& table, Theirs (QSerialPort::*get)() const, Ours unnamed) const;
    bool pinout(QSerialPort::PinoutSignal line);

    mutable std::mutex m_lock;
    mutable QSerialPort m_port;
    std::atomic<bool> m_lastCts { true };
    std::atomic<bool> m_lastDsr { true };
    bool m_ctsChanged = false;
    bool m_dsrChanged = false;
};
