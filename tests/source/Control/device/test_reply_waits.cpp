// Every wait for a reply that device control, the command channel and the firmware updaters
// make, from both sides: the simulated transceiver holds the reply to just inside the wait
// (taken: no box of its own, no second request, the sequence goes on) and to just past it (the
// box, or the road, that a missing reply takes). The waits are the protocol's, written here
// from its description of each request; the simulator's clock says when each reply left, so a
// reply that a busy machine held past the wait, or one that left inside it, is told apart from
// the plug-in's own doing.
#include <algorithm>
#include <limits>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>

#include "Control/Updater2/UdpUpdater.h"
#include "ControlWire.h"
#include "support/MessageCapture.h"
#include "support/TimingCheck.h"

using namespace controltest;

namespace
{
// Who makes the request, and so what the reply decides.
enum class Caller {
    Channel, // the command channel's own request, on a bare channel: whether it was answered
    Start, // device control's open and start: the state it ends in
    Availability, // the host's availability probe of a closed device
    InfoWindow, // the device information button
    AddressChange, // the address change, to the same port
    PaUpdate, // the PA firmware update from a file
    AtuUpdate, // the tuner's firmware update from a file
    CalibrationWrite, // the Write button of the admin (0x0D) or the user (0x0F) calibration
    Operation, // one operation of device control on the open channel, the row's own
    OlderUpdater, // the older updater of the main controller
};

// One operation of device control that makes the row's request, and what it returned.
using Operation = QString (*)(ControlZavrin2&);

// What the caller did with the reply: the state or result it came to, the boxes it showed, in
// order, and the request it sent next (another than the one held; "" none).
struct Outcome {
    QString result;
    QStringList boxes;
    QString next;
    bool operator==(const Outcome& o) const
    {
        return result == o.result && boxes == o.boxes && next == o.next;
    }
    QString text() const
    {
        return QStringLiteral("%1; boxes [%2]; next request %3")
            .arg(result, boxes.join(QStringLiteral(" | ")), next.isEmpty() ? QStringLiteral("none") : next);
    }
};

struct Wait {
    zvtest::Awaited request;
    Caller caller;
    QString setup; // simulator requests first, ';' between them
    Outcome inside;
    Outcome past;
    Operation operation = nullptr; // Caller::Operation: the call
    // A caller that does not look at the reply shows its wait only by when it went on: its
    // result is then whether it went on once the reply could have come (kWentOnAtReply) or
    // before. It goes on at its return, or, where it pauses that long before its next request,
    // at that request less the pause.
    bool judgedByWentOn = false;
    int pauseMs = 0;
};

const char kCantConnect[] = "Can't connect to Zavrin2DX!";
const char kCantStart[] = "Can't start Zavrin2DX!";
const char kUpdateError[] = "Firmware update error!";
const char kBlockFailed[] = "Failed to write firmware!";
const char kEraseFailed[] = "Failed to erase firmware!";
const char kAddressQuestion[] = "Do you want to change the IP address and port?";
const char kNewAddress[] = "10.1.2.3";
const char kWentOnAtReply[] = "went on at the reply";
const char kWentOnBefore[] = "went on before the reply";

QString succeeded(bool ok)
{
    return ok ? QStringLiteral("succeeded") : QStringLiteral("failed");
}

// Each wait the protocol gives, with what a reply just inside and just past it leads to.
const std::vector<Wait>& waits()
{
    static const std::vector<Wait> table {
        // The command channel's own requests (the main firmware update's, and the device
        // information): a block is never sent twice and waited for four times its 200 ms.
        { { "the device information", 0xFF32, 0x001A, 100, true }, Caller::Channel, "",
            { "answered", {}, "" }, { "unanswered", {}, "" } },
        { { "the boot loader's erase", 0xFF31, 0x0001, 200, true }, Caller::Channel, "mode boot",
            { "answered", {}, "" }, { "unanswered", {}, "" } },
        { { "a flash block", 0xFF31, 0x0002, 4 * 200, false }, Caller::Channel, "mode boot",
            { "answered", {}, "" }, { "unanswered", {}, "" } },
        { { "a data-flash block", 0xFF31, 0x0003, 200, true }, Caller::Channel, "mode boot",
            { "answered", {}, "" }, { "unanswered", {}, "" } },
        { { "the boot loader's revision", 0xFF31, 0x0004, 20, true }, Caller::Channel, "mode boot",
            { "answered", {}, "" }, { "unanswered", {}, "" } },
        { { "the boot loader's serial number", 0xFF31, 0x0005, 20, true }, Caller::Channel, "mode boot",
            { "answered", {}, "" }, { "unanswered", {}, "" } },
        // Go-to-boot is never sent twice and waited for four times its 20 ms; its reply is not
        // looked at, and the serial-number query follows 5 s after the wait.
        { { "the go-to-boot", 0xFF32, 0x001C, 4 * 20, false }, Caller::Channel, "",
            { kWentOnAtReply, {}, "ff31:0005" }, { kWentOnBefore, {}, "ff31:0005" }, nullptr, true, 5000 },

        // The start: the probe, the version gate, the controllers, the front end, START.
        { { "the start's boot-loader probe", 0xFF00, 0x0005, 20, true }, Caller::Start,
            "mode boot;boot-erase-fail 2", { "closed, main firmware update", { kUpdateError }, "ff31:0005" },
            { "broken", { kCantConnect }, "ff32:001a" } },
        { { "the version gate's information", 0xFF32, 0x001A, 300, true }, Caller::Start, "",
            { "streaming, no tuner", {}, "ff32:0054" }, { "broken", { kCantConnect }, "" } },
        { { "the PA's information", 0xFF32, 0x0054, 100, true }, Caller::Start, "",
            { "streaming, no tuner", {}, "ff32:005a" }, { "open", { "Failed to read firmware file!" }, "" } },
        { { "the tuner's information", 0xFF32, 0x005A, 100, true }, Caller::Start, "atu 3 0 5 1 77",
            { "streaming, tuner present", {}, "ff32:0005" }, { "streaming, no tuner", {}, "ff32:0005" } },
        { { "the reference", 0xFF32, 0x001D, 300, true }, Caller::Start, "",
            { "streaming, no tuner", {}, "ff32:000e" },
            { "streaming, no tuner, reference refused", {}, "ff32:000e" } },
        { { "the admin calibration", 0xFF32, 0x000E, 400, true }, Caller::Start, "",
            { "streaming, no tuner", {}, "ff32:0010" },
            { "broken, no tuner", { "Can't read calibration!", kCantStart }, "ff32:0010" } },
        { { "the user calibration", 0xFF32, 0x0010, 400, true }, Caller::Start, "",
            { "streaming, no tuner", {}, "ff32:001f" },
            { "broken, no tuner", { "Can't read user calibration!", kCantStart }, "" } },
        { { "the ADC mode", 0xFF32, 0x001F, 200, true }, Caller::Start, "",
            { "streaming, no tuner", {}, "ff32:0018" },
            { "streaming, no tuner", { "Can not read ADC mode!" }, "ff32:0018" } },
        { { "START", 0xFF32, 0x0001, 30, true }, Caller::Start, "",
            { "streaming, no tuner", {}, "ff32:0026" }, { "broken, no tuner", { kCantStart }, "" } },

        // The other exchanges of device control.
        { { "the availability probe's information", 0xFF32, 0x001A, 200, true }, Caller::Availability, "",
            { "available, closed", {}, "" }, { "unavailable, closed", {}, "ff00:0005" } },
        { { "the information window's information", 0xFF32, 0x001A, 200, true }, Caller::InfoWindow, "",
            { "closed", { "Information.\t\t\t\t\t" }, "" },
            { "closed", { "Failed to get information about Zavrin2DX!" }, "" } },
        { { "the address change", 0xFF32, 0x0012, 500, true }, Caller::AddressChange, "",
            { QStringLiteral("closed, address %1").arg(kNewAddress), { kAddressQuestion }, "" },
            { QStringLiteral("closed, address %1").arg(simAddressText()),
                { kAddressQuestion, "Can't set IP address!" }, "" } },
        // The PA's firmware update (its information request is the start's, above): the
        // transfer stops at a block the controller leaves unanswered, so that the road after
        // the reply is seen without the whole image.
        { { "the PA's erase", 0xFF32, 0x0050, 1000, true }, Caller::PaUpdate, "controller pa silent-block 0",
            { "blocks 0", { kBlockFailed }, "ff32:0051" }, { "blocks", { kEraseFailed }, "" } },
        { { "a PA firmware block", 0xFF32, 0x0051, 500, true }, Caller::PaUpdate,
            "controller pa silent-block 1", { "blocks 0 8", { kBlockFailed }, "" },
            { "blocks 0", { kBlockFailed }, "" } },

        // The tuner's firmware update, alike.
        { { "the tuner's erase", 0xFF32, 0x005B, 1000, true }, Caller::AtuUpdate,
            "atu 3 0 5 1 77;controller atu silent-block 0", { "blocks 0", { kBlockFailed }, "ff32:005c" },
            { "blocks", { kEraseFailed }, "" } },
        { { "a tuner firmware block", 0xFF32, 0x005C, 500, true }, Caller::AtuUpdate,
            "atu 3 0 5 1 77;controller atu silent-block 1", { "blocks 0 8", { kBlockFailed }, "" },
            { "blocks 0", { kBlockFailed }, "" } },
        // The controllers' own commands, one by one: a reset that the controller takes (its flash
        // holds a sound firmware) and the go-to-boot.
        { { "the PA's reset", 0xFF32, 0x0052, 100, true }, Caller::Operation, "controller pa reset-accept 1",
            { "succeeded", {}, "" }, { "failed", {}, "" },
            [](ControlZavrin2& c) { return succeeded(c.paReset()); } },
        { { "the PA's go-to-boot", 0xFF32, 0x0053, 100, true }, Caller::Operation, "",
            { "succeeded", {}, "" }, { "failed", {}, "" },
            [](ControlZavrin2& c) { return succeeded(c.paGoToBoot()); } },
        { { "the tuner's reset", 0xFF32, 0x005D, 100, true }, Caller::Operation, "controller atu reset-accept 1",
            { "succeeded", {}, "" }, { "failed", {}, "" },
            [](ControlZavrin2& c) { return succeeded(c.atuReset()); } },
        { { "the tuner's go-to-boot", 0xFF32, 0x005E, 100, true }, Caller::Operation, "",
            { "succeeded", {}, "" }, { "failed", {}, "" },
            [](ControlZavrin2& c) { return succeeded(c.atuGoToBoot()); } },
        // The tuner's L/C state, meter and tune flag; the flag's reply is not looked at.
        { { "the tuner's state read", 0xFF32, 0x005F, 500, true }, Caller::Operation, "controller tuner-state 300 40 1 0",
            { "state L 300 C 40 D 1", {}, "" }, { "no state", {}, "" },
            [](ControlZavrin2& c) {
                const std::optional<ATU_STATE> s = c.readAtuParam();
                return s ? QStringLiteral("state L %1 C %2 D %3").arg(s->L).arg(s->C).arg(s->D)
                         : QStringLiteral("no state");
            } },
        { { "the tuner's state write", 0xFF32, 0x005F, 100, true }, Caller::Operation, "",
            { "succeeded", {}, "" }, { "failed", {}, "" },
            [](ControlZavrin2& c) {
                ATU_STATE s {};
                s.L = 12;
                return succeeded(c.writeAtuParam(s));
            } },
        { { "the tuner's meter", 0xFF32, 0x0060, 100, true }, Caller::Operation, "controller tuner-meter 100 15",
            { "100 W, SWR 1.5", {}, "" }, { "no reading", {}, "" },
            [](ControlZavrin2& c) {
                const std::optional<controllers::AtuMeter> m = c.readAtuMeter();
                return m ? QStringLiteral("%1 W, SWR %2").arg(double(m->power)).arg(double(m->swr), 0, 'f', 1)
                         : QStringLiteral("no reading");
            } },
        { { "the tune's begin", 0xFF32, 0x0061, 100, true }, Caller::Operation, "",
            { kWentOnAtReply, {}, "" }, { kWentOnBefore, {}, "" },
            [](ControlZavrin2& c) {
                c.setAtu(true);
                return QString();
            },
            true },
        { { "the tuner's status word", 0xFF32, 0x0061, 100, true }, Caller::Operation, "controller tuner-word 77",
            { "status 77", {}, "" }, { "no status", {}, "" },
            [](ControlZavrin2& c) {
                QSignalSpy status(&c, &ControlZavrin2::atuStatus);
                c.readAtuIndicator();
                return status.isEmpty() ? QStringLiteral("no status")
                                        : QStringLiteral("status %1").arg(status.first().at(0).toUInt());
            } },

        // The calibration writes: a record taken is followed by the keyer's parameters again; a
        // record unanswered closes the channel with a box.
        { { "the admin calibration write", 0xFF32, 0x000D, 800, true }, Caller::CalibrationWrite, "",
            { "closed", {}, "ff32:0020" }, { "closed", { "Can't write calibration!" }, "" } },
        { { "the user calibration write", 0xFF32, 0x000F, 800, true }, Caller::CalibrationWrite, "",
            { "closed", {}, "ff32:0020" }, { "closed", { "Can't write user calibration!" }, "" } },

        // The older updater's erase: it carries no program image, so an accepted erase ends
        // at the image (-994); an unanswered one is a connection error (-1000).
        { { "the older updater's erase", 0xFF00, 0x0001, 500, true }, Caller::OlderUpdater, "mode boot",
            { "error -994", {}, "" }, { "error -1000", {}, "" } },
    };
    return table;
}

// How long the reply is held on each side of its wait: a tenth of it inside or past it, at
// least 5 ms inside and 15 ms past (the waiter polls in 5 ms slices, which a busy machine
// stretches). A wait shorter or longer by that much fails one side.
int insideMs(int waitMs)
{
    return waitMs - std::max(5, waitMs / 10);
}
int pastMs(int waitMs)
{
    return waitMs + std::max(15, waitMs / 10);
}

QString requestKey(quint16 signature, quint16 code)
{
    return QStringLiteral("%1:%2").arg(signature, 4, 16, QLatin1Char('0')).arg(code, 4, 16, QLatin1Char('0'));
}

// When the request that reached the transceiver at requestNs came, alike, from then on.
std::vector<std::int64_t> sendings(
    const std::vector<zvtest::Logged>& log, const zvtest::Awaited& held, std::int64_t requestNs)
{
    QByteArray bytes;
    std::vector<std::int64_t> at;
    for (const zvtest::Logged& l : log) {
        if (!l.request || l.signature != held.signature || l.code != held.code || l.ns < requestNs)
            continue;
        if (bytes.isEmpty())
            bytes = l.bytes;
        if (l.bytes == bytes)
            at.push_back(l.ns);
    }
    return at;
}

// The request that reached the transceiver first after the held one, of another kind.
const zvtest::Logged* nextLogged(
    const std::vector<zvtest::Logged>& log, const zvtest::Awaited& held, std::int64_t heldNs)
{
    for (const zvtest::Logged& l : log)
        if (l.request && l.ns > heldNs && (l.signature != held.signature || l.code != held.code))
            return &l;
    return nullptr;
}
QString nextRequest(const std::vector<zvtest::Logged>& log, const zvtest::Awaited& held, std::int64_t heldNs)
{
    const zvtest::Logged* l = nextLogged(log, held, heldNs);
    return l ? requestKey(l->signature, l->code) : QString();
}
// When it came (the largest time where none did).
std::int64_t nextRequestNs(const std::vector<zvtest::Logged>& log, const zvtest::Awaited& held, std::int64_t heldNs)
{
    const zvtest::Logged* l = nextLogged(log, held, heldNs);
    return l ? l->ns : std::numeric_limits<std::int64_t>::max();
}

// Another wait of the same call that a busy machine let pass: by the simulator's clock, its
// reply left after the wait had ended ("" where none did).
QString otherReplyLate(const std::vector<zvtest::Logged>& log, const Wait& held, std::int64_t sinceNs)
{
    for (const Wait& w : waits()) {
        if (w.caller != held.caller
            || (w.request.signature == held.request.signature && w.request.code == held.request.code))
            continue;
        const zvtest::ReplyVerdict v = zvtest::firstExchange(log, w.request, sinceNs);
        if (v.mayHaveComeLate())
            return v.text;
    }
    return {};
}

QString stateOf(ControlZavrin2& c)
{
    if (c.isOpened())
        return c.isStarted() ? QStringLiteral("streaming") : QStringLiteral("open");
    return c.isStarted() ? QStringLiteral("broken") : QStringLiteral("closed");
}

// The channel's call for a request of the table.
bool callChannel(UdpCmd2& ch, quint16 code)
{
    switch (code) {
    case 0x001A: {
        sdr2_header info;
        return ch.getInfo(&info);
    }
    case 0x0001:
        return ch.bootErase();
    case 0x0002: {
        QByteArray block(1024, '\x11');
        return ch.bootWriteFlash(block, 0);
    }
    case 0x0003: {
        QByteArray block(1056, '\x22');
        return ch.bootWriteAT45D(block, 0);
    }
    case 0x0004:
        return ch.bootReadRev() >= 0;
    case 0x0005:
        return ch.bootReadSN();
    case 0x001C:
        return ch.goToBoot();
    }
    return false;
}
} // namespace

class TestReplyWaits : public QObject
{
    Q_OBJECT
    std::unique_ptr<zvsim::SimControl> m_sim;
    QTemporaryDir m_folder;
    // One device control for every row, closed again after each: building one takes longer than
    // most rows.
    std::unique_ptr<ControlRig> m_rig;
    // When the row's call returned, by the steady clock.
    std::int64_t m_returnedNs = 0;

    // Makes the call of the row and returns what came of it, but the next request.
    Outcome call(const Wait& w)
    {
        Outcome out;
        if (w.caller == Caller::Channel) {
            UdpCmd2 ch;
            if (!ch.Open(kPort, QHostAddress(simAddressText())))
                return { QStringLiteral("the channel did not open"), {}, {} };
            out.result
                = callChannel(ch, w.request.code) ? QStringLiteral("answered") : QStringLiteral("unanswered");
            return out;
        }
        if (w.caller == Caller::OlderUpdater) {
            UdpCmd2 channel;
            UdpUpdater updater;
            updater.setUdpCmd(&channel);
            QList<int> errors;
            QObject receiver;
            connect(&updater, &UdpUpdater::error, &receiver, [&errors](int e) { errors << e; });
            zvtest::MessageCapture quiet;
            if (!updater.Start(simAddressText(), kPort))
                return { QStringLiteral("the updater did not start"), {}, {} };
            waitFor([&] { return !errors.isEmpty(); }, 10000);
            updater.wait(5000);
            QStringList e;
            for (int code : errors)
                e << QString::number(code);
            out.result = QStringLiteral("error %1").arg(e.join(' '));
            return out;
        }
        ControlRig& rig = *m_rig;
        zvtest::MessageCapture messages;
        QSignalSpy tuner(&rig.c(), &ControlZavrin2::atuAvalibleChanged);
        // The main firmware update runs on a thread of its own; its states come here queued.
        FirmwareUpdater& updater = A::updater(rig.c());
        int updateStates = 0;
        QObject receiver;
        connect(&updater, &FirmwareUpdater::state, &receiver, [&updateStates](int) { ++updateStates; });
        // Named: the boxes of the row, either side of its wait, and those a reply the clock
        // shows late elsewhere in the call leads to, each once; every one shown is compared
        // with the side's below. The question of the address change gets Yes; every other box
        // is closed, Cancel where it offers it (the main firmware update's error box would run
        // the update again).
        std::vector<zvtest::BoxAnswer> named;
        const auto name = [&named](const QString& text) {
            const bool known = std::any_of(
                named.begin(), named.end(), [&](const zvtest::BoxAnswer& a) { return a.text == text; });
            if (!known)
                named.push_back({ text,
                    text == QLatin1String(kAddressQuestion) ? QMessageBox::Yes : QMessageBox::Cancel });
        };
        for (const QString& text : w.inside.boxes + w.past.boxes)
            name(text);
        for (const zvtest::BoxAnswer& late : zvtest::lateReplyBoxes())
            name(late.text);
        Boxes boxes(named);
        QStringList parts;
        switch (w.caller) {
        case Caller::Start: {
            rig.c().Open(true);
            startDevice(rig);
            const QString state = stateOf(rig.c());
            {
                // The test's wait for the update's thread.
                const zvtest::GuiWatch::OwnWork own;
                updater.wait(20000);
            }
            QCoreApplication::processEvents();
            if (updateStates > 0)
                waitFor([&] { return boxes.texts().contains(QLatin1String(kUpdateError)); }, 2000);
            parts << state;
            if (!tuner.isEmpty())
                parts << (tuner.last().at(0).toBool() ? QStringLiteral("tuner present")
                                                      : QStringLiteral("no tuner"));
            if (messages.contains(QStringLiteral("Can't set ref!")))
                parts << QStringLiteral("reference refused");
            if (updateStates > 0)
                parts << QStringLiteral("main firmware update");
            break;
        }
        case Caller::Availability:
            parts << (rig.c().transceiverAvalible() ? QStringLiteral("available")
                                                    : QStringLiteral("unavailable"))
                  << stateOf(rig.c());
            break;
        case Caller::InfoWindow:
            rig.ui().pbZavrin2Info->click();
            parts << stateOf(rig.c());
            break;
        case Caller::AddressChange:
            rig.ui().leSdrWrAddr->setText(QLatin1String(kNewAddress));
            rig.ui().sbWrPort->setValue(int(kPort));
            rig.ui().pbWrIpAddr->click();
            parts << stateOf(rig.c()) << QStringLiteral("address %1").arg(rig.ui().leSdrAddr->text());
            rig.ui().leSdrAddr->setText(simAddressText());
            rig.ui().sbPort->setValue(int(kPort));
            break;
        case Caller::PaUpdate:
        case Caller::AtuUpdate: {
            const bool pa = w.caller == Caller::PaUpdate;
            const int size = pa ? 20480 : 24576;
            QFile image(m_folder.filePath(pa ? QStringLiteral("pa.mcu") : QStringLiteral("atu.mcu")));
            if (!image.open(QIODevice::WriteOnly) || image.write(QByteArray(size, '\x5A')) != size)
                return { QStringLiteral("no image file"), {}, {} };
            image.close();
            if (pa)
                rig.c().updatePaFirmware(image.fileName());
            else
                rig.c().updateAtuFirmware(image.fileName());
            QStringList offsets;
            for (const Received& r : ofCode(received(*m_sim), pa ? 0x51 : 0x5C))
                if (!offsets.contains(QString::number(le16(r.payload, 0))))
                    offsets << QString::number(le16(r.payload, 0));
            parts << (QStringList { QStringLiteral("blocks") } + offsets).join(' ');
            break;
        }
        case Caller::CalibrationWrite:
            (w.request.code == 0x000D ? rig.ui().pbCoeWriteMan : rig.ui().pbCoeWrite)->click();
            parts << stateOf(rig.c());
            break;
        case Caller::Operation:
            rig.c().Open(true);
            if (!rig.c().isOpened())
                return { QStringLiteral("device control did not open"), {}, {} };
            parts << w.operation(rig.c());
            m_returnedNs = zvtest::steadyNowNs();
            break;
        default:
            break;
        }
        rig.c().Start(false);
        rig.c().Open(false);
        out.result = parts.join(QStringLiteral(", "));
        out.boxes = boxes.texts();
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(zvsim::SimControl::fromEnvironment(), "runs only inside the namespace runner");
        QVERIFY(m_folder.isValid());
        m_rig = std::make_unique<ControlRig>();
    }

    void cleanupTestCase() { m_rig.reset(); }

    void init()
    {
        m_sim = freshSimulator();
        QVERIFY2(m_sim, "the simulator did not take the fresh state");
    }

    void replyWait_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("inside");
        const std::vector<Wait>& table = waits();
        for (int k = 0; k < int(table.size()); ++k) {
            const zvtest::Awaited& r = table[std::size_t(k)].request;
            QTest::addRow("%s, %d ms: reply after %d ms", r.name, r.waitMs, insideMs(r.waitMs)) << k << true;
            QTest::addRow("%s, %d ms: reply after %d ms", r.name, r.waitMs, pastMs(r.waitMs)) << k << false;
        }
    }

    void replyWait()
    {
        QFETCH(int, row);
        QFETCH(bool, inside);
        const Wait& w = waits()[std::size_t(row)];
        for (const QString& r : w.setup.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            QVERIFY2(m_sim->request(r.toStdString()), qPrintable(r));
        const int heldMs = inside ? insideMs(w.request.waitMs) : pastMs(w.request.waitMs);
        // A caller that asks again after a wait that ended unanswered has that reply held too.
        QVERIFY(m_sim->delayFirst(w.request.code, 2, heldMs));

        const std::int64_t began = zvtest::steadyNowNs();
        Outcome got = call(w);
        std::vector<zvtest::Logged> log;
        zvtest::ReplyVerdict v;
        // A reply held past the wait may still be on its way.
        waitFor(
            [&] {
                log = zvtest::commandLog(*m_sim);
                v = zvtest::firstExchange(log, w.request, began);
                return v.kind != zvtest::ReplyVerdict::Unanswered;
            },
            heldMs + 1000);
        got.next = nextRequest(log, w.request, v.requestNs);
        if (w.judgedByWentOn) {
            // The reply left no sooner than it was held for: a caller that went on before then
            // did not wait for it.
            const std::int64_t wentOn = w.pauseMs == 0
                ? m_returnedNs
                : nextRequestNs(log, w.request, v.requestNs) - std::int64_t(w.pauseMs) * 1000000;
            got.result = QLatin1String(wentOn >= v.requestNs + std::int64_t(heldMs) * 1000000 ? kWentOnAtReply
                                                                                             : kWentOnBefore);
        }

        // The request came and its reply left on its side of the wait, by the simulator's clock:
        // a busy machine that held the reply longer, or an earlier one past its own wait (and so
        // took the caller elsewhere), fails the measurement, and the test may run again.
        ZV_TIMING_VERIFY(v.kind == (inside ? zvtest::ReplyVerdict::Inside : zvtest::ReplyVerdict::Late),
            qPrintable(v.text));
        // A request waited for goes out once, and a reply inside its wait leaves the caller
        // nothing to ask again.
        const std::vector<std::int64_t> sent = sendings(log, w.request, v.requestNs);
        if (inside && v.kind == zvtest::ReplyVerdict::Inside && sent.size() > 1) {
            const double againMs = double(sent[1] - sent[0]) / 1e6;
            QFAIL(qPrintable(QStringLiteral("%1; the request came %2 times, the second %3 ms after the first")
                                 .arg(v.text)
                                 .arg(sent.size())
                                 .arg(againMs, 0, 'f', 1)));
        }
        const Outcome& expected = inside ? w.inside : w.past;
        const QString late = otherReplyLate(log, w, began);
        const QString said = QStringLiteral("%1; the plug-in came to: %2; expected: %3")
                                 .arg(late.isEmpty() ? v.text : v.text + QStringLiteral("; ") + late,
                                     got.text(), expected.text());
        // Judged by when the reply left, whatever the machine's load: one that left inside its
        // wait is taken, one that left after it never is (it reached the socket after the
        // deadline, however late the waiter looked). Where no other reply of the call came
        // late, anything else is the plug-in's doing. A caller that does not look at the reply
        // shows its wait only by when it went on, which a busy machine delays: going on after
        // the reply is a measurement, going on before a reply that came inside the wait is not.
        const bool onItsSide = v.kind == (inside ? zvtest::ReplyVerdict::Inside : zvtest::ReplyVerdict::Late);
        if (onItsSide && late.isEmpty() && (!w.judgedByWentOn || inside))
            QVERIFY2(got == expected, qPrintable(said));
        else
            ZV_TIMING_VERIFY(got == expected, qPrintable(said));
    }
};

QTEST_MAIN(TestReplyWaits)
#include "test_reply_waits.moc"
