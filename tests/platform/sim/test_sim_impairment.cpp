// The simulator's seeded impairment stage: the statistics of what it does to a long run of
// datagrams stay within their bounds, one seed replays the same run, a requested silence hits
// only its protocol, the settings' text is checked, and the simulator applies the stage to
// both directions of its sockets. A failing case names its seed.
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <map>
#include <vector>

#include "sim/app/Options.h"
#include "sim/core/CommandResponder.h"
#include "sim/core/ControlServer.h"
#include "sim/core/Impairment.h"
#include "sim/core/Simulator.h"

using zvsim::Impairment;
using zvsim::ImpairmentCounts;
using zvsim::ImpairmentSettings;

namespace {
constexpr std::int64_t kMs = 1000000;
// One datagram every 200 us: a busy stream.
constexpr std::int64_t kStepNs = 200000;

struct Datagram
{
    int index = 0;
    std::int64_t offeredNs = 0;
};

struct Arrival
{
    int index = 0;
    std::int64_t offeredNs = 0;
    std::int64_t arrivedNs = 0;
};

// Offers count datagrams a step apart and collects what leaves, as the simulator's loop would.
std::vector<Arrival> run(Impairment<Datagram>& stage, int count, const std::string& protocol = "stream")
{
    std::vector<Arrival> out;
    out.reserve(std::size_t(count) * 2);
    std::int64_t now = 0;
    const auto collect = [&](std::int64_t at) {
        stage.release(at, [&](const Datagram& d) { out.push_back({d.index, d.offeredNs, at}); });
    };
    for (int i = 0; i < count; ++i) {
        now = std::int64_t(i) * kStepNs;
        collect(now);
        stage.offer(Datagram{i, now}, protocol, now);
    }
    // Everything still on the way arrives once the link has had time.
    for (std::int64_t due = stage.nextDueNs(); due >= 0; due = stage.nextDueNs())
        collect(std::max(due, now));
    return out;
}

ImpairmentSettings settingsOf(const char* text)
{
    ImpairmentSettings s;
    std::string why;
    if (!zvsim::parseImpairment(text, s, why))
        qFatal("bad settings in the test: %s (%s)", text, why.c_str());
    return s;
}

// Bounds of a binomial count: n trials of probability p, mean within 6 standard deviations.
bool binomial(std::uint64_t k, std::uint64_t n, double p)
{
    const double mean = double(n) * p;
    const double sd = std::sqrt(double(n) * p * (1.0 - p));
    return std::fabs(double(k) - mean) <= 6.0 * sd + 1.0;
}
}

class TestSimImpairment : public QObject
{
    Q_OBJECT

private slots:
    void statistics_data();
    void statistics();
    void countsPerProtocol_data();
    void countsPerProtocol();
    void seedReplaysTheRun();
    void heldDatagramLeavesWhenTrafficStops();
    void silenceHitsItsProtocolOnly();
    void onlyItsProtocolCrossesTheStage();
    void bursts();
    void settingsText_data();
    void settingsText();
    void commandLine_data();
    void commandLine();
    void simulatorImpairsBothDirections();
};

void TestSimImpairment::statistics_data()
{
    QTest::addColumn<QString>("settings");
    QTest::newRow("loss 10 %") << "loss=0.1,seed=11";
    QTest::newRow("duplication 10 %") << "dup=0.1,seed=12";
    QTest::newRow("reordering 20 % by up to 3") << "reorder=0.2:3,seed=13";
    QTest::newRow("delay 5 ms with 3 ms jitter") << "delay=5:3,seed=14";
    QTest::newRow("the soak's link") << "loss=0.01,dup=0.01,reorder=0.05:3,seed=15";
    QTest::newRow("everything at once") << "loss=0.05,dup=0.05,reorder=0.1:8,delay=2:4,seed=16";
}

void TestSimImpairment::statistics()
{
    QFETCH(QString, settings);
    const ImpairmentSettings s = settingsOf(settings.toUtf8().constData());
    const QByteArray seed = "seed " + QByteArray::number(qulonglong(s.seed)) + ": ";
    constexpr int kCount = 200000;
    Impairment<Datagram> stage;
    stage.configure(s);
    const std::vector<Arrival> got = run(stage, kCount);
    const ImpairmentCounts& c = stage.counts();

    QVERIFY2(c.reconciles(), (seed + c.format().c_str()).constData());
    QCOMPARE(c.offered, std::uint64_t(kCount));
    QCOMPARE(c.queued, std::uint64_t(0));
    QCOMPARE(c.delivered, std::uint64_t(got.size()));
    QVERIFY2(binomial(c.lost, kCount, s.loss), (seed + c.format().c_str()).constData());
    const std::uint64_t through = c.offered - c.lost;
    QVERIFY2(binomial(c.duplicated, through, s.duplicate), (seed + c.format().c_str()).constData());
    QVERIFY2(binomial(c.reordered, through, s.reorder), (seed + c.format().c_str()).constData());

    // What arrived, seen from the receiver: each datagram at most twice, copies side by side,
    // none overtaken by more than the depth, none earlier than the delay or later than delay
    // plus jitter (reordering aside, which waits for later datagrams).
    std::vector<int> seen(kCount, 0);
    int maxOvertaken = 0;
    int newest = -1;
    int repeats = 0;
    int outOfOrder = 0;
    for (std::size_t k = 0; k < got.size(); ++k) {
        const Arrival& a = got[k];
        ++seen[std::size_t(a.index)];
        const bool copy = k > 0 && got[k - 1].index == a.index;
        repeats += copy ? 1 : 0;
        if (!copy && a.index < newest) {
            ++outOfOrder;
            int overtaken = 0;
            for (int later = a.index + 1; later <= newest; ++later)
                overtaken += seen[std::size_t(later)] > 0 ? 1 : 0;
            maxOvertaken = std::max(maxOvertaken, overtaken);
        }
        newest = std::max(newest, a.index);
        const std::int64_t late = a.arrivedNs - a.offeredNs;
        QVERIFY2(late >= std::int64_t(s.delayMs) * kMs,
            (seed + "datagram " + QByteArray::number(a.index) + " arrived early").constData());
        if (s.reorder == 0.0)
            QVERIFY2(late <= std::int64_t(s.delayMs + s.jitterMs) * kMs + kStepNs,
                (seed + "datagram " + QByteArray::number(a.index) + " arrived " + QByteArray::number(qlonglong(late))
                    + " ns late")
                    .constData());
    }
    for (int n : seen)
        QVERIFY2(n <= 2, seed.constData());
    QCOMPARE(std::uint64_t(repeats), c.duplicated);
    QVERIFY2(maxOvertaken <= s.reorderDepth, (seed + "overtaken by " + QByteArray::number(maxOvertaken)).constData());
    if (s.reorder > 0.0) {
        // Held ones are overtaken by up to the depth; with depth 3 every depth occurs.
        QVERIFY2(outOfOrder > 0, seed.constData());
        QCOMPARE(maxOvertaken, s.reorderDepth);
    } else {
        QCOMPARE(outOfOrder, 0);
    }
    if (s.jitterMs > 0) {
        // The jitter spreads over its whole range, not a constant.
        std::int64_t least = std::numeric_limits<std::int64_t>::max();
        std::int64_t most = 0;
        for (const Arrival& a : got) {
            least = std::min(least, a.arrivedNs - a.offeredNs);
            most = std::max(most, a.arrivedNs - a.offeredNs);
        }
        QVERIFY2(most - least >= std::int64_t(s.jitterMs) * kMs / 2, seed.constData());
    }
}

void TestSimImpairment::countsPerProtocol_data()
{
    QTest::addColumn<QString>("settings");
    QTest::newRow("the soak's link") << "loss=0.01,dup=0.01,reorder=0.05:3,seed=21";
    QTest::newRow("bursts and delay") << "loss=0.05,dup=0.05,reorder=0.1:8,delay=2:4,burst=0.001:5,seed=22";
}

// Two protocols share the link, every third datagram a command: each protocol's counts
// reconcile on their own, add up to the stage's, and count exactly the copies of that
// protocol that arrived, so a soak can settle the stream's books while commands cross too.
void TestSimImpairment::countsPerProtocol()
{
    QFETCH(QString, settings);
    const ImpairmentSettings s = settingsOf(settings.toUtf8().constData());
    const QByteArray seed = "seed " + QByteArray::number(qulonglong(s.seed)) + ": ";
    constexpr int kCount = 60000;
    const auto protocolOf = [](int index) { return index % 3 == 2 ? "command" : "stream"; };
    Impairment<Datagram> stage;
    stage.configure(s);
    std::map<std::string, std::uint64_t> arrived;
    std::int64_t now = 0;
    const auto collect = [&](std::int64_t at) {
        stage.release(at, [&](const Datagram& d) { ++arrived[protocolOf(d.index)]; });
    };
    for (int i = 0; i < kCount; ++i) {
        now = std::int64_t(i) * kStepNs;
        collect(now);
        stage.offer(Datagram{i, now}, protocolOf(i), now);
        if (i == kCount / 2) {
            // Half-way, datagrams are still on the way: the books hold at any moment.
            for (const char* p : {"stream", "command"})
                QVERIFY2(stage.counts(p).reconciles(), (seed + p + ": " + stage.counts(p).format().c_str()).constData());
        }
    }
    for (std::int64_t due = stage.nextDueNs(); due >= 0; due = stage.nextDueNs())
        collect(std::max(due, now));

    const ImpairmentCounts all = stage.counts();
    const ImpairmentCounts stream = stage.counts("stream");
    const ImpairmentCounts command = stage.counts("command");
    for (const ImpairmentCounts* c : {&stream, &command})
        QVERIFY2(c->reconciles() && c->queued == 0, (seed + c->format().c_str()).constData());
    QCOMPARE(stream.offered, std::uint64_t(kCount - kCount / 3));
    QCOMPARE(command.offered, std::uint64_t(kCount / 3));
    QCOMPARE(stream.delivered, arrived["stream"]);
    QCOMPARE(command.delivered, arrived["command"]);
    QVERIFY2(stream.lost > 0 && stream.duplicated > 0 && stream.reordered > 0, (seed + stream.format().c_str()).constData());
    QVERIFY2(command.lost > 0 && command.duplicated > 0, (seed + command.format().c_str()).constData());
    for (std::uint64_t ImpairmentCounts::*field :
        {&ImpairmentCounts::offered, &ImpairmentCounts::delivered, &ImpairmentCounts::lost, &ImpairmentCounts::silenced,
            &ImpairmentCounts::duplicated, &ImpairmentCounts::reordered, &ImpairmentCounts::overflow})
        QCOMPARE(stream.*field + command.*field, all.*field);
    QCOMPARE(stage.counts("discovery").offered, std::uint64_t(0));

    // New settings start the books again, per protocol too.
    stage.configure(s);
    QCOMPARE(stage.counts("stream").offered, std::uint64_t(0));
    QCOMPARE(stage.counts("command").delivered, std::uint64_t(0));
}

void TestSimImpairment::seedReplaysTheRun()
{
    const auto order = [](const char* text) {
        Impairment<Datagram> stage;
        stage.configure(settingsOf(text));
        std::vector<int> out;
        for (const Arrival& a : run(stage, 5000))
            out.push_back(a.index);
        return out;
    };
    const char* a = "loss=0.05,dup=0.05,reorder=0.1:3,burst=0.001:5,seed=4242";
    QVERIFY2(order(a) == order(a), "seed 4242 gave two different runs");
    QVERIFY(order(a) != order("loss=0.05,dup=0.05,reorder=0.1:3,burst=0.001:5,seed=4243"));

    // Configuring again starts the generator from the seed again.
    Impairment<Datagram> stage;
    stage.configure(settingsOf(a));
    run(stage, 777);
    stage.configure(settingsOf(a));
    std::vector<int> again;
    for (const Arrival& x : run(stage, 5000))
        again.push_back(x.index);
    QVERIFY2(again == order(a), "seed 4242 after a reconfiguration");
    QCOMPARE(stage.counts().offered, std::uint64_t(5000));
}

void TestSimImpairment::heldDatagramLeavesWhenTrafficStops()
{
    Impairment<Datagram> stage;
    stage.configure(settingsOf("reorder=1:3,seed=5"));
    stage.offer(Datagram{0, 0}, "stream", 0);
    int arrived = 0;
    const auto collect = [&](std::int64_t at) { stage.release(at, [&](const Datagram&) { ++arrived; }); };
    collect(Impairment<Datagram>::kMaxHoldNs - 1);
    QCOMPARE(arrived, 0);
    QCOMPARE(stage.nextDueNs(), Impairment<Datagram>::kMaxHoldNs);
    collect(Impairment<Datagram>::kMaxHoldNs);
    QCOMPARE(arrived, 1);
    QCOMPARE(stage.nextDueNs(), std::int64_t(-1));
}

void TestSimImpairment::silenceHitsItsProtocolOnly()
{
    Impairment<Datagram> stage;
    stage.configure(ImpairmentSettings{});
    QVERIFY(!stage.engaged(0));
    stage.silence(10 * kMs, 400, "command");
    QVERIFY(stage.engaged(10 * kMs));
    std::vector<int> got;
    const auto offer = [&](int index, const char* protocol, std::int64_t at) {
        stage.offer(Datagram{index, at}, protocol, at);
        stage.release(at, [&](const Datagram& d) { got.push_back(d.index); });
    };
    offer(1, "command", 10 * kMs);
    offer(2, "stream", 10 * kMs);
    offer(3, "command", 410 * kMs - 1);
    offer(4, "command", 410 * kMs);
    QCOMPARE(got, (std::vector<int>{2, 4}));
    QCOMPARE(stage.counts().silenced, std::uint64_t(2));
    QVERIFY(!stage.engaged(410 * kMs));

    // Without a protocol every datagram falls silent.
    stage.silence(500 * kMs, 100, {});
    offer(5, "stream", 550 * kMs);
    offer(6, "discovery", 599 * kMs);
    offer(7, "stream", 600 * kMs);
    QCOMPARE(got, (std::vector<int>{2, 4, 7}));
}

void TestSimImpairment::onlyItsProtocolCrossesTheStage()
{
    Impairment<Datagram> stage;
    stage.configure(settingsOf("delay=100,only=command"));
    QVERIFY(stage.takes("command", 0));
    QVERIFY2(!stage.takes("stream", 0), "another protocol passes untouched");
    // A silence of another protocol still reaches it while it lasts.
    stage.silence(10 * kMs, 100, "stream");
    QVERIFY(stage.takes("stream", 50 * kMs));
    QVERIFY(!stage.takes("stream", 110 * kMs));
    stage.configure(settingsOf("delay=100"));
    QVERIFY(stage.takes("stream", 0) && stage.takes("discovery", 0));
}

void TestSimImpairment::bursts()
{
    // A burst starts with one datagram in 500 and silences 20 ms: 100 datagrams at this pace.
    const ImpairmentSettings s = settingsOf("burst=0.002:20,seed=77");
    Impairment<Datagram> stage;
    stage.configure(s);
    constexpr int kCount = 200000;
    const std::vector<Arrival> got = run(stage, kCount);
    const QByteArray seed = "seed 77: " + QByteArray(stage.counts().format().c_str());
    QCOMPARE(stage.counts().lost, std::uint64_t(0));
    // Gaps in the arrivals are whole bursts: 20 ms of datagrams each, several back to back
    // where a burst started right at the end of one.
    int bursts = 0;
    std::uint64_t missingAll = std::uint64_t(got.front().index) + std::uint64_t(kCount - 1 - got.back().index);
    for (std::size_t k = 1; k < got.size(); ++k) {
        const int missing = got[k].index - got[k - 1].index - 1;
        if (missing == 0)
            continue;
        QVERIFY2(missing % 100 == 0, (seed + " gap of " + QByteArray::number(missing)).constData());
        bursts += missing / 100;
        missingAll += std::uint64_t(missing);
    }
    QCOMPARE(stage.counts().silenced, missingAll);
    // A burst starts only outside bursts: one in about 500 + 99 datagrams.
    const double expected = double(kCount) / 599.0;
    QVERIFY2(std::fabs(bursts - expected) < 6.0 * std::sqrt(expected) + 2.0,
        (seed + " bursts " + QByteArray::number(bursts)).constData());
}

void TestSimImpairment::settingsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("formatted");
    QTest::newRow("all") << "seed=9,burst=0.5:30,delay=7:2,reorder=0.25:4,dup=0.125,loss=0.5" << true
                         << "loss=0.5,dup=0.125,reorder=0.25:4,delay=7:2,burst=0.5:30,seed=9";
    QTest::newRow("delay without jitter") << "delay=3" << true
                                          << "loss=0,dup=0,reorder=0:1,delay=3:0,burst=0:1,seed=1";
    QTest::newRow("off") << "off" << true << "loss=0,dup=0,reorder=0:1,delay=0:0,burst=0:1,seed=1";
    QTest::newRow("the command link alone") << "delay=100:20,only=command" << true
                                            << "loss=0,dup=0,reorder=0:1,delay=100:20,burst=0:1,seed=1,only=command";
    QTest::newRow("no such protocol") << "only=audio" << false << "";
    QTest::newRow("large seed") << "seed=18446744073709551615" << true
                                << "loss=0,dup=0,reorder=0:1,delay=0:0,burst=0:1,seed=18446744073709551615";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("probability above 1") << "loss=1.5" << false << "";
    QTest::newRow("negative probability") << "dup=-0.1" << false << "";
    QTest::newRow("not a number") << "loss=nan" << false << "";
    QTest::newRow("reorder without depth") << "reorder=0.1" << false << "";
    QTest::newRow("reorder depth 0") << "reorder=0.1:0" << false << "";
    QTest::newRow("reorder depth 65") << "reorder=0.1:65" << false << "";
    QTest::newRow("delay too long") << "delay=10001" << false << "";
    QTest::newRow("negative jitter") << "delay=1:-1" << false << "";
    QTest::newRow("burst without length") << "burst=0.1" << false << "";
    QTest::newRow("unknown key") << "lose=0.1" << false << "";
    QTest::newRow("no value") << "loss" << false << "";
    QTest::newRow("empty item") << "loss=0.1,,dup=0.1" << false << "";
    QTest::newRow("trailing comma") << "loss=0.1," << false << "";
    QTest::newRow("seed too large") << "seed=18446744073709551616" << false << "";
    // A blank would split the control request the text travels in.
    QTest::newRow("blank before a length") << "burst=0.5: 200" << false << "";
    QTest::newRow("blank before a probability") << "loss= 0.5" << false << "";
    QTest::newRow("tab before a seed") << "seed=\t7" << false << "";
    QTest::newRow("blank before a delay") << "delay= 5:2" << false << "";
}

void TestSimImpairment::settingsText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, formatted);
    ImpairmentSettings s;
    s.loss = 0.75; // a refused text leaves the settings as they were
    std::string why;
    QCOMPARE(zvsim::parseImpairment(text.toStdString(), s, why), valid);
    if (!valid) {
        QVERIFY2(!why.empty(), "a refusal says why");
        QCOMPARE(s.loss, 0.75);
        return;
    }
    QCOMPARE(QString::fromStdString(zvsim::formatImpairment(s)), formatted);
    ImpairmentSettings again;
    QVERIFY(zvsim::parseImpairment(zvsim::formatImpairment(s), again, why));
    QCOMPARE(zvsim::formatImpairment(again), zvsim::formatImpairment(s));
}

void TestSimImpairment::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("requests");
    QTest::newRow("both directions") << QStringList{"--impair-in", "loss=0.01", "--impair-out", "dup=0.1,seed=3"}
                                     << QStringList{"impair in loss=0.01", "impair out dup=0.1,seed=3"};
    QTest::newRow("bad settings") << QStringList{"--impair-out", "loss=2"} << QStringList{};
    QTest::newRow("missing settings") << QStringList{"--impair-in"} << QStringList{};
}

void TestSimImpairment::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, requests);
    std::vector<QByteArray> text{QByteArray("zavrin2-sim")};
    for (const QString& a : arguments)
        text.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& t : text)
        argv.push_back(t.data());
    zvsim::SimOptions o;
    std::string error;
    bool help = false;
    const bool ok = zvsim::parseOptions(int(argv.size()), argv.data(), o, error, help);
    QCOMPARE(ok, !requests.isEmpty());
    if (!ok) {
        QVERIFY2(error.find("--impair") != std::string::npos, error.c_str());
        return;
    }
    QStringList got;
    for (const std::string& r : o.startRequests)
        got << QString::fromStdString(r);
    QCOMPARE(got, requests);
    // What the command line gives is what the control channel takes.
    zvsim::Simulator sim("127.0.0.1");
    zvsim::ControlServer control(sim);
    for (const std::string& r : o.startRequests)
        QCOMPARE(QString::fromStdString(control.execute(r)), QStringLiteral("ok\n"));
    QCOMPARE(sim.impairment(zvsim::Simulator::Direction::Out).duplicate, 0.1);
    QCOMPARE(sim.impairment(zvsim::Simulator::Direction::In).loss, 0.01);
}

void TestSimImpairment::simulatorImpairsBothDirections()
{
    zvsim::Simulator sim("127.0.0.1");
    const quint16 port = sim.addResponder(0, std::make_unique<zvsim::CommandResponder>(sim.device()));
    QVERIFY(port != 0);
    zvsim::ControlServer control(sim);
    QVERIFY(sim.start());
    QUdpSocket client;
    QVERIFY(client.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    // An application command; the device acknowledges it within a few milliseconds.
    QByteArray request(18, '\0');
    qToLittleEndian<quint16>(0xFF32, reinterpret_cast<uchar*>(request.data()));
    qToLittleEndian<quint16>(0x0003, reinterpret_cast<uchar*>(request.data()) + 2);
    const auto replies = [&](int count) {
        int got = 0;
        for (int i = 0; i < count; ++i)
            client.writeDatagram(request, QHostAddress(QStringLiteral("127.0.0.1")), port);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 150) {
            client.waitForReadyRead(5);
            while (client.hasPendingDatagrams()) {
                client.receiveDatagram();
                ++got;
            }
        }
        return got;
    };
    QCOMPARE(replies(1), 1);
    // The control channel runs on the simulator's loop thread; here it waits for the loop to
    // be idle between requests, which the short bursts above leave it.
    sim.stop();
    sim.wait();
    QCOMPARE(QString::fromStdString(control.execute("impair out dup=1,seed=2")), QStringLiteral("ok\n"));
    QVERIFY(sim.start());
    QCOMPARE(replies(3), 6);
    sim.stop();
    sim.wait();
    const std::string stats = control.execute("impair out stats");
    QVERIFY2(stats == "impairment offered 3 delivered 6 lost 0 silenced 0 duplicated 3 reordered 0 overflow 0 queued 0\nok\n",
        stats.c_str());
    // Each datagram is counted under the protocol of the responder that sent it.
    QCOMPARE(control.execute("impair out stats command"), stats);
    QVERIFY(control.execute("impair out stats stream").rfind("impairment offered 0 delivered 0 ", 0) == 0);
    QCOMPARE(QString::fromStdString(control.execute("impair in loss=1")), QStringLiteral("ok\n"));
    QVERIFY(sim.start());
    QCOMPARE(replies(3), 0);
    sim.stop();
    sim.wait();
    // Lost on the way in: the simulator never saw them, nor recorded them.
    QCOMPARE(sim.impairmentCounts(zvsim::Simulator::Direction::In).lost, std::uint64_t(3));
    QCOMPARE(sim.impairmentCounts(zvsim::Simulator::Direction::Out).offered, std::uint64_t(3));
    QCOMPARE(QString::fromStdString(control.execute("faults reset")), QStringLiteral("ok\n"));
    QCOMPARE(QString::fromStdString(control.execute("impair in show")),
        QStringLiteral("impair loss=0,dup=0,reorder=0:1,delay=0:0,burst=0:1,seed=1\nok\n"));
    QVERIFY(control.execute("impair sideways off").rfind("err", 0) == 0);
    QVERIFY(control.execute("impair in loss=3").rfind("err", 0) == 0);
    QVERIFY(sim.start());
    QCOMPARE(replies(2), 2);
    sim.stop();
    sim.wait();
}

QTEST_MAIN(TestSimImpairment)
#include "test_sim_impairment.moc"
