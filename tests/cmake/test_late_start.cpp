// tests/support/ReplyClock.h and LateStart.h: a device test starts again only where the clock
// shows that the reply it lacked left the transceiver after the plug-in's wait for it had
// ended; a reply that left inside the wait, and that the plug-in lost, fails it at once and
// names the request. Every box of a try is judged by its own reply. The logs here are written as
// the simulator writes them.
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

#include "support/LateStart.h"
#include "support/RerunLog.h"
#include "support/ReplyClock.h"

using zvtest::Awaited;
using zvtest::Logged;
using zvtest::ReplyVerdict;

namespace
{
constexpr std::int64_t kMs = 1000000;
// Where the logs begin on the steady clock.
constexpr std::int64_t kT0 = 5000 * kMs;

const Awaited kStart { "START", 0xFF32, 0x0001, 30, true };
const Awaited kProbe { "the boot-loader probe", 0xFF31, 0x0005, 20, true };
const Awaited kBlock { "a block", 0xFF31, 0x0002, 800, false };

// A datagram at ms after kT0: a request (with its payload's one byte), or a reply.
Logged request(double ms, const Awaited& a, char payload = 0)
{
    return { kT0 + std::int64_t(ms * kMs), true, a.signature, a.code, QByteArray(18, '\0') + payload };
}
Logged reply(double ms, std::uint16_t signature, std::uint16_t code)
{
    return { kT0 + std::int64_t(ms * kMs), false, signature, code, QByteArray(18, '\0') };
}
Logged reply(double ms, const Awaited& a)
{
    return reply(ms, a.signature, a.code);
}
// A reply whose send began at ms and returned at sentMs.
Logged sentAcross(double ms, double sentMs, const Awaited& a)
{
    Logged l = reply(ms, a);
    l.sentNs = kT0 + std::int64_t(sentMs * kMs);
    return l;
}
} // namespace

Q_DECLARE_METATYPE(std::vector<Logged>)
Q_DECLARE_METATYPE(Awaited)

class TestLateStart : public QObject
{
    Q_OBJECT

private slots:
    void verdict_data()
    {
        QTest::addColumn<std::vector<Logged>>("log");
        QTest::addColumn<Awaited>("awaited");
        QTest::addColumn<bool>("last"); // lastExchange up to 1 s, else firstExchange from kT0
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("replyAfterMs");
        const Logged other = request(1, { "", 0xFF32, 0x001A, 300, true });
        QTest::newRow("START answered after 12 ms: inside")
            << std::vector<Logged> { request(0, kStart), other, reply(12, kStart) } << kStart << false
            << int(ReplyVerdict::Inside) << 12.0;
        QTest::newRow("START answered after 30 ms: inside, the wait ends past it")
            << std::vector<Logged> { request(0, kStart), reply(30, kStart) } << kStart << false
            << int(ReplyVerdict::Inside) << 30.0;
        QTest::newRow("START answered after 30.5 ms: late")
            << std::vector<Logged> { request(0, kStart), reply(30.5, kStart) } << kStart << false
            << int(ReplyVerdict::Late) << 30.5;
        // The simulator was held in its send: the reply left somewhere between 29 and 31 ms.
        QTest::newRow("START's reply sent across the end of the wait: not known")
            << std::vector<Logged> { request(0, kStart), sentAcross(29, 31, kStart) } << kStart << false
            << int(ReplyVerdict::Straddling) << 29.0;
        QTest::newRow("START's reply sent by the end of the wait: inside")
            << std::vector<Logged> { request(0, kStart), sentAcross(28, 30, kStart) } << kStart << false
            << int(ReplyVerdict::Inside) << 28.0;
        QTest::newRow("START unanswered")
            << std::vector<Logged> { request(0, kStart), reply(3, 0xFF32, 0x001A) } << kStart << false
            << int(ReplyVerdict::Unanswered) << 0.0;
        QTest::newRow("START before the try began")
            << std::vector<Logged> { request(-5, kStart), reply(-4, kStart) } << kStart << false
            << int(ReplyVerdict::NoRequest) << 0.0;
        // The device's own probe shares its code with a setting of the running firmware.
        QTest::newRow("probe unanswered, a setting of its code answered") << std::vector<Logged> {
            request(0, kProbe), request(25, { "", 0xFF32, 0x0005, 40, true }), reply(26, 0xFF32, 0x0005)
        } << kProbe << false << int(ReplyVerdict::Unanswered) << 0.0;
        // The wait began with the first sending; the channel's second one, alike, came as it
        // ended.
        QTest::newRow("probe sent again at the end of its wait, answered late")
            << std::vector<Logged> { request(0, kProbe), request(21, kProbe), reply(25, kProbe) } << kProbe
            << true << int(ReplyVerdict::Late) << 25.0;
        QTest::newRow("two probes, the second answered inside")
            << std::vector<Logged> { request(0, kProbe), request(100, kProbe), reply(110, kProbe) } << kProbe
            << true << int(ReplyVerdict::Inside) << 10.0;
        QTest::newRow("two blocks, the second answered late") << std::vector<Logged> {
            request(0, kBlock, 1), reply(1, kBlock), request(2, kBlock, 2), reply(803, kBlock)
        } << kBlock << true << int(ReplyVerdict::Late) << 801.0;
        QTest::newRow("a block never sent twice: the same bytes are a new request")
            << std::vector<Logged> { request(0, kBlock, 1), request(801, kBlock, 1), reply(1000, kBlock) }
            << kBlock << true << int(ReplyVerdict::Inside) << 199.0;
    }
    void verdict()
    {
        QFETCH(std::vector<Logged>, log);
        QFETCH(Awaited, awaited);
        QFETCH(bool, last);
        QFETCH(int, kind);
        QFETCH(double, replyAfterMs);
        const ReplyVerdict v = last ? zvtest::lastExchange(log, awaited, kT0 + 1000 * kMs)
                                    : zvtest::firstExchange(log, awaited, kT0);
        QCOMPARE(int(v.kind), kind);
        if (kind == ReplyVerdict::Late || kind == ReplyVerdict::Inside || kind == ReplyVerdict::Straddling)
            QCOMPARE(double(v.replyNs - v.requestNs) / kMs, replyAfterMs);
        const QString name = QStringLiteral("%1 (%2:%3)")
                                 .arg(QLatin1String(awaited.name))
                                 .arg(awaited.signature, 4, 16, QLatin1Char('0'))
                                 .arg(awaited.code, 4, 16, QLatin1Char('0'));
        QVERIFY2(v.text.contains(name), qPrintable(v.text));
        if (kind == ReplyVerdict::Inside)
            QVERIFY2(
                v.text.contains(QStringLiteral("inside the %1 ms").arg(awaited.waitMs)), qPrintable(v.text));
    }

    // A try that showed the boxes of replies the start waits for is made again while those
    // replies left late, at most twice; a reply that left inside its wait, behind any of the
    // try's boxes, another box, or no reply ends the repeats.
    void repeats_data()
    {
        // Each try: its boxes in order, each "<reply>=<ms after its request>" ("none": never
        // answered; "unsent": the request never left; "<ms>~<ms>": sent across those times), or
        // "" for a try that started.
        QTest::addColumn<QStringList>("tries");
        QTest::addColumn<int>("made"); // tries made
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("lost");
        QTest::newRow("late once, then started") << QStringList { "start=45", "" } << 2 << true << false;
        // The simulator held in its send across the wait's end: not the plug-in's doing.
        QTest::newRow("sent across the wait's end, then started")
            << QStringList { "start=29~31", "" } << 2 << true << false;
        QTest::newRow("late every time")
            << QStringList { "start=45", "start=45", "start=45" } << 3 << false << false;
        QTest::newRow("answered inside the wait and lost")
            << QStringList { "start=12", "" } << 1 << false << true;
        QTest::newRow("never answered") << QStringList { "start=none", "" } << 1 << false << false;
        QTest::newRow("another box") << QStringList { "other=45", "" } << 1 << false << false;
        // A record read late closes the channel: the START that follows can only fail.
        QTest::newRow("a record late, then START's box, unsent")
            << QStringList { "user=450 start=unsent", "" } << 2 << true << false;
        QTest::newRow("a record inside, then START's box")
            << QStringList { "user=350 start=unsent", "" } << 1 << false << true;
        QTest::newRow("another box after a late one")
            << QStringList { "user=450 other=45", "" } << 1 << false << false;
        // Each box is judged by its own reply: a late one before it excuses nothing.
        QTest::newRow("the ADC mode late, then START answered inside and lost")
            << QStringList { "adc=250 start=12", "" } << 1 << false << true;
        QTest::newRow("the ADC mode late, then START late too")
            << QStringList { "adc=250 start=45", "" } << 2 << true << false;
        QTest::newRow("a record late, then START never answered")
            << QStringList { "user=450 start=none", "" } << 1 << false << false;
        // A plug-in with the PA's image asks the PA again before the update: a second late
        // reply shows the box of the information, not of the image (the road's rigs, loaded).
        QTest::newRow("the PA's information late, asked again by the update")
            << QStringList { "pa=150", "" } << 2 << true << false;
    }
    void repeats()
    {
        QFETCH(QStringList, tries);
        QFETCH(int, made);
        QFETCH(bool, started);
        QFETCH(bool, lost);
        const auto late = [](const char* box) {
            for (const zvtest::LateReply& r : zvtest::kLateReplies)
                if (QLatin1String(r.box) == QLatin1String(box))
                    return &r;
            return static_cast<const zvtest::LateReply*>(nullptr);
        };
        const std::map<QString, const zvtest::LateReply*> replies {
            { "start", late(zvtest::kCantStart) },
            { "user", late(zvtest::kNoUserRecord) },
            { "adc", late(zvtest::kNoAdcMode) },
            { "pa", late(zvtest::kNoPaInfo) },
        };
        // Try k begins at k seconds; its boxes' requests reach the transceiver one after the
        // other, 1 ms and then 500 ms in.
        std::vector<Logged> log;
        int tried = 0;
        const auto tryNext = [&] {
            const double at = 1000.0 * tried;
            zvtest::StartTry t;
            t.beganNs = kT0 + std::int64_t(at * kMs);
            const QStringList shown = tries[tried].split(' ', Qt::SkipEmptyParts);
            for (int k = 0; k < shown.size(); ++k) {
                const QStringList box = shown[k].split('=');
                const auto r = replies.find(box[0]);
                t.boxes << (r != replies.end() ? QString::fromLatin1(r->second->box)
                                               : QStringLiteral("Can't open stream socket Zavrin2DX!"));
                const Awaited asked = r != replies.end() ? r->second->request : kStart;
                const double sent = at + 1 + 500 * k;
                if (box[1] != "unsent")
                    log.push_back(request(sent, asked));
                if (box[1] != "unsent" && box[1] != "none") {
                    // "<ms>~<ms>": the send began at the first and returned at the second.
                    const QStringList times = box[1].split('~');
                    log.push_back(times.size() == 2 ? sentAcross(sent + times[0].toDouble(), sent + times[1].toDouble(), asked)
                                                    : reply(sent + box[1].toDouble(), asked));
                }
            }
            t.started = shown.isEmpty();
            ++tried;
            return t;
        };
        QStringList said;
        const zvtest::StartOutcome out = zvtest::startAgainWhileLate(
            tryNext(), tryNext, [&] { return log; }, [&](const QString& line) { said << line; });
        QCOMPARE(tried, made);
        QCOMPARE(out.lateStarts, made - 1);
        QCOMPARE(said.size(), made - 1);
        const bool record = tries.first().startsWith("user");
        const bool adc = tries.first().startsWith("adc");
        const bool pa = tries.first().startsWith("pa");
        const QString name = record ? QStringLiteral("user calibration request (ff32:0010)")
            : adc                   ? QStringLiteral("ADC mode request (ff32:001f)")
            : pa                    ? QStringLiteral("PA information request (ff32:0054)")
                                    : QStringLiteral("START (ff32:0001)");
        const QString wait = record ? QStringLiteral("the 400 ms")
            : adc                   ? QStringLiteral("the 200 ms")
            : pa                    ? QStringLiteral("the 100 ms")
                                    : QStringLiteral("the 30 ms");
        for (const QString& line : said)
            QVERIFY2((line.contains("after " + wait) || line.contains("across " + wait)) && line.contains(name), qPrintable(line));
        QCOMPARE(out.last.started, started);
        QCOMPARE(!out.lost.isEmpty(), lost);
        if (lost)
            QVERIFY2(out.lost.contains("did not take it") && out.lost.contains("inside the"),
                qPrintable(out.lost));
    }

    // Each start made again is noted for the run's summary, with the test's name, function and
    // row; a start that needed none, or one made again where the test made its reply late on
    // purpose, leaves the list alone.
    void aStartMadeAgainIsNoted()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString list = dir.filePath("reruns.log");
        qputenv("ZV_RERUN_LOG", list.toLocal8Bit());
        qputenv("ZV_TEST_NAME", "test_x");
        // The first try shows START's box, its reply 45 ms after the request; the second starts.
        std::vector<Logged> log;
        int tries = 0;
        const auto openAndStart = [&] {
            if (tries++ > 0)
                return true;
            const std::int64_t now = zvtest::steadyNowNs();
            log.push_back({ now + kMs, true, kStart.signature, kStart.code, QByteArray(18, '\0') });
            log.push_back({ now + 46 * kMs, false, kStart.signature, kStart.code, QByteArray(18, '\0') });
            QMessageBox::critical(nullptr, QString(), QLatin1String(zvtest::kCantStart));
            return false;
        };
        const bool ok = zvtest::startAgainAfterLateReply(
            openAndStart, [] {}, [&] { return log; });
        QVERIFY(ok);
        // The same again where the test makes the reply late on purpose: not noted.
        tries = 0;
        log.clear();
        {
            const zvtest::TriesAgainOnPurpose onPurpose;
            QVERIFY(zvtest::startAgainAfterLateReply(openAndStart, [] {}, [&] { return log; }));
        }
        QCOMPARE(tries, 2);
        QVERIFY(zvtest::startAgainAfterLateReply([] { return true; }, [] {}, [&] { return log; }));
        qunsetenv("ZV_RERUN_LOG");
        qunsetenv("ZV_TEST_NAME");
        QCOMPARE(tries, 2);
        QFile f(list);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(
                     "test_x: tried again in aStartMadeAgainIsNoted(): the transceiver's reply to START "
                     "(ff32:0001) left 45.0 ms after the request reached it, after the 30 ms"),
            qPrintable(lines[0]));
    }
};

QTEST_MAIN(TestLateStart)
#include "test_late_start.moc"
