#pragma once
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <mutex>

#include "serialport/SerialPortAbstract.h"
#include "serialport/SerialPortControl.h"

namespace zvtest
{

// A serial backend whose input lines the test sets, for the keyer's tests and the root's: a
// pty carries no modem lines. It records every call with its arguments (switch recording off
// where the caller must not allocate), answers devices() with the test's list, can fail
// open(), and returns the levels set with setCts()/setDsr(). Results of the other operations
// can be scripted by the operation's name (setAnswer("rate", 38400)). Thread-safe: the line
// reads come from the timer thread.
class ScriptedSerialPort : public SerialPortAbstract
{
    Q_OBJECT
public:
    struct Call {
        QString op;
        QVariantList args;
        bool operator==(const Call& o) const { return op == o.op && args == o.args; }
    };

    explicit ScriptedSerialPort(const QStringList& devices = {});
    ~ScriptedSerialPort() override;

    // --- the script
    void setDevices(const QStringList& devices);
    // While set, open() fails and errorText() answers the text; an empty text lets it succeed.
    void setOpenFailure(const QString& errorText);
    void setCts(bool level) { m_cts.store(level); }
    void setDsr(bool level) { m_dsr.store(level); }
    void setRecording(bool on) { m_recording.store(on); }
    void setAnswer(const QString& op, const QVariant& result);
    // Raises the change signals that the Qt backend never raises.
    void emitCts(bool level) { emit ctsChanged(level); }
    void emitDsr(bool level) { emit dsrChanged(level); }

    // --- what happened
    QList<Call> calls() const;
    QStringList ops() const;
    void clearCalls();
    bool isOpen() const { return m_open.load(); }
    QIODevice::OpenMode openMode() const;
    long lineReads() const { return m_lineReads.load(); }

    // --- SerialPortAbstract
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
    qint64 write(const QByteArray& array) override;
    QByteArray readAll() override;
    void flush() override;
    void reset() override;
    bool waitForReadyRead(int msecs) override;
    bool isCtsChanged() override;
    bool isDsrChanged() override;
    bool getLineCts() override;
    bool getLineDsr() override;

private:
    void record(const char* op, const QVariantList& args = {}) const;
    QVariant answer(const char* op, const QVariant& fallback) const;

    mutable std::mutex m_mutex;
    mutable QList<Call> m_calls;
    QMap<QString, QVariant> m_answers;
    QStringList m_devices;
    QString m_name;
    QString m_openError;
    QIODevice::OpenMode m_mode = QIODevice::NotOpen;
    std::atomic<bool> m_open { false };
    std::atomic<bool> m_cts { false };
    std::atomic<bool> m_dsr { false };
    std::atomic<bool> m_recording { true };
    std::atomic<long> m_lineReads { 0 };
};

// Makes every SerialPortControl constructed while it lives take a scripted backend, and
// restores the factory it replaced when it goes. Keeps the backends it made in creation
// order (null once deleted) and the order in which they were destroyed.
class ScriptedSerialFactory
{
public:
    explicit ScriptedSerialFactory(const QStringList& devices = {});
    ~ScriptedSerialFactory();
    ScriptedSerialFactory(const ScriptedSerialFactory&) = delete;
    ScriptedSerialFactory& operator=(const ScriptedSerialFactory&) = delete;

    int count() const { return m_made.size(); }
    ScriptedSerialPort* port(int i) const { return m_made.value(i); }
    QList<int> destroyedOrder() const { return m_destroyed; }

private:
    SerialPortControl::BackendFactory m_previous;
    QStringList m_devices;
    QList<QPointer<ScriptedSerialPort>> m_made;
    QList<int> m_destroyed;
};

} // namespace zvtest
