// Every figure the demo's and the soak's summaries state adds up with the books they were made
// from: the counts of recorded runs go to the code that words them, each line is read back with
// patterns written here, every figure is matched to the count it names, and every sum and
// difference it states is checked. A line that says more than its pattern reads fails too.
#include <QtTest>

#include "host/testhost/Books.h"

namespace
{
// The lines that start with prefix; a failure names them all.
QStringList linesOf(const QStringList& lines, const QString& prefix)
{
    QStringList out;
    for (const QString& l : lines)
        if (l.startsWith(prefix))
            out << l;
    return out;
}

// The whole line read by the pattern, its numbered captures as counts; empty when it does not read.
QList<qint64> readLine(const QString& line, const QString& pattern)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$")).match(line);
    QList<qint64> n;
    if (!m.hasMatch())
        return n;
    for (int i = 1; i <= m.lastCapturedIndex(); ++i)
        n << m.captured(i).toLongLong();
    return n;
}

const QString kLate = QStringLiteral("answered late \\(not before the next two receive packets, or the next transmit "
                                     "request, were due\\)");

// The causes the note gives for a datagram that never reached the stream, by the count each takes.
struct Causes {
    qint64 kernel = 0;
    qint64 whileClosed = 0;
    qint64 closing = 0;
    qint64 unknown = 0; // kernel drops unknown: dropped on the way or at a close
    bool read = false;
};

Causes readCauses(const QString& text)
{
    static const QRegularExpression cause(QStringLiteral(
        "(\\d+) (?:(dropped by the kernel, the stream's socket buffer full \\(its thread fell behind on this busy "
        "machine\\))|(sent while the device was closed, after it closed itself)|(on their way while it closed \\(at a "
        "rate change or the stop\\))|(dropped on the way or on their way while it closed \\(at a rate change or the "
        "stop\\)))(?:, |$)"));
    Causes c;
    int at = 0;
    QRegularExpressionMatchIterator it = cause.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() != at || m.captured(1).toLongLong() <= 0)
            return c;
        at = m.capturedEnd();
        qint64* slot = !m.captured(2).isEmpty() ? &c.kernel
            : !m.captured(3).isEmpty()          ? &c.whileClosed
            : !m.captured(4).isEmpty()          ? &c.closing
                                                : &c.unknown;
        *slot += m.captured(1).toLongLong();
    }
    c.read = at == text.size() && at > 0;
    return c;
}
} // namespace

class TestRoadSummary : public QObject
{
    Q_OBJECT

private slots:
    void demoFiguresAddUp_data();
    void demoFiguresAddUp();
    void unansweredSaysWhereTheyWent_data();
    void unansweredSaysWhereTheyWent();
    void soakFiguresAddUp_data();
    void soakFiguresAddUp();
    void soakProgressAddsUp_data();
    void soakProgressAddsUp();
    void selfCloseSaysWhy_data();
    void selfCloseSaysWhy();
};

// Recorded demo runs: the simulator's counts, the plug-in's count of what its stream received,
// the kernel's full-buffer drops and what the simulator sent while the device was closed.
void TestRoadSummary::demoFiguresAddUp_data()
{
    QTest::addColumn<QList<qint64>>("sim"); // rxSent rxReplies full bare txSent txReplies sideSent late malformed skipped
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("bufferDrops");
    QTest::addColumn<qint64>("sentWhileClosed");
    QTest::newRow("39062.5 Hz, on their way at the closes")
        << QList<qint64> { 22412, 22388, 6062, 16326, 59, 59, 0, 3774, 0, 224 } << 22447LL << 0LL << 0LL;
    QTest::newRow("78125 Hz, all answered")
        << QList<qint64> { 32512, 32512, 5821, 26691, 59, 59, 0, 674, 0, 717 } << 32571LL << 0LL << 0LL;
    QTest::newRow("156250 Hz, on their way at the closes")
        << QList<qint64> { 55564, 55552, 6084, 49468, 58, 58, 0, 7800, 0, 473 } << 55610LL << 0LL << 0LL;
}

void TestRoadSummary::demoFiguresAddUp()
{
    QFETCH(QList<qint64>, sim);
    QFETCH(qint64, received);
    QFETCH(qint64, bufferDrops);
    QFETCH(qint64, sentWhileClosed);
    zvroad::RoadBooks b;
    b.sim.rxSent = quint64(sim[0]);
    b.sim.rxReplies = quint64(sim[1]);
    b.sim.full = quint64(sim[2]);
    b.sim.bare = quint64(sim[3]);
    b.sim.txSent = quint64(sim[4]);
    b.sim.txReplies = quint64(sim[5]);
    b.sim.sideSent = quint64(sim[6]);
    b.sim.late = quint64(sim[7]);
    b.sim.malformed = quint64(sim[8]);
    b.sim.skipped = quint64(sim[9]);
    b.pluginReceived = received;
    b.bufferDrops = bufferDrops;
    b.sentWhileClosed = sentWhileClosed;
    const QStringList lines = zvroad::packetLines(b);
    const QString all = lines.join('\n');

    const QStringList packetsLine = linesOf(lines, "packets: ");
    QCOMPARE(packetsLine.size(), 1);
    const QList<qint64> p = readLine(packetsLine[0],
        "packets: (\\d+) receive packets sent, (\\d+) answered \\((\\d+) with audio, (\\d+) bare\\); (\\d+) transmit "
        "requests sent, (\\d+) answered");
    QVERIFY2(p.size() == 6, qPrintable(all));
    QCOMPARE(p[0], sim[0]);
    QCOMPARE(p[1], sim[1]);
    QCOMPARE(p[2], sim[2]);
    QCOMPARE(p[3], sim[3]);
    QCOMPARE(p[4], sim[4]);
    QCOMPARE(p[5], sim[5]);
    QVERIFY2(p[2] + p[3] == p[1], qPrintable("with audio and bare are not the receive answers: " + all));

    const QStringList dropsLine = linesOf(lines, "drops: ");
    QCOMPARE(dropsLine.size(), 1);
    const QList<qint64> d = readLine(dropsLine[0],
        "drops: (\\d+) unanswered, (\\d+) " + kLate + ", (\\d+) malformed replies, (\\d+) packets the simulator skipped");
    QVERIFY2(d.size() == 4, qPrintable(all));
    // Unanswered: receive packets and transmit requests sent, less every reply heard.
    const qint64 unanswered = sim[0] + sim[4] - (sim[1] + sim[5] + sim[8]);
    QCOMPARE(d[0], unanswered);
    QCOMPARE(d[1], sim[7]);
    QCOMPARE(d[2], sim[8]);
    QCOMPARE(d[3], sim[9]);

    const QStringList note = linesOf(lines, "unanswered: ");
    QCOMPARE(note.size(), unanswered > 0 ? 1 : 0);
    QCOMPARE(lines.size(), 2 + note.size());
    if (note.isEmpty())
        return;
    const QRegularExpressionMatch m
        = QRegularExpression("^unanswered: the stream received (\\d+) of the (\\d+) datagrams the simulator sent "
                             "\\(stream, transmit and side packets\\)(?:; the (\\d+) others never reached it: (.*?))?"
                             "(?:; (\\d+) of those were side packets, which get no answer)?"
                             "(?:; (\\d+) reached it and went unanswered)?$")
              .match(note[0]);
    QVERIFY2(m.hasMatch(), qPrintable(all));
    const qint64 sent = sim[0] + sim[4] + sim[6];
    QCOMPARE(m.captured(1).toLongLong(), received);
    QCOMPARE(m.captured(2).toLongLong(), sent);
    const qint64 others = m.captured(3).toLongLong();
    const qint64 side = m.captured(5).toLongLong();
    const qint64 reachedUnanswered = m.captured(6).toLongLong();
    // Every datagram sent reached the stream or is among the others, each with its cause.
    QCOMPARE(received + others, sent);
    if (others > 0) {
        const Causes c = readCauses(m.captured(4));
        QVERIFY2(c.read, qPrintable(all));
        QCOMPARE(c.kernel + c.whileClosed + c.closing + c.unknown, others);
        QVERIFY2(c.kernel <= std::max<qint64>(bufferDrops, 0), qPrintable(all));
        QVERIFY2(c.whileClosed <= sentWhileClosed, qPrintable(all));
        QVERIFY2(bufferDrops < 0 ? c.kernel == 0 && c.closing == 0 : c.unknown == 0, qPrintable(all));
    }
    // The unanswered are the others but the side packets, and those that reached it unanswered.
    QCOMPARE(others - side + reachedUnanswered, unanswered);
    QVERIFY2(side == 0 || reachedUnanswered == 0, qPrintable(all));
}

// The note alone, on the ways a count may fall: where the datagrams that never reached the
// stream went, each counted once and never more than there were.
void TestRoadSummary::unansweredSaysWhereTheyWent_data()
{
    QTest::addColumn<qint64>("unanswered");
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("bufferDrops");
    QTest::addColumn<qint64>("sentWhileClosed");
    QTest::addColumn<QString>("where"); // what follows "...datagrams the simulator sent (...)"
    const QString closing = "on their way while it closed (at a rate change or the stop)";
    const QString dropped = "dropped by the kernel, the stream's socket buffer full (its thread fell behind on this "
                            "busy machine)";
    const QString whileClosed = "sent while the device was closed, after it closed itself";
    QTest::newRow("on their way at the close") << 2LL << 100LL << 98LL << 0LL << 0LL
                                               << "; the 2 others never reached it: 2 " + closing;
    QTest::newRow("dropped by the kernel") << 5LL << 100LL << 95LL << 5LL << 0LL
                                           << "; the 5 others never reached it: 5 " + dropped;
    QTest::newRow("both") << 324LL << 1000LL << 676LL << 300LL << 0LL
                          << "; the 324 others never reached it: 300 " + dropped + ", 24 " + closing;
    // The kernel's count covers the namespace's other sockets too: never more than went missing.
    QTest::newRow("more drops than missing") << 3LL << 100LL << 97LL << 10LL << 0LL
                                             << "; the 3 others never reached it: 3 " + dropped;
    QTest::newRow("received, not answered") << 4LL << 100LL << 98LL << 0LL << 0LL
                                            << "; the 2 others never reached it: 2 " + closing
                                                   + "; 2 reached it and went unanswered";
    QTest::newRow("all received, none answered") << 3LL << 100LL << 100LL << 0LL << 0LL
                                                 << QString("; 3 reached it and went unanswered");
    QTest::newRow("drops unknown") << 2LL << 100LL << 98LL << -1LL << 0LL
                                   << "; the 2 others never reached it: 2 dropped on the way or on their way while it "
                                      "closed (at a rate change or the stop)";
    // A device that closed itself while the simulator streamed on: what it sent meanwhile.
    QTest::newRow("closed itself") << 6564LL << 8234LL << 1670LL << 0LL << 6560LL
                                   << "; the 6564 others never reached it: 6560 " + whileClosed + ", 4 " + closing;
    QTest::newRow("closed itself, and drops") << 700LL << 5000LL << 4300LL << 40LL << 800LL
                                              << "; the 700 others never reached it: 40 " + dropped + ", 660 "
            + whileClosed;
    // Side packets get no answer: those that never reached it are no unanswered ones.
    QTest::newRow("side packets among them") << 2LL << 100LL << 95LL << 0LL << 0LL
                                             << "; the 5 others never reached it: 5 " + closing
                                                    + "; 3 of those were side packets, which get no answer";
}

void TestRoadSummary::unansweredSaysWhereTheyWent()
{
    QFETCH(qint64, unanswered);
    QFETCH(qint64, sent);
    QFETCH(qint64, received);
    QFETCH(qint64, bufferDrops);
    QFETCH(qint64, sentWhileClosed);
    QFETCH(QString, where);
    const QString expected = QStringLiteral("unanswered: the stream received %1 of the %2 datagrams the simulator "
                                            "sent (stream, transmit and side packets)%3")
                                 .arg(received)
                                 .arg(sent)
                                 .arg(where);
    QCOMPARE(zvroad::unansweredNote(unanswered, sent, received, bufferDrops, sentWhileClosed), expected);
}

namespace
{
// A soak's books as its line of the books printed them: the simulator's counts, the link's each
// way and the plug-in's.
zvroad::SoakBooks soakBooks(const QList<qint64>& sim, const QList<qint64>& link, const QList<qint64>& plugin)
{
    zvroad::SoakBooks b;
    b.sim.rxSent = quint64(sim[0]);
    b.sim.txSent = quint64(sim[1]);
    b.sim.sideSent = quint64(sim[2]);
    b.sim.rxReplies = quint64(sim[3]);
    b.sim.txReplies = quint64(sim[4]);
    b.sim.full = quint64(sim[5]);
    b.sim.bare = quint64(sim[6]);
    b.sim.malformed = quint64(sim[7]);
    b.sim.late = quint64(sim[8]);
    b.sim.skipped = quint64(sim[9]);
    b.out.lost = quint64(link[0]);
    b.out.duplicated = quint64(link[1]);
    b.in.lost = quint64(link[2]);
    b.in.duplicated = quint64(link[3]);
    const char* names[] = { "received", "answered", "queueDrops", "misses", "jumps", "soundCardBlocks",
        "soundCardUnderruns" };
    for (int i = 0; i < plugin.size(); ++i)
        b.plugin.insert(QLatin1String(names[i]), quint64(plugin[i]));
    return b;
}
} // namespace

// Recorded soaks' books at their end.
void TestRoadSummary::soakFiguresAddUp_data()
{
    // rxSent txSent sideSent rxReplies txReplies full bare malformed late skipped
    QTest::addColumn<QList<qint64>>("sim");
    QTest::addColumn<QList<qint64>>("link"); // lost and doubled on the way out, lost and doubled on the way back
    QTest::addColumn<QList<qint64>>("plugin"); // received answered queueDrops
    QTest::newRow("10^5 packets, seed 1")
        << QList<qint64> { 100280, 324, 0, 100348, 322, 2894, 97454, 0, 10918, 2328 }
        << QList<qint64> { 1008, 1001, 958, 1031 } << QList<qint64> { 100597, 100597, 0 };
}

void TestRoadSummary::soakFiguresAddUp()
{
    QFETCH(QList<qint64>, sim);
    QFETCH(QList<qint64>, link);
    QFETCH(QList<qint64>, plugin);
    const zvroad::SoakBooks b = soakBooks(sim, link, plugin);
    const QStringList lines = zvroad::soakPacketLines(b);
    const QString all = lines.join('\n');
    QCOMPARE(lines.size(), 2);

    const QList<qint64> p = readLine(lines[0],
        "packets: (\\d+) receive packets and (\\d+) transmit requests(?: and (\\d+) side packets)? sent \\((\\d+) in "
        "all\\); the link lost (\\d+) of them and doubled (\\d+): the plug-in received (\\d+) and answered (\\d+); the "
        "link lost (\\d+) of the replies and doubled (\\d+): the simulator heard (\\d+), (\\d+) to receive packets "
        "\\((\\d+) with audio, (\\d+) bare\\), (\\d+) to transmit requests and (\\d+) malformed");
    QVERIFY2(p.size() == 16, qPrintable(all));
    const qint64 rx = p[0], tx = p[1], side = p[2], sent = p[3], lostOut = p[4], doubledOut = p[5], received = p[6],
                 answered = p[7], lostBack = p[8], doubledBack = p[9], heard = p[10], rxHeard = p[11], full = p[12],
                 bare = p[13], txHeard = p[14], malformed = p[15];
    QCOMPARE(rx, sim[0]);
    QCOMPARE(tx, sim[1]);
    QCOMPARE(side, sim[2]);
    QCOMPARE(lostOut, link[0]);
    QCOMPARE(doubledOut, link[1]);
    QCOMPARE(received, plugin[0]);
    QCOMPARE(answered, plugin[1]);
    QCOMPARE(lostBack, link[2]);
    QCOMPARE(doubledBack, link[3]);
    QCOMPARE(rxHeard, sim[3]);
    QCOMPARE(txHeard, sim[4]);
    QCOMPARE(full, sim[5]);
    QCOMPARE(bare, sim[6]);
    QCOMPARE(malformed, sim[7]);
    QCOMPARE(rx + tx + side, sent);
    QVERIFY2(sent - lostOut + doubledOut == received, qPrintable("sent, less lost, with doubles, is not received: " + all));
    QVERIFY2(answered - lostBack + doubledBack == heard, qPrintable("answered, less lost, with doubles, is not heard: " + all));
    QCOMPARE(rxHeard + txHeard + malformed, heard);
    QCOMPARE(full + bare, rxHeard);

    const QList<qint64> d = readLine(lines[1],
        "drops: (\\d+) received by the plug-in and not answered, (\\d+) " + kLate
            + ", (\\d+) packets the simulator skipped; the plug-in's queues refused (\\d+)");
    QVERIFY2(d.size() == 4, qPrintable(all));
    QCOMPARE(d[0], received - answered);
    QCOMPARE(d[1], sim[8]);
    QCOMPARE(d[2], sim[9]);
    QCOMPARE(d[3], plugin[2]);
}

// Recorded soaks' lines while they ran: the plug-in's counts were read before the simulator's.
void TestRoadSummary::soakProgressAddsUp_data()
{
    QTest::addColumn<QList<qint64>>("sim");
    QTest::addColumn<QList<qint64>>("link");
    QTest::addColumn<QList<qint64>>("plugin"); // received answered queueDrops misses jumps blocks underruns
    // Only the counts the line gives: receive packets, transmit requests and side packets sent.
    QTest::newRow("10^5 packets, seed 1, after 10 s")
        << QList<qint64> { 27682, 80, 0, 0, 0, 0, 0, 0, 0, 0 } << QList<qint64> { 277, 291, 293, 267 }
        << QList<qint64> { 27774, 27774, 0, 15075, 817, 427, 575 };
    QTest::newRow("10^5 packets, seed 1, after 30 s")
        << QList<qint64> { 86116, 284, 0, 0, 0, 0, 0, 0, 0, 0 } << QList<qint64> { 873, 861, 837, 861 }
        << QList<qint64> { 86381, 86381, 0, 46323, 2494, 1364, 1629 };
}

void TestRoadSummary::soakProgressAddsUp()
{
    QFETCH(QList<qint64>, sim);
    QFETCH(QList<qint64>, link);
    QFETCH(QList<qint64>, plugin);
    const QString line = zvroad::soakProgressLine(soakBooks(sim, link, plugin), 3, 100 << 20);
    const QList<qint64> p = readLine(line,
        "soak: sent (\\d+) \\((\\d+) receive, (\\d+) transmit requests(?:, (\\d+) side packets)?\\); the plug-in "
        "received (\\d+) \\(the link lost (\\d+) and doubled (\\d+), (\\d+) on their way\\) and answered (\\d+); the "
        "link lost (\\d+) and doubled (\\d+) of the replies; (\\d+) out of sequence \\(answered from the history or "
        "bare, (\\d+) jumps\\), queue drops (\\d+); the sound card's periods: (\\d+) with audio, (\\d+) silent "
        "\\(underruns: the receivers get IQ from the in-sequence receive packets alone\\); bursts 3, RSS 100.00 MiB");
    QVERIFY2(p.size() == 16, qPrintable(line));
    const qint64 sent = p[0], received = p[4], lostOut = p[5], doubledOut = p[6], onTheWay = p[7], answered = p[8];
    QCOMPARE(p[1], sim[0]);
    QCOMPARE(p[2], sim[1]);
    QCOMPARE(p[3], sim[2]);
    QCOMPARE(sent, p[1] + p[2] + p[3]);
    QCOMPARE(received, plugin[0]);
    QCOMPARE(lostOut, link[0]);
    QCOMPARE(doubledOut, link[1]);
    // What the plug-in received is what was sent, less what the link lost, with its doubles,
    // less what is still on its way: never less than nothing.
    QVERIFY2(onTheWay >= 0, qPrintable(line));
    QCOMPARE(sent - lostOut + doubledOut - onTheWay, received);
    QVERIFY2(answered <= received, qPrintable(line));
    QCOMPARE(answered, plugin[1]);
    QCOMPARE(p[9], link[2]);
    QCOMPARE(p[10], link[3]);
    QCOMPARE(p[11], plugin[3]);
    QCOMPARE(p[12], plugin[4]);
    QCOMPARE(p[13], plugin[2]);
    QCOMPARE(p[14], plugin[5]);
    QCOMPARE(p[15], plugin[6]);
}

// Why the device closed itself: the watchdog's line when the plug-in wrote one, and the
// simulator's pause that made the silence when one covered it, from the last packet to the
// end of the check that found nothing. The stream opened inside a start call from 40.00 to
// 40.10 s of the road, so the last packet came by 49.417 s and the check ended after 50.00 s.
void TestRoadSummary::selfCloseSaysWhy_data()
{
    QTest::addColumn<QString>("watchdog");
    QTest::addColumn<double>("pauseFromS"); // -1: the simulator's loop never paused
    QTest::addColumn<double>("pauseToS");
    QTest::addColumn<bool>("starting");
    QTest::addColumn<QString>("why");
    const QString line = "no receive or transmit packet reached the stream from 9500 to 10000 ms after the open (the "
                         "watchdog's check every 500 ms, by the kernel's arrival stamps); the last at 9317 ms: the "
                         "transceiver fell silent, the stream closes and the device with it";
    const QString watchdog = "the stream's watchdog: " + line;
    const auto pause = [](const char* from, const char* to, int ms) {
        return QString("; the simulated transceiver, on this machine too, sent nothing from %1 s to %2 s (%3 ms), "
                       "across that check: the machine did not run it, and the rule for a transceiver that falls "
                       "silent closed the device")
            .arg(from, to)
            .arg(ms);
    };
    const QString ranOn = "; the simulated transceiver's loop did not pause across that check: what it sent then did "
                          "not reach the stream in time";
    QTest::newRow("the simulator not run across the check")
        << line << 49.40 << 50.30 << false << watchdog + pause("49.40", "50.30", 900);
    QTest::newRow("the simulator ran on") << line << -1.0 << -1.0 << false << watchdog + ranOn;
    QTest::newRow("a pause that ended inside the check") << line << 49.40 << 49.90 << false << watchdog + ranOn;
    QTest::newRow("a pause that began after the last packet") << line << 49.60 << 50.40 << false << watchdog + ranOn;
    QTest::newRow("a pause long before") << line << 45.0 << 46.0 << false << watchdog + ranOn;
    const QString fromTheOpen = "no receive or transmit packet reached the stream from 500 to 1000 ms after the open "
                                "(the watchdog's check every 500 ms, by the kernel's arrival stamps); none since the "
                                "open: the transceiver fell silent, the stream closes and the device with it";
    QTest::newRow("nothing since the open") << fromTheOpen << 40.05 << 41.20 << false
                                            << "the stream's watchdog: " + fromTheOpen + pause("40.05", "41.20", 1150);
    QTest::newRow("in a start") << QString() << -1.0 << -1.0 << true
                                << QString("its start did not go through (the lines above)");
    QTest::newRow("no line of the watchdog's") << QString() << 49.40 << 50.30 << false
                                               << QString("the plug-in's log (logfile.log in its settings folder) "
                                                          "says why");
}

void TestRoadSummary::selfCloseSaysWhy()
{
    QFETCH(QString, watchdog);
    QFETCH(double, pauseFromS);
    QFETCH(double, pauseToS);
    QFETCH(bool, starting);
    QFETCH(QString, why);
    // An unrelated pause long after rides along: only the one that covers the silence counts.
    std::vector<zvroad::Span> pauses { { 60.0, 61.5 } };
    if (pauseFromS >= 0.0)
        pauses.push_back({ pauseFromS, pauseToS });
    QCOMPARE(zvroad::selfCloseReason(watchdog, pauses, { 40.00, 40.10 }, starting), why);
}

QTEST_MAIN(TestRoadSummary)
#include "test_road_summary.moc"
