// The simulated transceiver's command side, in-process on the loopback network.
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <optional>
#include <thread>

#include <pthread.h>
#include <signal.h>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/core/CommandResponder.h"
#include "sim/core/SimControl.h"
#include "sim/core/Simulator.h"
#include "support/CommandSim.h"
#include "support/TimingCheck.h"

namespace {
QByteArray header(quint16 signature, quint16 code, quint16 length = 0, quint32 argument = 0, quint32 word10 = 0,
    quint32 word14 = 0)
{
    QByteArray d(18 + length, '\0');
    uchar* p = reinterpret_cast<uchar*>(d.data());
    qToLittleEndian<quint16>(signature, p);
    qToLittleEndian<quint16>(code, p + 2);
    qToLittleEndian<quint16>(length, p + 4);
    qToLittleEndian<quint32>(argument, p + 6);
    qToLittleEndian<quint32>(word10, p + 10);
    qToLittleEndian<quint32>(word14, p + 14);
    return d;
}

template <typename T>
T le(const QByteArray& d, int at)
{
    return qFromLittleEndian<T>(reinterpret_cast<const uchar*>(d.constData()) + at);
}

struct Reply
{
    QByteArray data;
    QHostAddress from;
    quint16 port = 0;
};
}

class TestSimCommand : public QObject
{
    Q_OBJECT
    std::unique_ptr<zvsim::Simulator> m_sim;
    quint16 m_port = 0;
    std::unique_ptr<QUdpSocket> m_client;

    // Sends request and collects what comes back within listenMs, or until enough replies
    // came (enough 0: the whole time). A reply still on its way from an earlier request is
    // dropped first, so that it cannot pass for this one's.
    void exchange(const QByteArray& request, std::vector<Reply>& replies, int listenMs = 80, size_t enough = 0)
    {
        replies.clear();
        while (m_client->hasPendingDatagrams())
            m_client->receiveDatagram();
        m_client->writeDatagram(request, QHostAddress(QStringLiteral("127.0.0.1")), m_port);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < listenMs && (enough == 0 || replies.size() < enough)) {
            if (!m_client->waitForReadyRead(5))
                continue;
            while (m_client->hasPendingDatagrams()) {
                const QNetworkDatagram d = m_client->receiveDatagram();
                replies.push_back({d.data(), d.senderAddress(), quint16(d.senderPort())});
            }
        }
    }

    // The newest record of that direction.
    std::optional<zvsim::Record> last(zvsim::Record::Direction direction)
    {
        const auto records = m_sim->recorder().select([direction](const zvsim::Record& x) { return x.direction == direction; });
        if (records.empty())
            return std::nullopt;
        return records.back();
    }

    // The one reply to a request that is answered: however long a busy machine holds it, and
    // none if a second came with it.
    QByteArray one(const QByteArray& request)
    {
        std::vector<Reply> r;
        exchange(request, r, kReplyMs, 1);
        if (r.size() == 1 && m_client->waitForReadyRead(kSecondReplyMs))
            return QByteArray();
        return r.size() == 1 ? r[0].data : QByteArray();
    }
    // Whether a request is left unanswered (as long as an answer takes on a quiet machine).
    bool none(const QByteArray& request)
    {
        std::vector<Reply> r;
        exchange(request, r, kSecondReplyMs);
        return r.empty();
    }
    // Every reply to a request that is answered expected times: however long a busy machine
    // holds the first ones, and any more that come soon after them.
    void replies(const QByteArray& request, std::vector<Reply>& replies, size_t expected)
    {
        exchange(request, replies, kReplyMs, expected);
        while (m_client->waitForReadyRead(kSecondReplyMs))
            while (m_client->hasPendingDatagrams()) {
                const QNetworkDatagram d = m_client->receiveDatagram();
                replies.push_back({ d.data(), d.senderAddress(), quint16(d.senderPort()) });
            }
    }
    static constexpr int kReplyMs = 1000;
    static constexpr int kSecondReplyMs = 40;

private slots:
    void init()
    {
        m_sim = std::make_unique<zvsim::Simulator>("127.0.0.1", "127.0.0.2");
        m_port = m_sim->addResponder(0, std::make_unique<zvsim::CommandResponder>(m_sim->device()));
        QVERIFY(m_port != 0);
        QVERIFY(m_sim->start());
        m_client = std::make_unique<QUdpSocket>();
        QVERIFY(m_client->bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    }

    void cleanup()
    {
        m_client.reset();
        m_sim.reset();
    }

    void informationReply_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::newRow("72.8") << 72 << 8;
        QTest::newRow("71.8") << 71 << 8;
        QTest::newRow("73.9") << 73 << 9;
    }

    void informationReply()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        m_sim->device().setVersions(quint16(major), quint16(minor));
        const QByteArray r = one(header(0xFF32, 0x1A, 0, 0, 1));
        QCOMPARE(r.size(), 50);
        QCOMPARE(le<quint16>(r, 0), quint16(0xFF32));
        QCOMPARE(le<quint16>(r, 2), quint16(0x1A));
        QCOMPARE(le<quint32>(r, 10), 1u);
        QCOMPARE(int(le<quint16>(r, 22)), major);
        QCOMPARE(int(le<quint16>(r, 24)), minor);
        const auto id = m_sim->device().identity();
        QCOMPARE(qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(r.constData()) + 26), id.modelCode);
        QCOMPARE(le<quint32>(r, 38), id.serial);
        QCOMPARE(le<quint32>(r, 42), id.clockStatus);
        QCOMPARE(le<quint32>(r, 46), id.pcbRevision);
    }

    void applicationCommandsAreAcknowledgedAndKept()
    {
        QByteArray request = header(0xFF32, 0x0008, 8, 1, 1);
        request.replace(18, 8, QByteArray::fromHex("40420f0000000000"));
        const QByteArray r = one(request);
        QCOMPARE(r.size(), 18);
        QCOMPARE(le<quint16>(r, 2), quint16(0x0008));
        QCOMPARE(le<quint32>(r, 10), 1u);
        zvsim::Bytes payload;
        QVERIFY(m_sim->device().lastPayload(0x0008, payload));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(payload.data()), int(payload.size())), request.mid(18));
        QVERIFY2(none(request.left(17)), "a datagram shorter than the header is not answered");
    }

    void bootLoaderRoundTrip()
    {
        QVERIFY2(none(header(0xFF31, 0x0005)), "no boot loader while the firmware runs");
        QVERIFY2(none(header(0xFF00, 0x0005)), "the presence query only in the boot loader");
        QCOMPARE(le<quint32>(one(header(0xFF32, 0x1C, 0, 0, 1)), 10), 1u);
        QVERIFY(m_sim->device().mode() == zvsim::DeviceState::Mode::BootLoader);

        QVERIFY2(none(header(0xFF32, 0x1A, 0, 0, 1)), "application commands go unanswered");
        QCOMPARE(one(header(0xFF00, 0x0005)).size(), 18);
        const QByteArray rev = one(header(0xFF31, 0x0004));
        QCOMPARE(rev.size(), 20);
        QCOMPARE(le<quint32>(rev, 10), 0u);
        QCOMPARE(le<quint16>(rev, 18), m_sim->device().identity().bootRevision);
        QCOMPARE(le<quint32>(one(header(0xFF31, 0x0005)), 18), m_sim->device().identity().serial);
        QCOMPARE(le<quint32>(one(header(0xFF31, 0x0001, 0, 0, 0, 4)), 10), 0u);
        QByteArray block = header(0xFF31, 0x0002, 1024, 3 * 1024);
        QCOMPARE(one(block).size(), 18);
        QCOMPARE(m_sim->device().flashBlockCount(), size_t(1));
        QVERIFY2(none(block.left(1000)), "a block of another size is refused");
        QCOMPARE(one(header(0xFF31, 0x0006, 1024)).size(), 18);
        QVERIFY(m_sim->device().mode() == zvsim::DeviceState::Mode::Application);
    }

    void faults()
    {
        const QByteArray info = header(0xFF32, 0x1A, 0, 0, 1);
        std::vector<Reply> r;

        m_sim->faults().dropFirst(0x1A, 2);
        exchange(info, r);
        QCOMPARE(r.size(), size_t(0));
        exchange(info, r);
        QCOMPARE(r.size(), size_t(0));
        replies(info, r, 1);
        QCOMPARE(r.size(), size_t(1));

        // One value of a setting lost: the requests of its code that carry another word, and
        // those after the count, are answered.
        QByteArray mox = header(0xFF32, 0x06, 4, 0, 1);
        QByteArray back = mox;
        qToLittleEndian<quint32>(1, reinterpret_cast<uchar*>(mox.data()) + 18);
        m_sim->faults().dropWord(0x06, 0, 1);
        replies(mox, r, 1);
        QCOMPARE(r.size(), size_t(1));
        exchange(back, r);
        QCOMPARE(r.size(), size_t(0));
        replies(back, r, 1);
        QCOMPARE(r.size(), size_t(1));

        m_sim->faults().setShortReply(0x1A, 49);
        replies(info, r, 1);
        QCOMPARE(r.size(), size_t(1));
        QCOMPARE(r.at(0).data.size(), 49);
        m_sim->faults().setShortReply(0x1A, -1);

        m_sim->faults().setDoubleReply(true);
        replies(info, r, 2);
        QCOMPARE(r.size(), size_t(2));
        m_sim->faults().setDoubleReply(false);

        m_sim->faults().setReplyFromOtherPort(true);
        replies(info, r, 1);
        QCOMPARE(r.size(), size_t(1));
        QVERIFY(r[0].port != m_port);
        QCOMPARE(r[0].from, QHostAddress(QStringLiteral("127.0.0.1")));
        m_sim->faults().setReplyFromOtherPort(false);

        m_sim->faults().setReplyFromSecondAddress(true);
        replies(info, r, 1);
        QCOMPARE(r.size(), size_t(1));
        QCOMPARE(r[0].port, m_port);
        QCOMPARE(r[0].from, QHostAddress(QStringLiteral("127.0.0.2")));
        m_sim->faults().setReplyFromSecondAddress(false);

        // How long the last request's reply was held after it came in, by the simulator's own
        // clock; -1 where none came within 150 ms. Held from the request's arrival, the reply
        // leaves no sooner whatever the load; a loaded machine may hold it longer.
        const auto heldMs = [&] {
            exchange(info, r, 150);
            const auto out = last(zvsim::Record::Direction::Out);
            const auto in = last(zvsim::Record::Direction::In);
            return r.size() == 1 && out && in ? double(out->steadyNs - in->steadyNs) / 1e6 : -1.0;
        };
        m_sim->faults().setDelayMs(60);
        double held = heldMs();
        QVERIFY(r.size() <= 1);
        ZV_TIMING_VERIFY(held >= 0, "no reply within 150 ms of a 60 ms delay");
        QVERIFY2(held >= 60, qPrintable(QStringLiteral("the reply left %1 ms after the request").arg(held)));
        m_sim->faults().setDelayMs(0);

        // Only the first reply of the code is held back; the next goes at once.
        m_sim->faults().delayFirst(0x1A, 1, 60);
        held = heldMs();
        QVERIFY(r.size() <= 1);
        ZV_TIMING_VERIFY(held >= 0, "no reply within 150 ms of a 60 ms delay");
        QVERIFY2(
            held >= 60, qPrintable(QStringLiteral("the first reply left %1 ms after the request").arg(held)));
        held = heldMs();
        QVERIFY(r.size() <= 1);
        ZV_TIMING_VERIFY(held >= 0 && held < 60,
            qPrintable(QStringLiteral("the next reply left %1 ms after the request").arg(held)));
    }

    // A request is recorded when it reached the simulator's socket, however late the
    // simulator's thread reads it: here it is not running for 100 ms.
    void requestsKeepTheirArrivalTime()
    {
        m_sim->stop();
        m_sim->wait();
        const std::int64_t sentNs = zvsim::Recorder::nowNs();
        m_client->writeDatagram(header(0xFF32, 0x1A, 0, 0, 1), QHostAddress(QStringLiteral("127.0.0.1")), m_port);
        QThread::msleep(100);
        QVERIFY(m_sim->start());
        QVERIFY(m_client->waitForReadyRead(1000));
        const auto in = last(zvsim::Record::Direction::In);
        QVERIFY(in);
        const double afterMs = double(in->steadyNs - sentNs) / 1e6;
        const QString said = QStringLiteral("recorded %1 ms after it was sent").arg(afterMs);
        // The kernel's stamp, turned to the steady clock, never before the send.
        QVERIFY2(afterMs >= 0.0, qPrintable(said));
        ZV_TIMING_VERIFY(afterMs < 50.0, qPrintable(said));
    }

    void wildcardReceiverRepliesFromTheDeviceAddress()
    {
        zvsim::Simulator sim("127.0.0.1");
        const quint16 port = sim.addResponder(0, std::make_unique<zvsim::CommandResponder>(sim.device()), "0.0.0.0");
        QVERIFY(port);
        QVERIFY(sim.start());
        for (const char* to : {"127.0.0.1", "127.0.0.3"}) {
            m_client->writeDatagram(header(0xFF32, 0x1A, 0, 0, 1), QHostAddress(QString::fromLatin1(to)), port);
            QVERIFY2(m_client->waitForReadyRead(1000), to);
            const QNetworkDatagram d = m_client->receiveDatagram();
            QCOMPARE(d.data().size(), 50);
            QCOMPARE(d.senderAddress(), QHostAddress(QStringLiteral("127.0.0.1")));
            QCOMPARE(quint16(d.senderPort()), port);
        }
    }

    void recorderLogsBothDirections()
    {
        one(header(0xFF32, 0x05, 4, 0, 1));
        const auto log = m_sim->recorder().snapshot();
        QCOMPARE(log.size(), size_t(2));
        QVERIFY(log[0].direction == zvsim::Record::Direction::In);
        QVERIFY(log[1].direction == zvsim::Record::Direction::Out);
        QVERIFY(log[1].steadyNs >= log[0].steadyNs);
        QCOMPARE(log[0].peerPort, m_client->localPort());
        QCOMPARE(log[1].localPort, m_port);

        zvsim::Recorder small(10);
        for (int i = 0; i < 25; ++i) {
            zvsim::Record r;
            r.steadyNs = i;
            small.add(r);
        }
        QVERIFY(small.size() <= 10);
        QCOMPARE(small.snapshot().back().steadyNs, std::int64_t(24));
    }

    // A signal that reaches the test while it waits for an answer is no verdict on the
    // simulator: the answer that comes after it is taken.
    void controlAnswerAfterASignal()
    {
        struct sigaction quiet {};
        quiet.sa_handler = [](int) {};
        struct sigaction before {};
        QVERIFY(::sigaction(SIGUSR1, &quiet, &before) == 0);
        int fds[2];
        QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
        const pthread_t waiter = ::pthread_self();
        std::thread simulator([&] {
            char line[64];
            const bool asked = ::read(fds[1], line, sizeof line) > 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            ::pthread_kill(waiter, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
            if (asked)
                static_cast<void>(::write(fds[1], "ok\n", 3));
        });
        zvsim::SimControl control(fds[0]);
        const bool answered = control.request("ping");
        simulator.join();
        ::sigaction(SIGUSR1, &before, nullptr);
        ::close(fds[0]);
        ::close(fds[1]);
        QVERIFY2(answered, control.lastError().c_str());
    }

    // A client that reads a long answer slowly (a test on a busy machine reading the whole log)
    // holds up nothing else: the transceiver's commands are answered while the answer waits,
    // the simulator makes the answer as the client takes it, a slice ahead of it, and the
    // answer comes whole, before the next one.
    void aSlowReaderHoldsNoReply()
    {
        zvtest::CommandSim own;
        QVERIFY(own.start());
        const QByteArray info = header(0xFF32, 0x1A, 0, 0, 1);
        const QHostAddress local(QStringLiteral("127.0.0.1"));
        // Some hundreds of kilobytes of log, more than the control socket holds.
        constexpr int kRequests = 3000;
        for (int i = 0; i < kRequests; ++i) {
            m_client->writeDatagram(info, local, own.port);
            if (i % 50 == 49)
                QVERIFY(QTest::qWaitFor([&] { return own.sim.recorder().size() >= std::size_t(2 * (i + 1)); }, 5000));
        }
        while (m_client->waitForReadyRead(20))
            while (m_client->hasPendingDatagrams())
                m_client->receiveDatagram();
        const int fd = own.controlFd();
        QCOMPARE(::write(fd, "log\nping\n", 9), ssize_t(9));
        // Not read: the socket holds a slice or two (it tells of no room once a quarter of its
        // send buffer is taken), and the simulator has the rest still to make.
        QTest::qWait(100);
        int queued = 0;
        QVERIFY(::ioctl(fd, FIONREAD, &queued) == 0);
        QVERIFY2(queued > 0 && std::size_t(queued) <= 2 * zvsim::Simulator::kAnswerSliceBytes + 4096,
            qPrintable(QString::number(queued)));
        m_client->writeDatagram(info, local, own.port);
        QVERIFY2(m_client->waitForReadyRead(1000), "no reply while the answer waited for its reader");
        QCOMPARE(m_client->receiveDatagram().data().size(), 50);

        std::string answer;
        char buffer[65536];
        while (answer.size() < 6 || answer.compare(answer.size() - 6, 6, "ok\nok\n") != 0) {
            pollfd p { fd, POLLIN, 0 };
            QVERIFY2(::poll(&p, 1, 5000) == 1, "the answer stopped");
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            QVERIFY(n > 0);
            answer.append(buffer, std::size_t(n));
        }
        QVERIFY2(answer.size() > 4 * std::size_t(queued), qPrintable(QString::number(answer.size())));
        // Every record once, then the log's end, then the ping's answer.
        const auto lines = QByteArray::fromStdString(answer).split('\n');
        QCOMPARE(lines.size(), 2 * kRequests + 3);
        QCOMPARE(lines[lines.size() - 3], QByteArray("ok"));
        QVERIFY(own.control->request("ping"));
    }

    void controlChannel()
    {
        // A simulator of its own: the control channel is set before it starts.
        zvtest::CommandSim own;
        QVERIFY(own.start());
        zvsim::Simulator& sim = own.sim;
        const quint16 port = own.port;
        zvsim::SimControl& control = *own.control;
        QVERIFY(control.request("ping"));
        QVERIFY(!control.request("no such request"));
        QVERIFY(QString::fromStdString(control.lastError()).startsWith("err"));
        QVERIFY(control.dropFirst(0x1A, 1));
        QVERIFY(control.setVersions(71, 8));
        QVERIFY(control.setBootMode(true));
        QVERIFY(control.bootMode());
        QVERIFY(control.setBootMode(false));

        m_client->writeDatagram(header(0xFF32, 0x1A, 0, 0, 1), QHostAddress(QStringLiteral("127.0.0.1")), port);
        m_client->writeDatagram(header(0xFF32, 0x1A, 0, 0, 1), QHostAddress(QStringLiteral("127.0.0.1")), port);
        QTRY_COMPARE_WITH_TIMEOUT(control.records().size(), size_t(3), 2000);
        const auto log = control.records();
        QVERIFY(zvsim::isRequest(log[0], 0xFF32, 0x1A));
        QVERIFY(zvsim::isRequest(log[1], 0xFF32, 0x1A));
        QVERIFY(zvsim::isReply(log[2], 0x1A));
        // A reply's line carries when its send returned too, and requests have none.
        QVERIFY2(log[2].sentNs >= log[2].steadyNs, qPrintable(QString::number(log[2].sentNs)));
        QCOMPARE(log[0].sentNs, std::int64_t(0));
        QCOMPARE(log[2].bytes.size(), size_t(50));
        QCOMPARE(zvsim::getLe16(log[2].bytes, 22), std::uint16_t(71));
        QCOMPARE(log[0].peerPort, m_client->localPort());
        QVERIFY(control.clearLog());
        QCOMPARE(control.records().size(), size_t(0));

        // The last payload of a code, as it came: whatever length the header announces, the
        // bytes after it.
        zvsim::Bytes payload{0xAA};
        QVERIFY2(!control.lastPayload(0x0007, payload), "nothing came yet");
        QVERIFY(QString::fromStdString(control.lastError()).startsWith("err"));
        QVERIFY(payload.empty());
        QVERIFY2(!control.request("payload any"), "one code at a time");
        const auto send = [&](const QByteArray& datagram) {
            const std::size_t before = control.records().size();
            m_client->writeDatagram(datagram, QHostAddress(QStringLiteral("127.0.0.1")), port);
            return QTest::qWaitFor([&] { return control.records().size() == before + 2; }, 2000);
        };
        QByteArray state = header(0xFF32, 0x0007, 26, 0, 1);
        for (int i = 0; i < 26; ++i)
            state[18 + i] = char(0x40 + i);
        QVERIFY(send(state));
        QVERIFY(control.lastPayload(0x0007, payload));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(payload.data()), int(payload.size())), state.mid(18));
        QVERIFY(send(header(0xFF32, 0x0007, 26, 0, 1).left(18 + 24)));
        QVERIFY(control.lastPayload(0x0007, payload));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(payload.data()), int(payload.size())), QByteArray(24, '\0'));
        QVERIFY(send(header(0xFF32, 0x0007, 0, 0, 1)));
        QVERIFY2(control.lastPayload(0x0007, payload), "an empty payload is a payload");
        QVERIFY(payload.empty());
        QVERIFY2(!control.lastPayload(0x0008, payload), "other codes keep their own");
        // Per argument too: receiver 1's frequency stays when receiver 0's comes after it.
        QByteArray receiver1 = header(0xFF32, 0x0008, 8, 1, 1);
        receiver1[18] = char(0x11);
        QByteArray receiver0 = header(0xFF32, 0x0008, 8, 0, 1);
        receiver0[18] = char(0x22);
        QVERIFY(send(receiver1));
        QVERIFY(send(receiver0));
        QVERIFY(control.lastPayload(0x0008, 1, payload));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(payload.data()), int(payload.size())), receiver1.mid(18));
        QVERIFY(control.lastPayload(0x0008, 0, payload));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(payload.data()), int(payload.size())), receiver0.mid(18));
        QVERIFY(control.lastPayload(0x0008, payload));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(payload.data()), int(payload.size())), receiver0.mid(18));
        QVERIFY2(!control.lastPayload(0x0008, 2, payload), "no receiver 2 was tuned");
        QVERIFY(QString::fromStdString(control.lastError()).startsWith("err no payload"));
        QVERIFY2(!control.request("payload 8 x"), "an argument is a number");

        // The far end closing stops the simulator.
        own.closeControl();
        QTRY_VERIFY_WITH_TIMEOUT(!sim.isRunning(), 2000);
    }
};

QTEST_GUILESS_MAIN(TestSimCommand)
#include "test_sim_command.moc"
