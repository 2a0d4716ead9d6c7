// The device status word on the GUI side and the button panel: what each bit reaches, in
// which order, the PA protection codes with their host notices, the VOX source rule, and the
// panel's form and bits. The channel is not opened: the tests mark the object open and
// started, so every command it would send is refused quietly. The handling of each status word
// is a call that must return at once (ZV_NO_WAIT, support/GuiWatch.h): the stream's worker
// waits on the GUI thread for it.
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include "Control/audio/MicrophoneZavrin2.h"
#include "ControlRig.h"
#include "support/MessageCapture.h"

using namespace controltest;

namespace
{
// Builds a zero-filled packet with the status word stored little-endian at byte offset 18. The
// word ends at byte 22, so a smaller size gets no word at all and stays all zeros.
QByteArray packet(quint32 word, int size = 34)
{
    QByteArray p(size, '\0');
    if (size >= 22)
        qToLittleEndian<quint32>(word, reinterpret_cast<uchar*>(p.data()) + 18);
    return p;
}

// The six boxes of the panel, in the form's order: PTT, MH31, dash, dot, input 1, input 2.
QString panelState(ButtonPanel& p)
{
    QString s;
    for (QCheckBox* b : { p.chbZavrin2PTT, p.chbTangentaPTT, p.chbZavrin2DASH, p.chbZavrin2DOT,
             p.chbZavrin2IN0, p.chbZavrin2IN1 })
        s += b->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}
} // namespace

// Hands packets over as the stream channel does: from an object that is not the microphone.
class PacketSource : public QObject
{
    Q_OBJECT
signals:
    void buttons(QByteArray packet);
};

// Tests that feed words through device control mark it opened and started first, and clear both
// marks at the end so that the rig is torn down in the closed state. The spies are made after that
// setup, so they count only what the word itself causes.
class TestControlStatus : public QObject
{
    Q_OBJECT

private slots:
    void panelForm();
    void panelBits_data();
    void panelBits();
    void panelShownAndOwned();
    void ignoredUnlessStarted_data();
    void ignoredUnlessStarted();
    void paStatus_data();
    void paStatus();
    void paStatusWithoutManager();
    void paddles();
    void tunerFlag();
    void order();
    void voxSource_data();
    void voxSource();
};

void TestControlStatus::panelForm()
{
    ButtonPanel p(nullptr);
    QCOMPARE(p.objectName(), QStringLiteral("ButtonPanel"));
    // A disabled Qt widget takes no mouse or keyboard input, yet its boxes can still be ticked
    // from code: the panel shows state and can't be used to change it.
    QVERIFY(!p.isEnabled());
    QCOMPARE(p.minimumSize(), QSize(196, 175));
    QCOMPARE(p.maximumSize(), QSize(196, 175));
    // The mask strips the hint bits, so only the window type is compared and extra flags on the
    // window would not fail the check.
    QVERIFY((p.windowFlags() & Qt::WindowType_Mask) == Qt::Tool);
    QCOMPARE(p.windowTitle(), QStringLiteral("Zavrin2 buttons"));
    QCOMPARE(p.styleSheet(),
        QStringLiteral("QWidget{background-color: rgb(17, 17, 17);}QLabel{color: rgb(255, 255, 255);}"));
    QCOMPARE(p.gridLayout->horizontalSpacing(), 0);
    QCOMPARE(p.gridLayout->verticalSpacing(), 10);
    QCOMPARE(p.gridLayout->contentsMargins(), QMargins(4, 4, 4, 4));
    QCOMPARE(p.label->text(), QStringLiteral("Zavrin2 buttons"));
    QCOMPARE(p.label->alignment(), Qt::AlignCenter);
    int row = -1, column = -1, rows = 0, columns = 0;
    // getItemPosition fills all four variables. The check below uses three of them: the title sits
    // at row 0, column 0 and spans two columns.
    p.gridLayout->getItemPosition(p.gridLayout->indexOf(p.label), &row, &column, &rows, &columns);
    QCOMPARE(QList<int>({ row, column, columns }), QList<int>({ 0, 0, 2 }));
    const QStringList names { "chbZavrin2PTT", "chbTangentaPTT", "chbZavrin2DASH", "chbZavrin2DOT",
        "chbZavrin2IN0", "chbZavrin2IN1" };
    const QStringList texts { "Zavrin2 PTT", "MH31 PTT", "Zavrin2 DASH", "Zavrin2 DOT", "Input 1",
        "Input 2" };
    QCOMPARE(p.verticalLayout->count(), 6);
    // Walks the layout itself rather than the panel's members, so a box that moved to another
    // place fails here even if its name and text are right.
    for (int k = 0; k < 6; ++k) {
        // The cast gives null for an item that is not a check box, and the QVERIFY below then
        // leaves the test before the pointer is used.
        auto* box = qobject_cast<QCheckBox*>(p.verticalLayout->itemAt(k)->widget());
        QVERIFY(box);
        QCOMPARE(box->objectName(), names.at(k));
        QCOMPARE(box->text(), texts.at(k));
    }
    p.show();
    // Showing a window is asynchronous on some platforms, so the test waits for the window to be
    // exposed before it grabs the picture.
    QVERIFY(QTest::qWaitForWindowExposed(&p));
    QVERIFY(!p.grab().isNull());
}

void TestControlStatus::panelBits_data()
{
    QTest::addColumn<quint32>("word");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("boxes"); // PTT, MH31, dash, dot, input 1, input 2
    // 0x601 is 0x400 + 0x200 + 0x001: input 2, input 1 and PTT, hence "100011" in the form's
    // order.
    QTest::newRow("PTT and both inputs") << 0x601u << 34 << "100011";
    QTest::newRow("MH31 PTT") << 0x8u << 34 << "010000";
    QTest::newRow("dash") << 0x2u << 34 << "001000";
    QTest::newRow("dot") << 0x4u << 34 << "000100";
    QTest::newRow("input 1 alone") << 0x200u << 34 << "000010";
    QTest::newRow("input 2 alone") << 0x400u << 34 << "000001";
    // 0x9F0 holds the VOX bit 0x100 and the tuner flag 0x800 next to 0xF0, and the top byte holds
    // the PA code. None of these falls in 0x60F, the six bits that have a box.
    QTest::newRow("key, VOX, tuner flag, PA status not shown") << 0xFF0009F0u << 34 << "000000";
    // 22 bytes is the smallest size that holds the whole word, 18 + 4. 0x9 is 0x8 + 0x1, so MH31
    // and PTT are ticked.
    QTest::newRow("the microphone's 22 bytes") << 0x9u << 22 << "110000";
    // One byte short of the word, so the boxes must stay as the test left them before: all ticked.
    QTest::newRow("too short to carry a word") << 0x601u << 21 << "111111";
}

void TestControlStatus::panelBits()
{
    QFETCH(quint32, word);
    QFETCH(int, size);
    QFETCH(QString, boxes);
    ButtonPanel p(nullptr);
    // A short packet changes nothing: start from every box ticked to see that.
    p.setButtons(packet(0x60Fu));
    // 0x60F is 0x400 + 0x200 + 0x00F and ticks all six boxes. Without this check the short
    // packet's "111111" would prove nothing, and the other rows would not show that a clear bit
    // unticks its box.
    QCOMPARE(panelState(p), QStringLiteral("111111"));
    p.setButtons(packet(word, size));
    QCOMPARE(panelState(p), boxes);
}

void TestControlStatus::panelShownAndOwned()
{
    // Declared outside the inner block so that it outlives the rig. A QPointer turns null when its
    // object is destroyed, which is how the deletion is seen. The panel has no parent, so Qt's
    // object tree would not delete it.
    QPointer<ButtonPanel> panel;
    {
        ControlRig rig;
        panel = A::buttonPanel(rig.c());
        QVERIFY(panel);
        QVERIFY(panel->parent() == nullptr);
        QVERIFY(!panel->isVisible());
        rig.ui().pbButtons->click();
        QVERIFY(panel->isVisible());
    }
    QVERIFY2(panel.isNull(), "device control deletes its panel");
}

// Each row breaks one condition for a word to be taken, except the closed one, which is neither
// opened nor started. The last row is open and started, so only its size can stop it.
void TestControlStatus::ignoredUnlessStarted_data()
{
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("started");
    QTest::addColumn<int>("size");
    QTest::newRow("closed") << false << false << 34;
    QTest::newRow("open, not started") << true << false << 34;
    QTest::newRow("started, 21 bytes") << true << true << 21;
}

void TestControlStatus::ignoredUnlessStarted()
{
    QFETCH(bool, opened);
    QFETCH(bool, started);
    QFETCH(int, size);
    ControlRig rig;
    rig.trxEnable.setGenTX(true);
    A::setOpened(rig.c(), opened);
    A::setStarted(rig.c(), started);
    QSignalSpy notices(&rig.manager, &DeviceManagerAbstract::forceToRx);
    QSignalSpy permission(&rig.trxEnable, &TrxEnableControl::trxEnable);
    QSignalSpy paddles(&rig.c(), &ControlZavrin2::cwDashDotChanged);
    zvtest::MessageCapture messages;
    // The word would set off every reaction checked below if it were taken: PA code 3 in the top
    // byte, the tuner flag 0x800, both inputs 0x600, and 0xF for both PTTs, dash and dot.
    rig.c().setButtons(packet(0x03000E0Fu, size));
    if (size < 22)
        QVERIFY(messages.contains(QStringLiteral("too short")));
    QCOMPARE(panelState(*A::buttonPanel(rig.c())), QStringLiteral("000000"));
    QCOMPARE(notices.count(), 0);
    QCOMPARE(permission.count(), 0);
    QCOMPARE(paddles.count(), 0);
    QVERIFY(!A::atuIndicator(rig.c())->isChecked());
    A::setOpened(rig.c(), false);
    A::setStarted(rig.c(), false);
}

// Codes 0 and 1 are not trips and give no notice. From 9 up the notice is "Unknown", checked next
// to the last known code and at 255, the largest value the byte can hold.
void TestControlStatus::paStatus_data()
{
    QTest::addColumn<quint32>("code");
    QTest::addColumn<QString>("notice"); // empty: none
    QTest::newRow("0") << 0u << "";
    QTest::newRow("1") << 1u << "";
    QTest::newRow("2") << 2u << "Output power exceeds allowed value!";
    QTest::newRow("3") << 3u << "SWR exceeds allowed value!";
    QTest::newRow("4") << 4u << "Current consumption exceeds allowed value!";
    QTest::newRow("5") << 5u << "Voltage supply exceeds allowed value (more than 14.8V)!";
    QTest::newRow("6") << 6u << "Amplifier temperature exceeds 75C";
    QTest::newRow("7") << 7u << "TX mode timeout (no more than 5 minutes)";
    QTest::newRow("8") << 8u << "Current consumption exceeds allowed value without output power!";
    QTest::newRow("9") << 9u << "Unknown";
    QTest::newRow("10") << 10u << "Unknown";
    QTest::newRow("255") << 255u << "Unknown";
}

void TestControlStatus::paStatus()
{
    QFETCH(quint32, code);
    QFETCH(QString, notice);
    ControlRig rig;
    rig.trxEnable.setGenTX(true);
    A::setOpened(rig.c(), true);
    A::setStarted(rig.c(), true);
    QSignalSpy notices(&rig.manager, &DeviceManagerAbstract::forceToRx);
    QSignalSpy permission(&rig.trxEnable, &TrxEnableControl::trxEnable);
    // Every word that carries a trip is told, not only the first.
    ZV_NO_WAIT(rig.c().setButtons(packet(code << 24)));
    // The code travels in the top byte: 3 becomes 0x03000000 and 255 becomes 0xFF000000, with the
    // lower bits clear so that no key, paddle or tuner flag takes part.
    ZV_NO_WAIT(rig.c().setButtons(packet(code << 24)));
    if (notice.isEmpty()) {
        QCOMPARE(notices.count(), 0);
    } else {
        QCOMPARE(notices.count(), 2);
        QCOMPARE(notices.at(0).at(0).toString(), notice);
        QCOMPARE(notices.at(1).at(0).toString(), notice);
    }
    QVERIFY(!permission.isEmpty());
    // The signal's second argument is the permission. The last emission counts, since one word may
    // cause several, and the check above keeps last() off an empty list. Any code from 2 up must
    // refuse transmission, the unknown ones included.
    QCOMPARE(permission.last().at(1).toBool(), code < 2);
    A::setOpened(rig.c(), false);
    A::setStarted(rig.c(), false);
}

// With no manager to receive the notice, a trip must still withdraw the permission to transmit:
// the protection can't depend on the host being told.
void TestControlStatus::paStatusWithoutManager()
{
    ControlRig rig(false);
    rig.trxEnable.setGenTX(true);
    A::setOpened(rig.c(), true);
    A::setStarted(rig.c(), true);
    QSignalSpy permission(&rig.trxEnable, &TrxEnableControl::trxEnable);
    ZV_NO_WAIT(rig.c().setButtons(packet(3u << 24)));
    QVERIFY(!permission.isEmpty());
    QCOMPARE(permission.last().at(1).toBool(), false);
    A::setOpened(rig.c(), false);
    A::setStarted(rig.c(), false);
}

void TestControlStatus::paddles()
{
    ControlRig rig;
    A::setOpened(rig.c(), true);
    A::setStarted(rig.c(), true);
    QSignalSpy paddles(&rig.c(), &ControlZavrin2::cwDashDotChanged);
    // Seven words, four signals: a signal comes only when the dash (0x2) or dot (0x4) bit changes.
    // The first 0x0 equals the starting state, and the second 0x2 and second 0x4 repeat the word
    // before, so these three are silent.
    const quint32 words[] = { 0x0, 0x2, 0x2, 0x6, 0x4, 0x4, 0x0 };
    for (quint32 w : words)
        ZV_NO_WAIT(rig.c().setButtons(packet(w)));
    QList<QPair<bool, bool>> got;
    for (const QList<QVariant>& s : paddles)
        got << qMakePair(s.at(0).toBool(), s.at(1).toBool());
    // Each pair is dash, then dot: 0x2, 0x6, 0x4 and the final 0x0 in turn.
    const QList<QPair<bool, bool>> expected { { true, false }, { true, true }, { false, true },
        { false, false } };
    QCOMPARE(got, expected);
    A::setOpened(rig.c(), false);
    A::setStarted(rig.c(), false);
}

void TestControlStatus::tunerFlag()
{
    ControlRig rig;
    A::setOpened(rig.c(), true);
    A::setStarted(rig.c(), true);
    QCheckBox* indicator = A::atuIndicator(rig.c());
    ZV_NO_WAIT(rig.c().setButtons(packet(1u << 11)));
    QVERIFY(indicator->isChecked());
    // The mask gives 0x00FFF7F0: bits 4 to 23 are set except bit 11. The indicator must go off
    // although its neighbours are on, while the clear low four bits and top byte keep PTT, paddles
    // and a PA trip out of it.
    ZV_NO_WAIT(rig.c().setButtons(packet(~(1u << 11) & 0x00FFFFF0u)));
    QVERIFY(!indicator->isChecked());
    A::setOpened(rig.c(), false);
    A::setStarted(rig.c(), false);
}

// One word makes every receiver react, and each reaction appends its name to a list. The lambdas
// run in the thread that emits, directly within the call, so the list shows the order in which
// device control reached them.
void TestControlStatus::order()
{
    ControlRig rig;
    rig.trxEnable.setGenTX(true);
    A::setOpened(rig.c(), true);
    A::setStarted(rig.c(), true);
    QStringList seen;
    ButtonPanel* panel = A::buttonPanel(rig.c());
    // Transmit/receive control keys on the PTT bit before the paddles are told.
    rig.trxControl.setStart(true);
    rig.trxControl.setModulation(0, DeviceFunctionsAbstract::USB);
    connect(panel->chbZavrin2DASH, &QCheckBox::toggled, this, [&] { seen << "panel"; });
    connect(&rig.trxControl, &TrxControl::mox, this, [&](bool on) {
        if (on)
            seen << "ptt";
    });
    connect(&rig.c(), &ControlZavrin2::cwDashDotChanged, this, [&] { seen << "paddles"; });
    connect(&rig.trxEnable, &TrxEnableControl::trxEnable, this, [&] { seen << "permission"; });
    connect(&rig.manager, &DeviceManagerAbstract::forceToRx, this, [&] { seen << "notice"; });
    connect(A::atuIndicator(rig.c()), &QCheckBox::toggled, this, [&] { seen << "tuner"; });
    {
        zvtest::MessageCapture quiet; // the channel is not open: the switch to transmit is refused
        // 0x04000803 is PA code 4, the tuner flag 0x800, dash 0x2 and PTT 0x1. The dash box and
        // the tuner indicator report through toggled, which fires only on a change, so both bits
        // must differ from the state before.
        ZV_NO_WAIT(rig.c().setButtons(packet(0x04000803u)));
    }
    // Keeps the first occurrence of each name, so a step that signals more than once counts at the
    // place where it first happened.
    seen.removeDuplicates();
    QCOMPARE(seen, QStringList({ "panel", "ptt", "paddles", "permission", "notice", "tuner" }));
    rig.trxControl.setStart(false);
    A::setOpened(rig.c(), false);
    A::setStarted(rig.c(), false);
}

// The VOX bit keys only when it comes from the source in use: with id 2 from the microphone
// object, with id 0 from the stream. The two mixed rows must not key.
void TestControlStatus::voxSource_data()
{
    QTest::addColumn<unsigned int>("micId");
    QTest::addColumn<bool>("fromMicrophone");
    QTest::addColumn<bool>("keys");
    QTest::newRow("computer microphone, stream's bit") << 2u << false << false;
    QTest::newRow("computer microphone, its own bit") << 2u << true << true;
    QTest::newRow("transceiver's input, stream's bit") << 0u << false << true;
    QTest::newRow("transceiver's input, microphone's bit") << 0u << true << false;
}

void TestControlStatus::voxSource()
{
    QFETCH(unsigned int, micId);
    QFETCH(bool, fromMicrophone);
    QFETCH(bool, keys);
    ControlRig rig;
    rig.trxEnable.setGenTX(true);
    rig.c().setMicId(micId, false);
    rig.trxControl.setStart(true);
    rig.trxControl.setVoxAvalible(true);
    A::setOpened(rig.c(), true);
    A::setStarted(rig.c(), true);
    QSignalSpy mox(&rig.trxControl, &TrxControl::mox);
    PacketSource stream;
    MicrophoneZavrin2* microphone = MicrophoneZavrin2::instance();
    // Both sources reach the same slot through a signal rather than a direct call as in the other
    // tests, because the object that emits the packet is what the rows vary.
    connect(&stream, &PacketSource::buttons, &rig.c(), &ControlZavrin2::setButtons);
    QMetaObject::Connection fromMic
        = connect(microphone, &MicrophoneZavrin2::buttons, &rig.c(), &ControlZavrin2::setButtons);
    {
        zvtest::MessageCapture quiet;
        if (fromMicrophone)
            ZV_NO_WAIT(emit microphone->buttons(packet(1u << 8, 22)));
        else
            ZV_NO_WAIT(emit stream.buttons(packet(1u << 8)));
    }
    // The microphone object comes from instance() and not from this function, so its connection is
    // taken down by hand. The stream's connection ends with the local source.
    disconnect(fromMic);
    // With no mox signal the left side is false and first() is not called on an empty list; a
    // first signal that reports off also counts as not keyed.
    QCOMPARE(!mox.isEmpty() && mox.first().at(0).toBool(), keys);
    A::setOpened(rig.c(), false);
    A::setStarted(rig.c(), false);
}

// The moc include below is needed because the classes with Q_OBJECT are declared in this source
// file and not in a header.
QTEST_MAIN(TestControlStatus)
#include "test_control_status.moc"
