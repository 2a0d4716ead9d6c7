// tests/support/ReplyClock.h and LateStart.h: a device test starts again only where the clock
// shows that the reply it lacked left the transceiver after the plug-in's wait for it had
// ended; a reply that left inside the wait, and that the plug-in lost, fails it at once and
// names the request. The logs here are written as the simulator writes them.
#include <QtTest>

#include "support/LateStart.h"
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
        if (kind == ReplyVerdict::Late || kind == ReplyVerdict::Inside)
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

    // A try that showed the box of a reply the start waits for is made again while the reply
    // left late, at most twice; a reply that left inside the wait, another box, or no reply ends
    // the repeats.
    void repeats_data()
    {
        QTest::addColumn<QStringList>("boxes"); // the boxes each try shows, '|' between ("": none)
        QTest::addColumn<QList<double>>("replies"); // when each try's request was answered, ms; < 0 none
        QTest::addColumn<int>("tries");
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("lost");
        // The request the first box names, and the plug-in's wait for its reply.
        QTest::addColumn<QString>("named");
        QTest::addColumn<int>("waitMs");
        const QString cantStart = zvtest::kCantStart;
        const QString start = QStringLiteral("START (ff32:0001)");
        const QString record = QStringLiteral("user calibration request (ff32:0010)");
        QTest::newRow("late once, then started")
            << QStringList { cantStart, "" } << QList<double> { 45, 2 } << 2 << true << false << start << 30;
        QTest::newRow("late every time") << QStringList { cantStart, cantStart, cantStart }
                                         << QList<double> { 45, 45, 45 } << 3 << false << false << start << 30;
        QTest::newRow("answered inside the wait and lost")
            << QStringList { cantStart, "" } << QList<double> { 12, 2 } << 1 << false << true << start << 30;
        QTest::newRow("never answered")
            << QStringList { cantStart, "" } << QList<double> { -1, 2 } << 1 << false << false << start << 30;
        QTest::newRow("another box") << QStringList { "Can't open stream socket Zavrin2DX!", "" }
                                     << QList<double> { 45, 2 } << 1 << false << false << start << 30;
        // A record read late closes the channel: the START that follows can only fail.
        QTest::newRow("a record late, then START's box")
            << QStringList { QStringLiteral("%1|%2").arg(zvtest::kNoUserRecord, cantStart), "" }
            << QList<double> { 450, 2 } << 2 << true << false << record << 400;
        QTest::newRow("a record inside, then START's box")
            << QStringList { QStringLiteral("%1|%2").arg(zvtest::kNoUserRecord, cantStart), "" }
            << QList<double> { 350, 2 } << 1 << false << true << record << 400;
        QTest::newRow("another box after a late one")
            << QStringList { QStringLiteral("%1|Can't open stream socket Zavrin2DX!").arg(zvtest::kNoUserRecord), "" }
            << QList<double> { 450, 2 } << 1 << false << false << record << 400;
        // A plug-in with the PA's image asks the PA again before the update: a second late
        // reply shows the box of the information, not of the image (the road's rigs, loaded).
        QTest::newRow("the PA's information late, asked again by the update")
            << QStringList { "Failed to read information about PA!", "" } << QList<double> { 150, 2 } << 2 << true << false
            << QStringLiteral("PA information request (ff32:0054)") << 100;
    }
    void repeats()
    {
        QFETCH(QStringList, boxes);
        QFETCH(QList<double>, replies);
        QFETCH(int, tries);
        QFETCH(bool, started);
        QFETCH(bool, lost);
        QFETCH(QString, named);
        QFETCH(int, waitMs);
        // Try k begins at k seconds; the request whose box it shows first (START's where none)
        // reaches the transceiver 1 ms later.
        std::vector<Logged> log;
        int tried = 0;
        const auto tryNext = [&] {
            const double at = 1000.0 * tried;
            const QStringList shown = boxes[tried].split('|', Qt::SkipEmptyParts);
            Awaited asked = kStart;
            for (const zvtest::LateReply& l : zvtest::kLateReplies)
                if (!shown.isEmpty() && shown.front() == QLatin1String(l.box))
                    asked = l.request;
            log.push_back(request(at + 1, asked));
            if (replies[tried] >= 0)
                log.push_back(reply(at + 1 + replies[tried], asked));
            zvtest::StartTry t;
            t.beganNs = kT0 + std::int64_t(at * kMs);
            t.started = shown.isEmpty();
            t.boxes = shown;
            ++tried;
            return t;
        };
        QStringList said;
        const zvtest::StartOutcome out = zvtest::startAgainWhileLate(
            tryNext(), tryNext, [&] { return log; }, [&](const QString& line) { said << line; });
        QCOMPARE(tried, tries);
        QCOMPARE(out.lateStarts, tries - 1);
        QCOMPARE(said.size(), tries - 1);
        const QString wait = QStringLiteral("the %1 ms").arg(waitMs);
        for (const QString& line : said)
            QVERIFY2(line.contains("after " + wait) && line.contains(named), qPrintable(line));
        QCOMPARE(out.last.started, started);
        QCOMPARE(!out.lost.isEmpty(), lost);
        if (lost)
            QVERIFY2(out.lost.contains(named) && out.lost.contains("inside " + wait)
                    && out.lost.contains("did not take it"),
                qPrintable(out.lost));
    }
};

QTEST_GUILESS_MAIN(TestLateStart)
#include "test_late_start.moc"
