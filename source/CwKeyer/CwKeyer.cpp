#include "CwKeyer/CwKeyer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QMessageBox>

#include <thread>

#include "tq_checked_connect.h"
#include "Options/Options.h"
#include "serialport/SerialPortControl.h"

namespace
{

// The port state bits. The poll takes a port only when the state is exactly kOpen; the GUI
// thread sets kBusy first, so no new poll starts, then waits for kPolling to clear.
constexpr quint8 kOpen = 1;
constexpr quint8 kPolling = 2;
constexpr quint8 kBusy = 4;

constexpr int kRateIndex9600 = 3;

// The paddle contact each line drives, without and with the mode's swap.
enum Contact { Dash, Dot };
constexpr Contact kPaddle[2][2] = {
    /* CTS */ { Dot, Dash },
    /* DSR */ { Dash, Dot },
};

// The line combos' index that selects each line: "RTS" reads CTS, "DTR" reads DSR.
constexpr int kSelectingIndex[2] = { /* CTS */ 2, /* DSR */ 1 };

} // namespace

CwKeyer::CwKeyer(QObject* parent)
    : QObject(parent)
{
    using Slot = void (CwKeyer::*)(bool);
    struct Relay {
        Slot cts;
        Slot dsr;
    };
    const Relay relays[kPortCount] = {
        { &CwKeyer::setCtsAdd, &CwKeyer::setDsrAdd },
        { &CwKeyer::setCtsSecond, &CwKeyer::setDsrSecond },
        { &CwKeyer::setCtsAdd2, &CwKeyer::setDsrAdd2 },
        { &CwKeyer::setCtsSecond2, &CwKeyer::setDsrSecond2 },
    };
    for (int i = 0; i < kPortCount; ++i) {
        KeyPort& p = m_ports[i];
        p.kind = (i == kAdd1 || i == kAdd2) ? Kind::Additional : Kind::Secondary;
        p.channel = (i == kAdd1 || i == kSecond1) ? 0 : 1;
        p.port = new SerialPortControl(SerialPortControl::QtSerialPort);
        connect(p.port, &SerialPortControl::ctsChanged, this, relays[i].cts, Qt::DirectConnection);
        connect(p.port, &SerialPortControl::dsrChanged, this, relays[i].dsr, Qt::DirectConnection);
    }
}

CwKeyer::~CwKeyer()
{
    for (int i = kPortCount - 1; i >= 0; --i) {
        delete m_ports[i].port;
        m_ports[i].port = nullptr;
    }
}

void CwKeyer::setOption(Options* options)
{
    if (options == nullptr)
        return;
    Ui_Options& ui = options->ui;
    bindChannel(0, ui.chbEnableAddKey, ui.cbPortNameAdd, ui.cbDashDotMode, ui.chbEnableSecondKey,
        ui.cbPortNameSecond, ui.cbPttLine, ui.cbKeyLine);
    CHECKED_CONNECT(ui.chbEnableAddKey, SIGNAL(toggled(bool)), this, SLOT(setEnableAdd(bool)));
    CHECKED_CONNECT(ui.chbEnableSecondKey, SIGNAL(toggled(bool)), this, SLOT(setEnableSecond(bool)));
    bindChannel(1, ui.chbEnableAddKey_2, ui.cbPortNameAdd_2, ui.cbDashDotMode_2, ui.chbEnableSecondKey_2,
        ui.cbPortNameSecond_2, ui.cbPttLine_2, ui.cbKeyLine_2);
    CHECKED_CONNECT(ui.chbEnableAddKey_2, SIGNAL(toggled(bool)), this, SLOT(setEnableAdd2(bool)));
    CHECKED_CONNECT(ui.chbEnableSecondKey_2, SIGNAL(toggled(bool)), this, SLOT(setEnableSecond2(bool)));
}

void CwKeyer::bindChannel(unsigned int channel, QCheckBox* addBox, QComboBox* addName, QComboBox* mode,
    QCheckBox* secondBox, QComboBox* secondName, QComboBox* pttLine, QComboBox* keyLine)
{
    KeyPort& add = m_ports[channel == 0 ? kAdd1 : kAdd2];
    KeyPort& second = m_ports[channel == 0 ? kSecond1 : kSecond2];
    add.enable = addBox;
    add.name = addName;
    second.enable = secondBox;
    second.name = secondName;

    // The poll reads the indexes on the timer thread, while a settings restore may set the
    // combos on the GUI thread: it reads these mirrors instead.
    auto mirror = [this](QComboBox* combo, std::atomic<int>& index) {
        if (combo == nullptr)
            return;
        index.store(combo->currentIndex());
        connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [&index](int i) { index.store(i); });
    };
    mirror(mode, add.mode);
    mirror(pttLine, second.pttLine);
    mirror(keyLine, second.keyLine);

    for (KeyPort* p : { &add, &second }) {
        if (p->name != nullptr)
            p->name->addItems(p->port->devices());
    }
}

QStringList CwKeyer::getAvaliblePorts() const
{
    return m_ports[kAdd1].port->devices();
}

void CwKeyer::update()
{
    for (int i : { kAdd1, kAdd2, kSecond1, kSecond2 })
        poll(m_ports[i]);
}

void CwKeyer::poll(KeyPort& p)
{
    quint8 expected = kOpen;
    if (!p.state.compare_exchange_strong(expected, quint8(kOpen | kPolling), std::memory_order_acquire))
        return;
    onLine(p, Cts, p.port->getLineCts());
    onLine(p, Dsr, p.port->getLineDsr());
    p.state.fetch_and(quint8(~kPolling), std::memory_order_release);
}

void CwKeyer::onLine(KeyPort& p, Line line, bool level)
{
    if (p.level[line] == level)
        return;
    p.level[line] = level;
    report(p, line, level);
}

void CwKeyer::report(KeyPort& p, Line line, bool level)
{
    if (p.kind == Kind::Additional) {
        const int mode = p.mode.load(std::memory_order_relaxed);
        if (mode == kUnknownIndex)
            return;
        // A mode restored while a contact is held must not leave the contact's old role set.
        const bool swapped = mode != 0;
        if (swapped != p.swapped) {
            std::swap(p.dash, p.dot);
            p.swapped = swapped;
        }
        (kPaddle[line][swapped] == Dash ? p.dash : p.dot) = level;
        if (p.channel == 0)
            emit keyer(0u, p.dash, p.dot);
        else
            emit keyer2(1u, p.dash, p.dot);
        return;
    }
    const int selecting = kSelectingIndex[line];
    if (p.pttLine.load(std::memory_order_relaxed) == selecting) {
        if (p.channel == 0)
            emit ptt(0u, level);
        else
            emit ptt2(1u, level);
    }
    if (p.keyLine.load(std::memory_order_relaxed) == selecting) {
        if (p.channel == 0)
            emit keyer(0u, level);
        else
            emit keyer2(1u, level);
    }
}

// Takes the port from the poll: no new poll starts on it, the one in flight is waited out
// (a few line reads), and the open flag is cleared. Returns whether the port was open.
bool CwKeyer::claim(KeyPort& p)
{
    const quint8 before = p.state.fetch_or(kBusy, std::memory_order_acquire);
    while ((p.state.load(std::memory_order_acquire) & kPolling) != 0)
        std::this_thread::yield();
    p.state.store(kBusy, std::memory_order_relaxed);
    return (before & kOpen) != 0;
}

void CwKeyer::releaseLines(KeyPort& p)
{
    for (Line line : { Cts, Dsr }) {
        if (p.level[line]) {
            p.level[line] = false;
            report(p, line, false);
        }
    }
}

void CwKeyer::setEnable(KeyPort& p, bool state)
{
    if (p.enable == nullptr)
        return;
    const bool wasOpen = claim(p);
    // A port that closes with a contact held must not leave the transmitter keyed.
    releaseLines(p);
    if (!state) {
        p.port->close();
        p.state.store(0, std::memory_order_release);
        return;
    }
    if (wasOpen)
        p.port->close();
    p.port->setRate(kRateIndex9600);
    p.port->setDataBits(SerialPortAbstract::Data8);
    p.port->setStopBits(SerialPortAbstract::OneStop);
    p.port->setParity(SerialPortAbstract::NoParity);
    p.port->setFlowControl(SerialPortAbstract::NoFlowControl);
    const QString name = p.name->currentText();
    p.port->setPort(name);
    if (p.port->open(QIODevice::ReadOnly)) {
        releaseLines(p);
        p.state.store(kOpen, std::memory_order_release);
        return;
    }
    p.state.store(0, std::memory_order_release);
    // Unchecking runs this slot again with false and lets the panel enable the combos again.
    p.enable->setChecked(false);
    QMessageBox::critical(nullptr, QCoreApplication::applicationName(),
        tr("Failed to open ") + name + QStringLiteral(" !"), QMessageBox::Ok);
}

void CwKeyer::setEnableAdd(bool state)
{
    setEnable(m_ports[kAdd1], state);
}
void CwKeyer::setEnableSecond(bool state)
{
    setEnable(m_ports[kSecond1], state);
}
void CwKeyer::setEnableAdd2(bool state)
{
    setEnable(m_ports[kAdd2], state);
}
void CwKeyer::setEnableSecond2(bool state)
{
    setEnable(m_ports[kSecond2], state);
}

// The backends never emit the line signals; these report as the poll does, without comparing.
void CwKeyer::setCtsAdd(bool state)
{
    report(m_ports[kAdd1], Cts, state);
}
void CwKeyer::setDsrAdd(bool state)
{
    report(m_ports[kAdd1], Dsr, state);
}
void CwKeyer::setCtsSecond(bool state)
{
    report(m_ports[kSecond1], Cts, state);
}
void CwKeyer::setDsrSecond(bool state)
{
    report(m_ports[kSecond1], Dsr, state);
}
void CwKeyer::setCtsAdd2(bool state)
{
    report(m_ports[kAdd2], Cts, state);
}
void CwKeyer::setDsrAdd2(bool state)
{
    report(m_ports[kAdd2], Dsr, state);
}
void CwKeyer::setCtsSecond2(bool state)
{
    report(m_ports[kSecond2], Cts, state);
}
void CwKeyer::setDsrSecond2(bool state)
{
    report(m_ports[kSecond2], Dsr, state);
}

void CwKeyer::onCtsAdd1(bool state)
{
    onLine(m_ports[kAdd1], Cts, state);
}
void CwKeyer::onDsrAdd1(bool state)
{
    onLine(m_ports[kAdd1], Dsr, state);
}
void CwKeyer::onCtsAdd2(bool state)
{
    onLine(m_ports[kAdd2], Cts, state);
}
void CwKeyer::onDsrAdd2(bool state)
{
    onLine(m_ports[kAdd2], Dsr, state);
}
void CwKeyer::onCtsSecond1(bool state)
{
    onLine(m_ports[kSecond1], Cts, state);
}
void CwKeyer::onDsrSecond1(bool state)
{
    onLine(m_ports[kSecond1], Dsr, state);
}
void CwKeyer::onCtsSecond2(bool state)
{
    onLine(m_ports[kSecond2], Cts, state);
}
void CwKeyer::onDsrSecond2(bool state)
{
    onLine(m_ports[kSecond2], Dsr, state);
}
