// The soak's books: counts that hold say nothing, and each way a packet or a reply can go
// missing without the link having lost it is named, so a soak that loses a packet in the
// plug-in or the simulator fails even when everything else adds up.
#include <QtTest>

#include "host/testhost/Soak.h"

namespace
{
// A run that reconciles: 1000 receive packets and 40 transmit requests sent, the first 100
// before the link was impaired, 10 lost and 12 doubled on the way out; every one received
// answered; the first 90 replies untouched, then 9 lost and 8 doubled on the way back, the
// simulator hearing the rest.
zvroad::SoakBooks balanced()
{
    zvroad::SoakBooks b;
    b.sim.rxSent = 1000;
    b.sim.txSent = 40;
    b.out.offered = 1040 - 100;
    b.out.lost = 10;
    b.out.duplicated = 12;
    b.out.delivered = b.out.offered - 10 + 12;
    const quint64 received = 100 + b.out.delivered;
    b.plugin = { { QStringLiteral("received"), received }, { QStringLiteral("answered"), received },
        { QStringLiteral("rejected"), 0 }, { QStringLiteral("queueDrops"), 2 } };
    b.in.offered = received - 90;
    b.in.lost = 9;
    b.in.duplicated = 8;
    b.in.delivered = b.in.offered - 9 + 8;
    b.sim.txReplies = 41;
    b.sim.rxReplies = 90 + b.in.delivered - b.sim.txReplies;
    return b;
}

void bump(QVariantMap& m, const char* key, qint64 by)
{
    m[QLatin1String(key)] = qint64(m.value(QLatin1String(key)).toULongLong()) + by;
}

// Where a receive packet goes, in order: out of the link, into the plug-in, answered, into the
// link back, heard by the simulator.
enum Stage { LinkOut, Plugin, Answer, LinkIn, Simulator };

// One packet vanishes at that stage: it and everything after it count one fewer.
void vanishFrom(zvroad::SoakBooks& b, Stage stage)
{
    if (stage <= LinkOut)
        --b.out.delivered;
    if (stage <= Plugin)
        bump(b.plugin, "received", -1);
    if (stage <= Answer)
        bump(b.plugin, "answered", -1);
    if (stage <= LinkIn) {
        --b.in.offered;
        --b.in.delivered;
    }
    --b.sim.rxReplies;
}
} // namespace

class TestSoakBooks : public QObject
{
    Q_OBJECT

private slots:
    void balancedBooksHold()
    {
        const zvroad::SoakBooks b = balanced();
        QVERIFY2(b.discrepancies().isEmpty(), qPrintable(b.discrepancies().join('\n')));
        // Drops in the plug-in's queues are reported, not a break of the books: the packet
        // was received and answered.
        QCOMPARE(b.pluginCount("queueDrops"), quint64(2));
    }

    void everyGapIsNamed_data()
    {
        QTest::addColumn<int>("gap");
        QTest::addColumn<QString>("named");
        QTest::newRow("a packet lost outside the link")
            << 0 << "sent 1041 packets, the plug-in received 1042";
        QTest::newRow("a packet the plug-in never counted") << 1 << "the plug-in received 1041";
        QTest::newRow("a packet received but not answered") << 2 << "answered 1041 of 1042";
        QTest::newRow("a reply that never reached the link") << 3 << "the simulator heard 1040 replies";
        QTest::newRow("a reply the simulator never heard") << 4 << "the simulator heard 1040 replies";
        QTest::newRow("more packets on the link than sent") << 9 << "the link carried 1041 packets of 1040";
        QTest::newRow("a packet still on the way") << 5 << "still on the way";
        QTest::newRow("a packet the plug-in rejected") << 6 << "rejected 1";
        QTest::newRow("a malformed reply") << 7 << "malformed";
        QTest::newRow("link counts that do not add up") << 8 << "do not add up";
    }

    void everyGapIsNamed()
    {
        QFETCH(int, gap);
        QFETCH(QString, named);
        zvroad::SoakBooks b = balanced();
        switch (gap) {
        case 0:
            ++b.sim.rxSent;
            break;
        case 1:
            vanishFrom(b, Plugin);
            break;
        case 2:
            vanishFrom(b, Answer);
            break;
        case 3:
            vanishFrom(b, LinkIn);
            break;
        case 4:
            vanishFrom(b, Simulator);
            break;
        case 5:
            ++b.out.queued;
            vanishFrom(b, LinkOut);
            break;
        case 6:
            bump(b.plugin, "rejected", 1);
            break;
        case 7:
            --b.sim.rxReplies;
            ++b.sim.malformed;
            break;
        case 8:
            ++b.out.lost;
            break;
        case 9:
            // Every packet the link saw and one more: the untouched part would be negative.
            b.out.offered += 101;
            b.out.delivered += 101;
            break;
        }
        const QStringList why = b.discrepancies();
        QVERIFY2(!why.isEmpty(), "the books hold although they should not");
        QVERIFY2(why.join('\n').contains(named), qPrintable(why.join('\n')));
    }
};

QTEST_MAIN(TestSoakBooks)
#include "test_soak_books.moc"
