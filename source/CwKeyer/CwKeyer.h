#pragma once
#include <QObject>
#include <QStringList>

#include <atomic>
#include <climits>

class QCheckBox;
class QComboBox;
class Options;
class SerialPortControl;

/// Turns the CTS and DSR input lines of up to four serial ports into paddle, straight-key and
/// PTT events for the two transceiver channels. Each channel has an additional port (an iambic
/// paddle: one line dash, the other dot, by the mode combo) and a secondary port (a straight
/// key and a PTT switch, each on the line its combo selects). The CW page's boxes open and
/// close the ports on the GUI thread; update() polls the open ones at every tick of the host's
/// high-resolution timer, on the timer's worker thread, and reports each change once. It has
/// no timing of its own: keying speed and side-tone are the host's and the transceiver's.
class CwKeyer : public QObject
{
    Q_OBJECT
public:
    explicit CwKeyer(QObject* parent = nullptr);
    // Emits nothing: the device is stopped before the keyer goes, which clears every request.
    ~CwKeyer() override;

    /// Takes the CW page's controls, fills the port-name combos and connects the enable boxes.
    /// A null panel does nothing, and no port can be opened then.
    void setOption(Options* options);
    /// The system's serial port names, unsorted.
    QStringList getAvaliblePorts() const;

signals:
    void ptt(unsigned int transmitter, bool state);
    void keyer(unsigned int transmitter, bool key);
    void keyer(unsigned int transmitter, bool dash, bool dot);
    void ptt2(unsigned int transmitter, bool state);
    void keyer2(unsigned int transmitter, bool key);
    void keyer2(unsigned int transmitter, bool dash, bool dot);

public slots:
    /// One poll of the open ports: never waits, never allocates, emits only on a change.
    void update();

private slots:
    void setEnableAdd(bool state);
    void setCtsAdd(bool state);
    void setDsrAdd(bool state);
    void setEnableSecond(bool state);
    void setCtsSecond(bool state);
    void setDsrSecond(bool state);
    void setEnableAdd2(bool state);
    void setCtsAdd2(bool state);
    void setDsrAdd2(bool state);
    void setEnableSecond2(bool state);
    void setCtsSecond2(bool state);
    void setDsrSecond2(bool state);
    void onCtsAdd1(bool state);
    void onDsrAdd1(bool state);
    void onCtsAdd2(bool state);
    void onDsrAdd2(bool state);
    void onCtsSecond1(bool state);
    void onDsrSecond1(bool state);
    void onCtsSecond2(bool state);
    void onDsrSecond2(bool state);

private:
    enum Line { Cts = 0, Dsr = 1 };
    enum class Kind { Additional, Secondary };
    // A combo index mirrored before setOption has named the combo.
    static constexpr int kUnknownIndex = INT_MIN;

    struct KeyPort {
        Kind kind = Kind::Additional;
        unsigned int channel = 0;
        // kOpen, kPolling and kBusy (CwKeyer.cpp): a poll runs only on a port that is open
        // and not claimed by the GUI thread, which waits out at most the poll in flight.
        std::atomic<quint8> state { 0 };
        SerialPortControl* port = nullptr;
        // Owned by whoever holds the state: the poll, or the GUI thread that claimed it.
        bool dash = false;
        bool dot = false;
        bool swapped = false; // the mode the dash and dot were taken under
        bool level[2] = { false, false }; // last seen CTS, DSR
        QCheckBox* enable = nullptr;
        QComboBox* name = nullptr;
        // Combo indexes mirrored on the GUI thread for the poll: mode (additional port),
        // PTT line and key line (secondary port).
        std::atomic<int> mode { kUnknownIndex };
        std::atomic<int> pttLine { kUnknownIndex };
        std::atomic<int> keyLine { kUnknownIndex };
    };

    // Creation order: channel 0 additional, channel 0 secondary, channel 1 additional,
    // channel 1 secondary.
    enum { kAdd1 = 0, kSecond1 = 1, kAdd2 = 2, kSecond2 = 3, kPortCount = 4 };

    void bindChannel(unsigned int channel, QCheckBox* addBox, QComboBox* addName, QComboBox* mode,
        QCheckBox* secondBox, QComboBox* secondName, QComboBox* pttLine, QComboBox* keyLine);
    void setEnable(KeyPort& p, bool state);
    bool claim(KeyPort& p);
    void releaseLines(KeyPort& p);
    void poll(KeyPort& p);
    void onLine(KeyPort& p, Line line, bool level);
    void report(KeyPort& p, Line line, bool level);

    KeyPort m_ports[kPortCount];
};
