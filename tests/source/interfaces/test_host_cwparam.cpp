#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <chrono>
#include <cstring>
#include <future>
#include <new>

#include "interfaces/CwParam.h"

namespace {
// Relays a record across threads, as the host's manager and the device's controls do.
class CwCarrier : public QObject
{
    Q_OBJECT
signals:
    void sent(SDR::CwParam);
};

QByteArray bytesOf(const SDR::CwParam& p)
{
    return QByteArray(reinterpret_cast<const char*>(&p), int(sizeof p));
}
} // namespace

class TestHostCwParam : public QObject
{
    Q_OBJECT

private slots:
    void defaultsSitAtTheirBytes()
    {
        SDR::CwParam p;
        std::memset(static_cast<void*>(&p), 0xAB, sizeof p);
        new (&p) SDR::CwParam();
        const QByteArray raw = bytesOf(p);
        QCOMPARE(raw.size(), 28);
        const quint16 words[11] = {30, 30, 100, 0, 10, 700, 100, 300, 100, 300, 7};
        for (int i = 0; i < 11; ++i) {
            quint16 w;
            std::memcpy(&w, raw.constData() + 2 * i, 2);
            QVERIFY2(w == words[i], qPrintable(QStringLiteral("word at byte %1 is %2").arg(2 * i).arg(w)));
        }
        const quint8 flags[5] = {0, 0, 1, 0, 0};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(quint8(raw.at(22 + i)), flags[i]);
        QCOMPARE(p.pitch, quint16(700));
    }

    void equalityIgnoresOnlyTheEnableFlag_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<bool>("equal");
        for (int b = 0; b < 27; ++b)
            QTest::addRow("byte %d", b) << b << (b == 22);
    }
    void equalityIgnoresOnlyTheEnableFlag()
    {
        QFETCH(int, byte);
        QFETCH(bool, equal);
        const SDR::CwParam a;
        SDR::CwParam b;
        // bool fields must stay 0 or 1; every other byte just changes value.
        unsigned char* raw = reinterpret_cast<unsigned char*>(&b);
        raw[byte] = (byte == 22 || byte == 23) ? static_cast<unsigned char>(raw[byte] ^ 1) : static_cast<unsigned char>(raw[byte] + 1);
        QCOMPARE(a == b, equal);
        QCOMPARE(a != b, !equal);
    }

    void breakInDifferenceIsUnequal()
    {
        SDR::CwParam a, b;
        b.breakIn = true;
        QVERIFY(!(a == b));
        b = a;
        b.enable = true;
        QVERIFY(a == b);
    }

    void registeredUnderItsQualifiedName()
    {
        const int id = SDR::registerCwParamMetaType();
        QCOMPARE(QMetaType::type("SDR::CwParam"), id);
        QCOMPARE(QByteArray(QMetaType::typeName(id)), QByteArray("SDR::CwParam"));
        QCOMPARE(SDR::registerCwParamMetaType(), id);

        // A queued connection copies the whole record to the other thread. The signal is
        // queued before that thread starts, so that the start orders the event Qt makes
        // for it (ThreadSanitizer cannot see the ordering Qt's event queue gives).
        CwCarrier carrier;
        QThread worker;
        QObject receiver;
        receiver.moveToThread(&worker);
        SDR::CwParam got;
        std::promise<void> arrived;
        QObject::connect(&carrier, &CwCarrier::sent, &receiver, [&](SDR::CwParam p) {
            got = p;
            arrived.set_value();
        }, Qt::QueuedConnection);
        SDR::CwParam sent;
        sent.pitch = 555;
        sent.breakIn = true;
        sent.flag3 = 9;
        emit carrier.sent(sent);
        worker.start();
        QVERIFY(arrived.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready);
        worker.quit();
        QVERIFY(worker.wait(5000));
        QCOMPARE(bytesOf(got).left(27), bytesOf(sent).left(27));
    }
};

QTEST_MAIN(TestHostCwParam)
#include "test_host_cwparam.moc"
