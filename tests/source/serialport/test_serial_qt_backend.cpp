// The Qt SerialPort backend on ptys the test makes and on closed ports. A pty carries bytes
// and settings but no modem lines, so the line tests answer the kernel's modem-status query
// in its place (ModemLines).
#include <QCoreApplication>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSignalSpy>
#include <QtTest>

#include <climits>
#include <sys/ioctl.h>
#include <termios.h>

#include "serialport/PortNames.h"
#include "serialport/QtSerialPortControl.h"
#include "support/MessageCapture.h"
#include "support/serialport/ModemLines.h"
#include "support/serialport/Pty.h"

namespace
{

using A = SerialPortAbstract;

// The backend with its port object in reach, to look at what reached it and to put values
// into it that no setting names.
class ProbedBackend : public QtSerialPortControl
{
public:
    using QtSerialPortControl::serialPort;
};

// The four enumerated settings, addressed by name so that one table covers them all.
bool setSetting(ProbedBackend& b, const QString& kind, int v)
{
    // The plain cast lets numbers outside the enumeration through to the setter; outOfRange()
    // depends on that.
    if (kind == "dataBits")
        return b.setDataBits(A::DataBits(v));
    if (kind == "parity")
        return b.setParity(A::Parity(v));
    if (kind == "stopBits")
        return b.setStopBits(A::StopBits(v));
    // What matches none of the names above counts as flow control, which the tables call "flow". A
    // new kind of setting needs its own branch here and in the three functions below.
    return b.setFlowControl(A::FlowControl(v));
}

// Reads through the backend's getters, so the answer is in the interface's numbering, the one
// setSetting() takes.
int readSetting(ProbedBackend& b, const QString& kind)
{
    if (kind == "dataBits")
        return b.dataBits();
    if (kind == "parity")
        return b.parity();
    if (kind == "stopBits")
        return b.stopBits();
    return b.flowControl();
}

// Goes past the backend to the port object and answers in QSerialPort's numbering. After data bits
// are set to 1 this gives 6, while readSetting() gives 1.
int portValue(ProbedBackend& b, const QString& kind)
{
    QSerialPort& p = b.serialPort();
    if (kind == "dataBits")
        return p.dataBits();
    if (kind == "parity")
        return p.parity();
    if (kind == "stopBits")
        return p.stopBits();
    return p.flowControl();
}

// Writes to the port without the backend's checks and ignores the result. It is meant for a closed
// port, which stores a number without a device to refuse it.
void putPortValue(ProbedBackend& b, const QString& kind, int v)
{
    QSerialPort& p = b.serialPort();
    if (kind == "dataBits")
        p.setDataBits(QSerialPort::DataBits(v));
    else if (kind == "parity")
        p.setParity(QSerialPort::Parity(v));
    else if (kind == "stopBits")
        p.setStopBits(QSerialPort::StopBits(v));
    else
        p.setFlowControl(QSerialPort::FlowControl(v));
}

QString missingDevice()
{
    // The process number keeps the name apart from that of another run; missingDevice() also
    // checks that the port list lacks it.
    return QStringLiteral("/dev/zv-missing-%1").arg(QCoreApplication::applicationPid());
}

} // namespace

// The settings tests work on a closed port, where values are merely stored; tests that need bytes,
// line queries or real device settings open the slave side of a pty. The pty is declared before
// the backend, so the backend is destroyed first and its port goes before the pty does.
class TestSerialQtBackend : public QObject
{
    Q_OBJECT

private slots:
    void rate_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("bps");
        QTest::newRow("0") << 0 << 1200;
        QTest::newRow("1") << 1 << 2400;
        QTest::newRow("2") << 2 << 4800;
        QTest::newRow("3") << 3 << 9600;
        QTest::newRow("4") << 4 << 19200;
        QTest::newRow("5") << 5 << 38400;
        QTest::newRow("6") << 6 << 57600;
        QTest::newRow("7") << 7 << 115200;
        // One step past either end of the table, and at both extremes of int, the index falls back
        // to 9600. setRate() still reports success for these, unlike the enumerated setters in
        // outOfRange().
        QTest::newRow("8 is unnamed") << 8 << 9600;
        QTest::newRow("-1 is unnamed") << -1 << 9600;
        QTest::newRow("INT_MAX") << INT_MAX << 9600;
        QTest::newRow("INT_MIN") << INT_MIN << 9600;
    }

    // An index selects a rate for both directions, whatever direction is given; rate()
    // answers bits per second.
    void rate()
    {
        QFETCH(int, index);
        QFETCH(int, bps);
        ProbedBackend b;
        b.serialPort().setBaudRate(50); // not the port's default, so 9600 must be set
        // Input alone is named here, yet both directions are checked below: passing the direction
        // on to the port would leave Output at 50.
        QVERIFY(b.setRate(index, A::Input));
        QCOMPARE(b.serialPort().baudRate(QSerialPort::Input), bps);
        QCOMPARE(b.serialPort().baudRate(QSerialPort::Output), bps);
        QCOMPARE(b.rate(A::Output), bps);
        QCOMPARE(b.rate(A::AllDirections), bps);
    }

    void enumerations_data()
    {
        // The column holds literal numbers instead of enumerators, so renumbering the interface's
        // enumerations fails the test.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("ours");
        QTest::addColumn<int>("theirs");
        QTest::newRow("Data5") << "dataBits" << 0 << int(QSerialPort::Data5);
        QTest::newRow("Data6") << "dataBits" << 1 << int(QSerialPort::Data6);
        QTest::newRow("Data7") << "dataBits" << 2 << int(QSerialPort::Data7);
        QTest::newRow("Data8") << "dataBits" << 3 << int(QSerialPort::Data8);
        QTest::newRow("NoParity") << "parity" << 0 << int(QSerialPort::NoParity);
        // QSerialPort's parity numbers skip 1, so from here on the two sides differ by one: 1
        // becomes 2 for even, and 4 becomes 5 for mark.
        QTest::newRow("EvenParity") << "parity" << 1 << int(QSerialPort::EvenParity);
        QTest::newRow("OddParity") << "parity" << 2 << int(QSerialPort::OddParity);
        QTest::newRow("SpaceParity") << "parity" << 3 << int(QSerialPort::SpaceParity);
        QTest::newRow("MarkParity") << "parity" << 4 << int(QSerialPort::MarkParity);
        QTest::newRow("OneStop") << "stopBits" << 0 << int(QSerialPort::OneStop);
        // The stop bits do not run in step either: 0, 1 and 2 become QSerialPort's 1, 3 and 2, so
        // a cast or a fixed offset cannot replace the mapping.
        QTest::newRow("1 is one and a half") << "stopBits" << 1 << int(QSerialPort::OneAndHalfStop);
        QTest::newRow("2 is two") << "stopBits" << 2 << int(QSerialPort::TwoStop);
        QTest::newRow("NoFlowControl") << "flow" << 0 << int(QSerialPort::NoFlowControl);
        QTest::newRow("HardwareControl") << "flow" << 1 << int(QSerialPort::HardwareControl);
        QTest::newRow("SoftwareControl") << "flow" << 2 << int(QSerialPort::SoftwareControl);
    }

    // Each value reaches the port as its setting and reads back as itself.
    void enumerations()
    {
        QFETCH(QString, kind);
        QFETCH(int, ours);
        QFETCH(int, theirs);
        ProbedBackend b;
        putPortValue(b, kind, 99); // so that no row passes on the port's default
        QVERIFY(setSetting(b, kind, ours));
        // The port's value is compared before the value read back. Two wrong tables that undo each
        // other would pass the second check but not this one.
        QCOMPARE(portValue(b, kind), theirs);
        QCOMPARE(readSetting(b, kind), ours);
    }

    // The values lie one past each end of the four enumerations, where a wrong bound would show
    // first.
    void outOfRange_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("value");
        QTest::newRow("data bits 4") << "dataBits" << 4;
        QTest::newRow("data bits -1") << "dataBits" << -1;
        QTest::newRow("parity 5") << "parity" << 5;
        QTest::newRow("parity -1") << "parity" << -1;
        QTest::newRow("stop bits 3") << "stopBits" << 3;
        QTest::newRow("stop bits -1") << "stopBits" << -1;
        QTest::newRow("flow 3") << "flow" << 3;
        QTest::newRow("flow -1") << "flow" << -1;
    }

    void outOfRange()
    {
        QFETCH(QString, kind);
        QFETCH(int, value);
        ProbedBackend b;
        // 1 is valid for all four kinds and differs from what the getters fall back to, 3 for data
        // bits and 0 for the rest. Reading 1 at the end therefore means the refused value left no
        // trace.
        QVERIFY(setSetting(b, kind, 1));
        const int before = portValue(b, kind);
        // Refused, not clamped: data bits 4 must not end up as 3.
        QVERIFY(!setSetting(b, kind, value));
        QCOMPARE(portValue(b, kind), before);
        QCOMPARE(readSetting(b, kind), 1);
    }

    void unnamedPortValue_data()
    {
        QTest::addColumn<QString>("kind");
        // This column is in QSerialPort's numbering and the next in the interface's: 9 data bits
        // on the port read as 3, which is Data8.
        QTest::addColumn<int>("portValue");
        QTest::addColumn<int>("reads");
        QTest::newRow("data bits 9") << "dataBits" << 9 << 3;
        QTest::newRow("data bits unknown") << "dataBits" << -1 << 3;
        // 1 is the gap in QSerialPort's parity numbers, and the 0 stop bits below lie under its
        // lowest, 1. A getter that cast or subtracted would return something other than the
        // expected 0.
        QTest::newRow("parity 1") << "parity" << 1 << 0;
        QTest::newRow("parity unknown") << "parity" << -1 << 0;
        QTest::newRow("stop bits 0") << "stopBits" << 0 << 0;
        QTest::newRow("stop bits unknown") << "stopBits" << -1 << 0;
        QTest::newRow("flow 3") << "flow" << 3 << 0;
        QTest::newRow("flow unknown") << "flow" << -1 << 0;
    }

    // A closed port keeps any value; what no table names reads as 3 for data bits, else 0.
    void unnamedPortValue()
    {
        QFETCH(QString, kind);
        QFETCH(int, portValue);
        QFETCH(int, reads);
        ProbedBackend b;
        // Starting from 1 makes the fallback visible: a getter that repeated the last accepted
        // setting would answer 1, which no row expects.
        QVERIFY(setSetting(b, kind, 1));
        putPortValue(b, kind, portValue);
        // The fetched variable hides the function of the same name, hence the leading colons. The
        // check makes sure the port really kept the odd number; otherwise the read below would
        // prove nothing about the fallback.
        QCOMPARE(::portValue(b, kind), portValue);
        QCOMPARE(readSetting(b, kind), reads);
    }

    // DTR and RTS are asked low while the port is still closed (Qt refuses both with a
    // warning), the read buffer is 4096 bytes, and the settings given before the open are in
    // force on the device.
    void openOnPty()
    {
        zvtest::Pty pty;
        QVERIFY2(pty.isValid(), qPrintable(pty.error()));
        ProbedBackend b;
        // Index 5 stands for 38400, which the device must report below as B38400.
        QVERIFY(b.setRate(5, A::AllDirections));
        QVERIFY(b.setDataBits(A::Data7));
        QVERIFY(b.setParity(A::OddParity));
        QVERIFY(b.setStopBits(A::TwoStop));
        QVERIFY(b.setFlowControl(A::HardwareControl));
        b.setPort(pty.slaveName());
        // The port may give the name without its directory, for example pts/3 for /dev/pts/3, so
        // the ends are compared.
        QVERIFY2(pty.slaveName().endsWith(b.portName()), qPrintable(b.portName()));
        {
            // The capture has to be in place before open(), since the refusals are logged during
            // that call.
            zvtest::MessageCapture capture;
            QVERIFY2(b.open(QIODevice::ReadOnly), qPrintable(b.errorText()));
            QStringList refusals;
            // Opening may log other warnings, so just those about a closed device are counted:
            // two, DTR before RTS.
            for (const QString& w : capture.warnings()) {
                if (w.contains("device not open"))
                    refusals << w;
            }
            QCOMPARE(refusals.size(), 2);
            QVERIFY2(refusals[0].contains("setDataTerminalReady"), qPrintable(refusals.join('\n')));
            QVERIFY2(refusals[1].contains("setRequestToSend"), qPrintable(refusals.join('\n')));
        }
        QCOMPARE(b.serialPort().readBufferSize(), qint64(4096));
        // The mode asked for must reach the port unwidened.
        QCOMPARE(b.serialPort().openMode(), QIODevice::ReadOnly);

        termios tio {};
        // On Linux a query on the master side of a pty answers with the slave's settings, so this
        // sees what the backend's port applied, without opening the slave a second time.
        QCOMPARE(::tcgetattr(pty.masterFd(), &tio), 0);
        QCOMPARE(::cfgetospeed(&tio), speed_t(B38400));
        QCOMPARE(::cfgetispeed(&tio), speed_t(B38400));
        QVERIFY(tio.c_cflag & CSTOPB);
        QVERIFY(tio.c_cflag & CRTSCTS);
        // Linux keeps a pty at eight bits without parity whatever is asked; the port keeps
        // what was given.
        QCOMPARE(b.rate(A::AllDirections), 38400);
        QCOMPARE(b.dataBits(), A::Data7);
        QCOMPARE(b.parity(), A::OddParity);
        QCOMPARE(b.stopBits(), A::TwoStop);
        QCOMPARE(b.flowControl(), A::HardwareControl);

        // The buffer size is set anew at every open.
        b.close();
        QVERIFY(!b.serialPort().isOpen());
        // 10 is a marker: finding 4096 after the next open means that open set it, not that it was
        // left from the first.
        b.serialPort().setReadBufferSize(10);
        QVERIFY(b.open(QIODevice::ReadOnly));
        QCOMPARE(b.serialPort().readBufferSize(), qint64(4096));
        b.close();
    }

    // A second close() finds the port closed and leaves it, its error and the log alone.
    void secondCloseDoesNothing()
    {
        zvtest::Pty pty;
        QVERIFY2(pty.isValid(), qPrintable(pty.error()));
        ProbedBackend b;
        b.setPort(pty.slaveName());
        QVERIFY(b.open(QIODevice::ReadOnly));
        b.close();
        QVERIFY(!b.serialPort().isOpen());
        // Noted after the first close, so that the comparison below covers the second one alone.
        // QSerialPort's own close() records a not-open error on a closed port, so calling it again
        // would change this value.
        const QSerialPort::SerialPortError error = b.serialPort().error();
        zvtest::MessageCapture capture;
        b.close();
        QCOMPARE(capture.messages(), QStringList());
        QCOMPARE(b.serialPort().error(), error);
    }

    void missingDevice()
    {
        ProbedBackend b;
        // The test function hides the helper of the same name, hence the colons.
        const QString name = ::missingDevice();
        QVERIFY(!b.devices().contains(name));
        b.setPort(name);
        QVERIFY(!b.open(QIODevice::ReadOnly));
        // This is the system's text for a path that does not exist, handed on from the port.
        QCOMPARE(b.errorText(), QStringLiteral("No such file or directory"));
        QVERIFY(!b.serialPort().isOpen());
    }

    // DTR and RTS report the port's answer: a closed port, and a pty, which has no such
    // lines, refuse them.
    void dtrAndRtsReportRefusal()
    {
        ProbedBackend b;
        // True is asked and false comes back, so the result tells whether the port obeyed and does
        // not echo the level.
        QVERIFY(!b.setDtr(true));
        QVERIFY(!b.setRts(true));
        QVERIFY(!b.setDtr(false));
        QVERIFY(!b.setRts(false));

        zvtest::Pty pty;
        QVERIFY2(pty.isValid(), qPrintable(pty.error()));
        b.setPort(pty.slaveName());
        QVERIFY(b.open(QIODevice::ReadWrite));
        // The port is open now, so this refusal comes from the device and not from the closed
        // state tested above.
        QVERIFY(!b.setDtr(true));
        QVERIFY(!b.setRts(true));
        b.close();
    }

    // A pty reports no line; the change flags stay false and nothing is ever emitted.
    void linesOnPty()
    {
        zvtest::Pty pty;
        QVERIFY2(pty.isValid(), qPrintable(pty.error()));
        ProbedBackend b;
        QSignalSpy cts(&b, &SerialPortAbstract::ctsChanged);
        QSignalSpy dsr(&b, &SerialPortAbstract::dsrChanged);
        QVERIFY(!b.isCtsChanged());
        QVERIFY(!b.isDsrChanged());
        b.setPort(pty.slaveName());
        QVERIFY(b.open(QIODevice::ReadOnly));
        // Repeated reads matter because a change can be noticed only against an earlier level.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(!b.getLineCts());
            QVERIFY(!b.getLineDsr());
        }
        QVERIFY(!b.isCtsChanged());
        QVERIFY(!b.isDsrChanged());
        // Runs the event loop for a while, so that a signal from a timer or a queued call would
        // also reach the spies.
        QTest::qWait(50);
        QCOMPARE(cts.count(), 0);
        QCOMPARE(dsr.count(), 0);
        b.close();
    }

    void lineBits_data()
    {
        QTest::addColumn<int>("tiocm");
        QTest::addColumn<bool>("cts");
        QTest::addColumn<bool>("dsr");
        QTest::newRow("CTS") << int(TIOCM_CTS) << true << false;
        QTest::newRow("DSR") << int(TIOCM_DSR) << false << true;
        QTest::newRow("both") << int(TIOCM_CTS | TIOCM_DSR) << true << true;
        // All the remaining lines are high here: a read that tested for a non-zero status instead
        // of its own bit would answer true.
        QTest::newRow("the other lines")
            << int(TIOCM_CAR | TIOCM_RNG | TIOCM_DTR | TIOCM_RTS) << false << false;
    }

    // Each line read is one modem-status query, testing its own bit; the levels followed never
    // raise a signal, and the change flags stay false.
    void lineBits()
    {
        QFETCH(int, tiocm);
        QFETCH(bool, cts);
        QFETCH(bool, dsr);
        zvtest::Pty pty;
        QVERIFY2(pty.isValid(), qPrintable(pty.error()));
        ProbedBackend b;
        QSignalSpy ctsSpy(&b, &SerialPortAbstract::ctsChanged);
        QSignalSpy dsrSpy(&b, &SerialPortAbstract::dsrChanged);
        b.setPort(pty.slaveName());
        QVERIFY(b.open(QIODevice::ReadOnly));
        // Armed after the open, so the query count starts with the reads below.
        zvtest::ModemLinesArmed lines(tiocm);
        QCOMPARE(b.getLineCts(), cts);
        // The count rises by one per read, to 1 and then 2. A level served from memory would leave
        // it behind, and a read that fetched the status twice would push it ahead.
        QCOMPARE(zvtest::ModemLines::queries(), 1L);
        QCOMPARE(b.getLineDsr(), dsr);
        QCOMPARE(zvtest::ModemLines::queries(), 2L);
        QVERIFY(!b.isCtsChanged());
        QVERIFY(!b.isDsrChanged());
        QTest::qWait(20);
        QCOMPARE(ctsSpy.count(), 0);
        QCOMPARE(dsrSpy.count(), 0);
        b.close();
    }

    void bytesBothWays()
    {
        zvtest::Pty pty;
        QVERIFY2(pty.isValid(), qPrintable(pty.error()));
        ProbedBackend b;
        b.setPort(pty.slaveName());
        QVERIFY(b.open(QIODevice::ReadWrite));
        // Six letters and two bytes that are not text, 8 in all: the bytes must arrive as they
        // are, with no translation by the terminal settings.
        const QByteArray out("zavrin\x01\xff", 8);
        QCOMPARE(b.write(out), qint64(out.size()));
        QCOMPARE(pty.readMaster(out.size(), 2000), out);

        // The explicit length is needed because of the zero byte, at which a plain C string would
        // end after six characters.
        const QByteArray in("paddle\x00\x7f", 8);
        QVERIFY(pty.writeMaster(in));
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        // The bytes may arrive in several pieces, so they are gathered until all 8 are there. The
        // two-second limit turns a lost byte into a failed comparison instead of an endless loop.
        while (got.size() < in.size() && clock.elapsed() < 2000) {
            // The result is not looked at: after a timeout readAll() merely adds nothing and the
            // loop tries again.
            b.waitForReadyRead(100);
            got += b.readAll();
        }
        QCOMPARE(got, in);
        b.close();
    }

    // A refused write returns a negative count and says why at debug level.
    void writeOnReadOnlyPort()
    {
        zvtest::Pty pty;
        QVERIFY2(pty.isValid(), qPrintable(pty.error()));
        ProbedBackend b;
        b.setPort(pty.slaveName());
        QVERIFY(b.open(QIODevice::ReadOnly));
        // Started after the open, so the messages searched below come from the write.
        zvtest::MessageCapture capture;
        QVERIFY(b.write("dot") < 0);
        // Blanks are taken out of both sides because compilers space a function's signature
        // differently, for example before the ampersand.
        const QString function
            = zvtest::withoutBlanks("virtual qint64 QtSerialPortControl::write(const QByteArray &)");
        const QString reason = zvtest::withoutBlanks(" failed to write data, ");
        const QString error = zvtest::withoutBlanks(b.errorText());
        QString found;
        for (const QString& m : capture.messages()) {
            const QString bare = zvtest::withoutBlanks(m);
            const int f = bare.indexOf(function);
            const int r = bare.indexOf(reason);
            // The parts must come in this order within one message: the function, the reason, then
            // the port's error text.
            if (f >= 0 && r > f && bare.indexOf(error, r + reason.size()) > r)
                found = m;
        }
        QVERIFY2(!found.isEmpty(), qPrintable(capture.messages().join('\n')));
        QVERIFY2(!capture.warnings().contains(found), "logged above debug level");
        b.close();
    }

    // The platform's names as it reports them: order and duplicates kept.
    void devicesAsReported()
    {
        // The expected list comes from a second enumeration, without sorting or merging. On a
        // machine without serial ports both lists are empty and still match.
        QStringList expected;
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
            expected << info.portName();
        QtSerialPortControl b;
        QCOMPARE(b.devices(), expected);
    }

    // The order compares the number made of all digits in a name; letters play no part. Two names
    // with the same number come out as neither before the other, so sorting does not settle their
    // order.
    void portNameOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("aBeforeB");
        QTest::addColumn<bool>("bBeforeA");
        QTest::newRow("3 before 10") << "COM3"
                                     << "COM10" << true << false;
        QTest::newRow("no digits") << "COMA"
                                   << "ttyUSB" << false << false;
        QTest::newRow("equal numbers") << "ttyS1"
                                       << "ttyUSB1" << false << false;
        // Here a1b2 gives 12 and c11 gives 11, so c11 goes first although its letter comes later.
        QTest::newRow("digits joined: 12 after 11") << "a1b2"
                                                    << "c11" << false << true;
        QTest::newRow("digits joined: 12 before 13") << "a1b2"
                                                     << "x13" << true << false;
        QTest::newRow("none is 0") << "COM"
                                   << "COM1" << true << false;
        // The number exceeds a 32-bit int and counts as 0, hence before COM1.
        QTest::newRow("overflow is 0") << "COM99999999999"
                                       << "COM1" << true << false;
        QTest::newRow("leading zeros") << "COM007"
                                       << "COM8" << true << false;
    }

    void portNameOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, aBeforeB);
        QFETCH(bool, bBeforeA);
        // Both directions are needed: false one way could mean either equal or after, and the
        // swapped call tells them apart. strLessThan() has to agree with compPortName() in both.
        QCOMPARE(compPortName(a, b), aBeforeB);
        QCOMPARE(compPortName(b, a), bBeforeA);
        QCOMPARE(QtSerialPortControl::strLessThan(a, b), aBeforeB);
        QCOMPARE(QtSerialPortControl::strLessThan(b, a), bBeforeA);
    }

    void portNameLookup_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        const QStringList ports { "ttyS0", "ttyUSB0", "COM3" };
        QTest::newRow("exact") << ports << "ttyUSB0" << true;
        // Names match whole and with their letter case: com3 does not find COM3, nor does ttyUSB
        // find ttyUSB0.
        QTest::newRow("letter case") << ports << "com3" << false;
        QTest::newRow("part of a name") << ports << "ttyUSB" << false;
        QTest::newRow("empty list") << QStringList() << "COM3" << false;
    }

    void portNameLookup()
    {
        QFETCH(QStringList, list);
        QFETCH(QString, name);
        QFETCH(bool, found);
        QCOMPARE(isContainsStr(list, name), found);
    }
};

QTEST_GUILESS_MAIN(TestSerialQtBackend)
#include "test_serial_qt_backend.moc"
