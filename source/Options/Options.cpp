/*
 * Runs the settings panel together with its twin, the device menu handed to the host, and
 * translates antenna choices to and from two selector boxes. The controls themselves hold the
 * state: setters write to a control, its change signal carries the value on, and getters read the
 * control back. Construction order matters, because the menu has to exist before the address links
 * take it as their context. Controls that mirror each other come to rest because a Qt control set
 * to the value it already has stays silent, and followTwin() cuts a link where rounding could keep
 * a pair moving. AntSwitchAdapter works on boxes the panel hides and keeps a position and a flag
 * for each direction.
 */
#include "Options/Options.h"

#include <QEvent>
#include <QHostAddress>
#include <QMenu>
#include <QWidgetAction>

#include <new>

#include "Control/driver/DeviceMenuZavrin2.h"

namespace
{
// A front-end box of the strip and the device menu's setter and change signal for it.
struct MenuFlag {
    QCheckBox* box;
    // Held as member pointers so that one loop can seed the menu and another can wire both
    // directions for all the boxes.
    void (DeviceMenuZavrin2::*set)(bool);
    void (DeviceMenuZavrin2::*changed)(bool);
};

// A connection made by signature and checked where it is made.
struct SignatureLink {
    QObject* sender;
    // Signatures as text let rows with different sender and receiver classes share one table. The
    // compiler does not check them, so a misspelt one shows up only when the connection is made.
    const char* signal;
    QObject* receiver;
    const char* method;
};
} // namespace

Options::Options(QWidget* parent)
    : QWidget(parent, Qt::WindowFlags())
{
    // Has to come first: it creates the controls that the rest of the constructor and
    // optionskeys::keys() refer to.
    ui.setupUi(this);
    m_keys = optionskeys::keys(ui);
    // A serial input held as stored while its port is absent (see the settings read) is the
    // user's again once the user picks a port or switches the input.
    for (const optionskeys::Key& key : qAsConst(m_keys)) {
        // Keys without a port box are not serial inputs and have nothing to release.
        if (!key.port)
            continue;
        QComboBox* port = key.port;
        const auto release = [this, port] { m_heldInputs.remove(port); };
        // activated() and clicked() come from the user's action, not from setCurrentIndex() or
        // setChecked(). Loading settings into the controls therefore does not release a held
        // input.
        connect(port, qOverload<int>(&QComboBox::activated), this, release);
        // A key with a port needs a button as its control; for another kind of widget the cast
        // gives null and Qt refuses the connection.
        connect(qobject_cast<QAbstractButton*>(key.control), &QAbstractButton::clicked, this, release);
    }
    // Opens on the first pages, whatever pages the form was last saved with.
    ui.tabWidget_6->setCurrentIndex(0);
    ui.swDsp->setCurrentIndex(0);
    ui.tabWidget->setCurrentIndex(0);
    // Nothing drives the PGA and BPS boxes or the antenna selectors from here: device
    // control reads the selectors, and the user picks antennas in the host.
    for (QWidget* w : { static_cast<QWidget*>(ui.chbPga), static_cast<QWidget*>(ui.chbBps),
             static_cast<QWidget*>(ui.label_30), static_cast<QWidget*>(ui.label_32),
             static_cast<QWidget*>(ui.label_31), static_cast<QWidget*>(ui.label_33),
             static_cast<QWidget*>(ui.cbRxHfAntSw), static_cast<QWidget*>(ui.cbRxVhfAntSw),
             static_cast<QWidget*>(ui.cbTxHfAntSw), static_cast<QWidget*>(ui.cbTxVhfAntSw) })
        w->hide();

    // Has to run after setupUi(), whose controls it reads, and before the address links below,
    // which need m_menu as their context.
    linkDeviceMenu();

    connect(ui.chbVoxEnable, &QCheckBox::toggled, this, &Options::voxEnableChanged);
    connect(
        ui.sbVoxTimeouToRX, qOverload<int>(&QSpinBox::valueChanged), ui.sbVoxTimeouToRX,
        [this](int ms) { emit voxTimeoutChanged(ms); }, Qt::DirectConnection);
    // Connected before the slider's link further down, so a listener gets a typed value first and
    // then, if the slider moves and pulls the box to a whole number, that number as a second
    // signal.
    connect(ui.sbVoxThresholdMicPC, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
        &Options::voxThreasholdPcChanged);

    // The wheel over the sample rate would restart the stream while the user scrolls the page.
    ui.cbSampleRate->installEventFilter(this);

    const auto updateAddress = [this] {
        if (m_deviceMenu)
            m_deviceMenu->setAddress(address());
    };
    // With the menu as context both links end when the host deletes it. The check inside
    // updateAddress covers the widget itself.
    connect(ui.leSdrAddr, &QLineEdit::textChanged, m_menu.data(), updateAddress);
    connect(ui.sbPort, qOverload<int>(&QSpinBox::valueChanged), m_menu.data(), updateAddress);

    // A serial input that is on keeps its port and lines; the outputs follow "Enable".
    const SignatureLink inputLocks[] = {
        { ui.chbEnableAddKey, SIGNAL(toggled(bool)), ui.cbPortNameAdd, SLOT(setDisabled(bool)) },
        { ui.chbEnableAddKey, SIGNAL(toggled(bool)), ui.cbDashDotMode, SLOT(setDisabled(bool)) },
        { ui.chbEnableSecondKey, SIGNAL(toggled(bool)), ui.cbPortNameSecond, SLOT(setDisabled(bool)) },
        { ui.chbEnableSecondKey, SIGNAL(toggled(bool)), ui.cbPttLine, SLOT(setDisabled(bool)) },
        { ui.chbEnableSecondKey, SIGNAL(toggled(bool)), ui.cbKeyLine, SLOT(setDisabled(bool)) },
        { ui.chbEnableAddKey_2, SIGNAL(toggled(bool)), ui.cbPortNameAdd_2, SLOT(setDisabled(bool)) },
        { ui.chbEnableAddKey_2, SIGNAL(toggled(bool)), ui.cbDashDotMode_2, SLOT(setDisabled(bool)) },
        { ui.chbEnableSecondKey_2, SIGNAL(toggled(bool)), ui.cbPortNameSecond_2, SLOT(setDisabled(bool)) },
        { ui.chbEnableSecondKey_2, SIGNAL(toggled(bool)), ui.cbPttLine_2, SLOT(setDisabled(bool)) },
        { ui.chbEnableSecondKey_2, SIGNAL(toggled(bool)), ui.cbKeyLine_2, SLOT(setDisabled(bool)) },
        { ui.chbExtCtrlEnable, SIGNAL(toggled(bool)), ui.gbExtCtrlTx, SLOT(setEnabled(bool)) },
        { ui.chbExtCtrlEnable, SIGNAL(toggled(bool)), ui.gbExtCtrlRx, SLOT(setEnabled(bool)) },
    };
    // The serial rows use setDisabled, so ticking "enable" locks the port and line choices, while
    // the two external control rows use setEnabled and do the opposite.
    for (const SignatureLink& l : inputLocks)
        CHECKED_CONNECT(l.sender, l.signal, l.receiver, l.method);

    // toggled() comes only with a change, so the links above say nothing about the start. The two
    // groups are put into the "off" state by hand.
    ui.gbExtCtrlRx->setDisabled(true);
    ui.gbExtCtrlTx->setDisabled(true);

    const SignatureLink panelSlots[] = {
        { ui.pbDspRxAgcDefaultLong, SIGNAL(clicked()), this, SLOT(setDefaultRxAgc()) },
        { ui.pbDspRxAgcDefaultSlow, SIGNAL(clicked()), this, SLOT(setDefaultRxAgc()) },
        { ui.pbDspRxAgcDefaultMed, SIGNAL(clicked()), this, SLOT(setDefaultRxAgc()) },
        { ui.pbDspRxAgcDefaultFast, SIGNAL(clicked()), this, SLOT(setDefaultRxAgc()) },
        { ui.pbDefaultNR, SIGNAL(clicked()), this, SLOT(setDefaultNR()) },
        { ui.pbDefaultANF, SIGNAL(clicked()), this, SLOT(setDefaultANF()) },
        { ui.pbDefaultNB1, SIGNAL(clicked()), this, SLOT(setDefaultNB1()) },
        { ui.pbDefaultNB2, SIGNAL(clicked()), this, SLOT(setDefaultNB2()) },
        { ui.pbDefaultAPF, SIGNAL(clicked()), this, SLOT(setDefaultAPF()) },
        { ui.pbDefaultDSE, SIGNAL(clicked()), this, SLOT(setDefaultDSE()) },
        { ui.pbDefaultAPF_2, SIGNAL(clicked()), this, SLOT(setDefaultSsbAPF()) },
        { ui.pbDspRxFilterTaps39khz, SIGNAL(clicked()), this, SLOT(setDefaultFilter39kHz()) },
        { ui.sbVoxThresholdMic1, SIGNAL(valueChanged(double)), this, SLOT(changedVoxMic1(double)) },
        { ui.sbVoxThresholdMic2, SIGNAL(valueChanged(double)), this, SLOT(changedVoxMic2(double)) },
        { ui.sbVoxThresholdMicPC, SIGNAL(valueChanged(double)), this, SLOT(changedVoxMicPC(double)) },
        { ui.hsVoxThresholdMic1, SIGNAL(valueChanged(int)), this, SLOT(changedVoxMic1(int)) },
        { ui.hsVoxThresholdMic2, SIGNAL(valueChanged(int)), this, SLOT(changedVoxMic2(int)) },
        { ui.hsVoxThresholdMicPC, SIGNAL(valueChanged(int)), this, SLOT(changedVoxMicPC(int)) },
    };
    // The four AGC buttons share one slot, which tells them apart by sender(). The VOX rows have
    // to keep the exact signatures that the changedVox slots hand to followTwin(), or its
    // disconnect would not find them.
    for (const SignatureLink& l : panelSlots)
        CHECKED_CONNECT(l.sender, l.signal, l.receiver, l.method);

    // The predistorter is kept in the settings but not offered.
    for (QWidget* w : { static_cast<QWidget*>(ui.chbPredistorter),
             static_cast<QWidget*>(ui.lbPredistorterAlpha), static_cast<QWidget*>(ui.hsPredistorterAlpha),
             static_cast<QWidget*>(ui.label_3), static_cast<QWidget*>(ui.sbPredistorterPow) })
        w->hide();
}

// Builds the device menu and keeps it and the strip in step both ways. The host holds the menu
// and may delete it before or after the panel, so every link ends with the first of the two
// objects it touches: the panel's control as sender or context, the menu's objects likewise.
void Options::linkDeviceMenu()
{
    // Made without a parent, so that Qt does not delete the menu as a child of the panel while the
    // host still holds it.
    m_menu = new QMenu(nullptr);
    m_menuAction = new QWidgetAction(nullptr);
    m_deviceMenu = new DeviceMenuZavrin2(nullptr);
    m_menuAction->setDefaultWidget(m_deviceMenu); // the action owns the widget from here
    // addAction() with an existing action does not pass ownership, hence the setParent() that
    // follows.
    m_menu->addAction(m_menuAction);
    m_menuAction->setParent(m_menu); // and the menu owns the action

    const MenuFlag flags[] = {
        { ui.chbLpf, &DeviceMenuZavrin2::setLpf, &DeviceMenuZavrin2::lpfChanged },
        { ui.chbAuto, &DeviceMenuZavrin2::setLpfAuto, &DeviceMenuZavrin2::lpfAutoChanged },
        { ui.cbVhfLna, &DeviceMenuZavrin2::setVhfLna, &DeviceMenuZavrin2::vhfLnaChanged },
        { ui.chbPll, &DeviceMenuZavrin2::setPll, &DeviceMenuZavrin2::pllChanged },
    };
    // The menu takes over the panel's address and flags before the links exist, so this first
    // filling cannot echo back into the controls.
    m_deviceMenu->setAddress(address());
    for (const MenuFlag& f : flags)
        (m_deviceMenu->*f.set)(f.box->isChecked());

    DeviceMenuZavrin2* menuWidget = m_deviceMenu;
    QComboBox* rate = ui.cbSampleRate;
    connect(
        rate, qOverload<int>(&QComboBox::currentIndexChanged), menuWidget,
        [menuWidget](int index) { menuWidget->setSampleRate(toSampleRateId(index)); }, Qt::DirectConnection);
    // The id serves directly as the row number, so the rows of cbSampleRate have to follow the
    // values of SampleRateId. The round trip ends here, because setting the row already shown
    // emits nothing.
    connect(
        menuWidget, &DeviceMenuZavrin2::sampleRateChanged, rate,
        [rate](SampleRateId id) { rate->setCurrentIndex(id); }, Qt::DirectConnection);
    for (const MenuFlag& f : flags) {
        // Ticking the box calls the menu's setter; a change reported by the menu calls
        // setChecked(), which emits toggled() only if the state differs. A flag thus goes round at
        // most once.
        connect(f.box, &QCheckBox::toggled, menuWidget, f.set);
        connect(menuWidget, f.changed, f.box, &QCheckBox::setChecked);
    }
    // Going through click() makes the menu entry do what the panel's button does, including
    // nothing at all while that button is disabled.
    connect(menuWidget, &DeviceMenuZavrin2::info, ui.pbZavrin2Info, &QPushButton::click);
    connect(menuWidget, &DeviceMenuZavrin2::discover, ui.pbSearch, &QPushButton::click);
}

QMenu* Options::menu() const
{
    return m_menu.data();
}

// Joins the text as typed with the port and does not check it, so an empty field yields just a
// colon and the port.
QString Options::address() const
{
    return ui.leSdrAddr->text() + QLatin1Char(':') + QString::number(ui.sbPort->value());
}

void Options::setVoxEnable(bool on)
{
    ui.chbVoxEnable->setChecked(on);
}

bool Options::voxEnable() const
{
    return ui.chbVoxEnable->isChecked();
}

int Options::voxTimeout() const
{
    return ui.sbVoxTimeouToRX->value();
}

double Options::voxThreasholdPc() const
{
    return ui.sbVoxThresholdMicPC->value();
}

void Options::retranslate()
{
    ui.pLabelExpertMessage->setText(tr("Push WRITE button after changing coefficients."));
}

// Looks for the exact text, case included, and returns the first match. A null box and a missing
// text both give -1, which in a QComboBox means no selection.
int Options::getIndex(QComboBox* box, const QString& text)
{
    if (!box)
        return -1;
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemText(i) == text)
            return i;
    }
    return -1;
}

bool Options::eventFilter(QObject* watched, QEvent* event)
{
    // Accepted, so that the wheel does not travel on and scroll the page either.
    if (watched == ui.cbSampleRate && event->type() == QEvent::Wheel) {
        event->accept();
        return true;
    }
    // False hands the event on to the watched control, so keys and mouse clicks still work on the
    // sample rate box.
    return false;
}

// All or nothing: an address without an IPv4 form returns before the first write, so the strip and
// the menu keep the previous device together.
void Options::setCurrent(TransceiverZavrin2 trx)
{
    bool ipv4 = false;
    const quint32 ip = trx.address.toIPv4Address(&ipv4);
    if (!ipv4) {
        qWarning().noquote() << __PRETTY_FUNCTION__ << ": transceiver" << trx.serial
                             << "has no IPv4 address (" << trx.address.toString()
                             << "); the connection strip keeps" << address();
        return;
    }
    // Rebuilt from the 32-bit value, so an IPv4 address wrapped in IPv6 form appears in plain
    // dotted form.
    ui.leSdrAddr->setText(QHostAddress(ip).toString());
    ui.sbPort->setValue(trx.port);
    if (m_deviceMenu) {
        m_deviceMenu->setSerial(trx.serial);
        // The port is read back through address(), so the menu shows what the strip really holds,
        // even if the spin box clipped the number to its range. It also covers the case where
        // neither control changed and no signal came.
        m_deviceMenu->setAddress(address());
    }
}

// Writing the same text back would count as no change, so each item passes through a blank first,
// and restoring the text makes the box take notice of it again. Order, item data and the current
// index stay as they are.
void updateComboBoxItems(QComboBox* box)
{
    for (int i = 0; i < box->count(); ++i) {
        const QString text = box->itemText(i);
        box->setItemText(i, QStringLiteral("  "));
        box->setItemText(i, text);
    }
}

// The argument is not used: a switch in either direction needs the same refresh of the boxes, the
// tabs and the menu.
void Options::set4k(bool)
{
    for (QComboBox* box : { ui.cbSampleRate, ui.cbDspMode, ui.cbPortNameAdd, ui.cbDashDotMode,
             ui.cbPortNameSecond, ui.cbPttLine, ui.cbKeyLine, ui.cbPortNameAdd_2, ui.cbDashDotMode_2,
             ui.cbPortNameSecond_2, ui.cbPttLine_2, ui.cbKeyLine_2 })
        updateComboBoxItems(box);
    for (int i = 0; i < ui.tabWidget->count(); ++i) {
        const QString text = ui.tabWidget->tabText(i);
        ui.tabWidget->setTabText(i, QStringLiteral("  "));
        ui.tabWidget->setTabText(i, text);
    }
    if (m_deviceMenu)
        m_deviceMenu->switchDpi();
}

void Options::setAtuStatus(uint status)
{
    // The tick shows bit 0 alone, the label the whole number: status 5 is ticked with "5", status
    // 4 is unticked with "4".
    ui.chbAtuIndicator->setChecked(status & 1u);
    ui.chbAtuIndicator->setText(QString::number(status));
}

void Options::setDefaultRxAgc()
{
    // Ties a button to the three controls of its AGC speed and the values they return to.
    struct AgcPreset {
        QPushButton* button;
        QDoubleSpinBox* attack;
        QDoubleSpinBox* decay;
        QSpinBox* hang;
        double attackMs;
        double decayMs;
        int hangMs;
    };
    const AgcPreset presets[] = {
        { ui.pbDspRxAgcDefaultLong, ui.sbDspRxAgcAttackLong, ui.sbDspRxAgcDecayLong,
            ui.sbDspRxAgcHangTimeLong, 2.5, 800, 800 },
        { ui.pbDspRxAgcDefaultSlow, ui.sbDspRxAgcAttackSlow, ui.sbDspRxAgcDecaySlow,
            ui.sbDspRxAgcHangTimeSlow, 2.0, 500, 500 },
        { ui.pbDspRxAgcDefaultMed, ui.sbDspRxAgcAttackMed, ui.sbDspRxAgcDecayMed, ui.sbDspRxAgcHangTimeMed,
            1.7, 250, 250 },
        { ui.pbDspRxAgcDefaultFast, ui.sbDspRxAgcAttackFast, ui.sbDspRxAgcDecayFast,
            ui.sbDspRxAgcHangTimeFast, 1.2, 100, 100 },
    };
    // sender() is set only while a signal is being delivered. Called directly, the slot matches no
    // button and changes nothing.
    const QObject* from = sender();
    for (const AgcPreset& p : presets) {
        if (from && from == p.button) {
            p.attack->setValue(p.attackMs);
            p.decay->setValue(p.decayMs);
            p.hang->setValue(p.hangMs);
            return;
        }
    }
}

void Options::setDefaultNR()
{
    // A default is only written into the controls; whoever listens to their change signals learns
    // of it that way, one value at a time.
    ui.sbDspRxNrTaps->setValue(98);
    ui.sbDspRxNrDelay->setValue(20);
    ui.sbDspRxNrGain->setValue(0.0001);
    // QDoubleSpinBox rounds to its own number of decimals, so this box needs at least five, or
    // 0.00002 would not survive.
    ui.sbDspRxNrLeak->setValue(0.00002);
}

void Options::setDefaultANF()
{
    ui.sbDspRxAnfTaps->setValue(65);
    ui.sbDspRxAnfDelay->setValue(64);
    ui.sbDspRxAnfGain->setValue(0.0007);
    ui.sbDspRxAnfLeak->setValue(0.00001);
}

void Options::setDefaultAPF()
{
    ui.sbDspApfSupression->setValue(30);
    ui.sbDspApfQuality->setValue(5);
}

void Options::setDefaultNB1()
{
    ui.sbDspRxNb1Threshold->setValue(2.65);
}

void Options::setDefaultNB2()
{
    ui.sbDspRxNb2Threshold->setValue(2.48);
}

void Options::setDefaultDSE()
{
    ui.sbDspDseQuality->setValue(140);
}

// Belongs to the button pbDefaultAPF_2; the plain APF above has its own button and its own two
// controls.
void Options::setDefaultSsbAPF()
{
    ui.sbDspSsbApfSupression->setValue(20);
    ui.sbDspSsbApfQuality->setValue(0.8);
    ui.sbDspSsbApfFreq->setValue(550);
}

void Options::setDefaultFilter39kHz()
{
    // The four mode groups share one length, so one loop serves them all; a group that needs
    // another value has to leave the list.
    for (QSpinBox* taps : { ui.sbDsp39kHzFilterTapsSSB, ui.sbDsp39kHzFilterTapsAM, ui.sbDsp39kHzFilterTapsCW,
             ui.sbDsp39kHzFilterTapsDIG })
        taps->setValue(1537);
}

// The control that called is silenced while its twin follows, so the twin's answer stops here;
// a spin box thus ends on the slider's whole value.
template <typename Apply>
void Options::followTwin(
    const tq::CallSite& site, QObject* sender, const char* signal, const char* slot, Apply apply)
{
    // Only the caller's own link is cut. The twin's signal runs its slot inside apply(), and that
    // slot sets the caller again; with the link open, this would start another round.
    tq::checkedDisconnect(site, sender, signal, this, slot);
    apply();
    tq::checkedConnect(site, sender, signal, this, slot);
}

// The cast drops the fraction towards zero. With the slider at 10, typing 13.5 moves it to 13, and
// the slider's own slot then sets the box to 13.
void Options::changedVoxMic1(double value)
{
    followTwin(TQ_CALL_SITE, ui.sbVoxThresholdMic1, SIGNAL(valueChanged(double)),
        SLOT(changedVoxMic1(double)), [&] { ui.hsVoxThresholdMic1->setValue(static_cast<int>(value)); });
}

// A whole number passes to the box unchanged. At 40 the box's slot answers with 40, which the
// slider already shows, so nothing further happens.
void Options::changedVoxMic1(int value)
{
    followTwin(TQ_CALL_SITE, ui.hsVoxThresholdMic1, SIGNAL(valueChanged(int)), SLOT(changedVoxMic1(int)),
        [&] { ui.sbVoxThresholdMic1->setValue(value); });
}

void Options::changedVoxMic2(double value)
{
    followTwin(TQ_CALL_SITE, ui.sbVoxThresholdMic2, SIGNAL(valueChanged(double)),
        SLOT(changedVoxMic2(double)), [&] { ui.hsVoxThresholdMic2->setValue(static_cast<int>(value)); });
}

void Options::changedVoxMic2(int value)
{
    followTwin(TQ_CALL_SITE, ui.hsVoxThresholdMic2, SIGNAL(valueChanged(int)), SLOT(changedVoxMic2(int)),
        [&] { ui.sbVoxThresholdMic2->setValue(value); });
}

// Cutting the link to this slot leaves the one to voxThreasholdPcChanged in place, so listeners
// still hear of a correction made by the slider.
void Options::changedVoxMicPC(double value)
{
    followTwin(TQ_CALL_SITE, ui.sbVoxThresholdMicPC, SIGNAL(valueChanged(double)),
        SLOT(changedVoxMicPC(double)), [&] { ui.hsVoxThresholdMicPC->setValue(static_cast<int>(value)); });
}

void Options::changedVoxMicPC(int value)
{
    followTwin(TQ_CALL_SITE, ui.hsVoxThresholdMicPC, SIGNAL(valueChanged(int)), SLOT(changedVoxMicPC(int)),
        [&] { ui.sbVoxThresholdMicPC->setValue(value); });
}

// ---------------------------------------------------------------------------------------------
// Antenna-switch adapter

namespace
{
// Stops construction before a reference is formed from a null pointer. The log line matters
// because the exception type alone looks like a shortage of memory.
Options* requirePanel(Options* options, const char* function)
{
    if (!options) {
        qCritical("%s: no options panel", function);
        throw std::bad_alloc();
    }
    return options;
}
} // namespace

AntSwitchAdapter::AntSwitchAdapter(Options* options, QObject* parent)
    : QObject(parent)
    , m_rx { nullptr, 0, false }
    , m_tx { nullptr, 0, false }
{
    Ui_Options& ui = requirePanel(options, __PRETTY_FUNCTION__)->ui;
    // The boxes remain the panel's, so the panel has to be alive whenever the adapter is used.
    // Hidden as they are, they still hold an index and signal its changes.
    m_rx.box = ui.cbRxHfAntSw;
    m_tx.box = ui.cbTxHfAntSw;
    CHECKED_CONNECT(m_rx.box, SIGNAL(currentIndexChanged(int)), this, SLOT(onRx(int)));
    CHECKED_CONNECT(m_tx.box, SIGNAL(currentIndexChanged(int)), this, SLOT(onTx(int)));
}

// Repeats the present choice of both boxes as if it had just been made, for listeners that
// connected late. A box without a selection has index -1 and reports nothing.
void AntSwitchAdapter::emitStates()
{
    onRx(m_rx.box->currentIndex());
    onTx(m_tx.box->currentIndex());
}

void AntSwitchAdapter::setRxHfSw(uint index)
{
    setPosition(m_rx, index);
}

void AntSwitchAdapter::setTxHfSw(uint index)
{
    setPosition(m_tx, index);
}

// VHF positions are accepted and dropped; the adapter holds no box for them.
void AntSwitchAdapter::setRxVhfSw(uint) { }

void AntSwitchAdapter::setTxVhfSw(uint) { }

void AntSwitchAdapter::setAdcIn(bool state)
{
    setFlag(m_rx, state);
}

void AntSwitchAdapter::setDacOut(bool state)
{
    setFlag(m_tx, state);
}

// Joins the receive side to its pair of signals; onTx() does the same for transmit, so onBox() can
// serve both.
void AntSwitchAdapter::onRx(int index)
{
    onBox(m_rx, index, &AntSwitchAdapter::rxHfChanged, &AntSwitchAdapter::adcInChanged);
}

void AntSwitchAdapter::onTx(int index)
{
    onBox(m_tx, index, &AntSwitchAdapter::txHfChanged, &AntSwitchAdapter::dacOutChanged);
}

// A box's choice is reported but not stored as the position: only setRxHfSw and setTxHfSw
// store one, and switching the flag off returns to it.
void AntSwitchAdapter::onBox(Side& side, int index, PositionSignal positionChanged, FlagSignal flagChanged)
{
    // Rows 0 and 1 are switch positions; row 2 stands for the flag, ADC input on receive and DAC
    // output on transmit.
    if (index == 2) {
        side.flag = true;
        emit(this->*flagChanged)(true);
    } else if (index == 0 || index == 1) {
        // Going from row 2 to row 1 reports position 1 first and the cleared flag second. The flag
        // is stored before its signal, so a listener that answers with setAdcIn(false) finds
        // nothing left to do.
        emit(this->*positionChanged)(static_cast<uint>(index));
        if (side.flag) {
            side.flag = false;
            emit(this->*flagChanged)(false);
        }
    }
}

void AntSwitchAdapter::setPosition(Side& side, uint index)
{
    if (index > 1 || index == side.position)
        return;
    side.position = index;
    // While the flag is on, the box stays at row 2 and the position only waits: setRxHfSw(1)
    // stores 1, and setAdcIn(false) later moves the box there. With the flag off, the box moves
    // now and onBox() reports the position.
    if (!side.flag)
        side.box->setCurrentIndex(static_cast<int>(index));
}

void AntSwitchAdapter::setFlag(Side& side, bool state)
{
    if (state == side.flag)
        return;
    // Stored before the box moves, because setCurrentIndex() runs onBox() at once and that reads
    // the flag.
    side.flag = state;
    side.box->setCurrentIndex(state ? 2 : static_cast<int>(side.position));
}
