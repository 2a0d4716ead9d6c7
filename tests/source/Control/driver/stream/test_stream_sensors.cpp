// Sensor datagrams into the host's sensor hub and test stand (the fake host's recording
// doubles), the stream's power and SWR signals beside them, and the fatal assertion on a
// missing sensor hub.
#include <QSignalSpy>
#include <QtTest>

#include <cstring>

#include "Control/driver/Stream/StreamZavrin2.h"
#include "Control/driver/sdrSensor.h"
#include "support/DeathTest.h"
#include "support/MessageCapture.h"
#include "StreamFixture.h"
#include "host/fake/FakeSensors.h"
#include "host/fake/FakeStend.h"

using namespace streamtest;

namespace {
// A sensor datagram with the given readings at their offsets.
_STRHDR sensorPacket(quint16 current, quint16 voltage, float temperature, float rms, float swr, float peak)
{
    // Value-initialised, so every byte outside the type and the six readings is zero.
    _STRHDR p{};
    p.type = StreamPacketType::Sensors;
    // Byte copies, because the floats start at 18, 22, 26 and 30, none a multiple of four; a float
    // pointer there would be misaligned.
    auto* b = reinterpret_cast<char*>(&p);
    std::memcpy(b + 14, &current, 2);
    std::memcpy(b + 16, &voltage, 2);
    std::memcpy(b + 18, &temperature, 4);
    std::memcpy(b + 22, &rms, 4);
    std::memcpy(b + 26, &swr, 4);
    std::memcpy(b + 30, &peak, 4);
    return p;
}

// Reduces recorded calls to their names in call order, so one comparison catches a missing, extra
// or reordered call.
QStringList names(const QVector<fakehost::Call>& calls)
{
    QStringList out;
    for (const auto& c : calls)
        out << c.name;
    return out;
}
}

class TestStreamSensors : public QObject
{
    Q_OBJECT

private slots:
    void readingsReachSensorsAndStand_data();
    void readingsReachSensorsAndStand();
    void nothingWithoutSensorsObject();
    void nullSensorsObjectIsFatal();
};

void TestStreamSensors::readingsReachSensorsAndStand_data()
{
    QTest::addColumn<bool>("withStand");
    QTest::newRow("sensors and stand") << true;
    QTest::newRow("sensors only") << false;
}

void TestStreamSensors::readingsReachSensorsAndStand()
{
    QFETCH(bool, withStand);
    DspDouble hub;
    StreamZavrin2 stream(&hub);
    fakehost::FakeSensors sensors;
    fakehost::FakeStend stand;
    stream.setSensors(&sensors);
    if (withStand)
        stream.setStend(&stand);
    // Attaching the sensors object already makes three calls on it; they are checked, then cleared
    // so that the indices below start at the datagram's first call.
    QCOMPARE(names(sensors.calls().all()), (QStringList{"setEnableSensors", "setEnableI", "setEnableU"}));
    sensors.calls().clear();

    QSignalSpy power(&stream, &StreamZavrin2::sPower);
    // Six different values, so a reading taken from the wrong offset or handed to the wrong setter
    // shows up. Current and voltage are integers in tenths: 25 arrives as 2.5 and 138 as 13.8.
    _STRHDR p = sensorPacket(25, 138, 41.5f, 7.25f, 1.5f, 12.5f);
    stream.sensorsProcess(&p);

    const auto calls = sensors.calls().all();
    // Must come before the indexed checks: a mismatch ends the function here, so calls[5] is never
    // read from a shorter list.
    QCOMPARE(names(calls),
        (QStringList{"setU", "setI", "setTemperature", "setPowerPeak", "setPowerRms", "setPowerSwr"}));
    QCOMPARE(calls[0].args[0].toFloat(), 13.8f);
    QCOMPARE(calls[1].args[0].toFloat(), 2.5f);
    QCOMPARE(calls[2].args[0].toFloat(), 41.5f);
    QCOMPARE(calls[3].args[0].toFloat(), 12.5f);
    QCOMPARE(calls[4].args[0].toFloat(), 7.25f);
    QCOMPARE(calls[5].args[0].toFloat(), 1.5f);
    if (withStand) {
        QCOMPARE(names(stand.calls().all()), (QStringList{"setUpit", "setIpit", "setPwr"}));
        // The expected value is widened from float because 13.8f as a double differs from 13.8 by
        // more than QCOMPARE tolerates; 12.5 is exact in both types and needs no cast.
        QCOMPARE(stand.Upit(), double(13.8f));
        QCOMPARE(stand.Ipit(), double(2.5f));
        QCOMPARE(stand.Pwr(), 12.5);
    } else {
        QVERIFY(stand.calls().all().isEmpty());
    }
    QCOMPARE(power.count(), 1);
    QCOMPARE(power.first().first().toDouble(), 12.5);
}

void TestStreamSensors::nothingWithoutSensorsObject()
{
    DspDouble hub;
    StreamZavrin2 stream(&hub);
    fakehost::FakeStend stand;
    stream.setStend(&stand);
    // One list filled by all three connections records the order across signals, which separate
    // spies would not show.
    QStringList order;
    connect(&stream, &StreamZavrin2::sPower, this, [&] { order << "sPower"; });
    connect(&stream, &StreamZavrin2::sRmsPower, this, [&] { order << "sRmsPower"; });
    connect(&stream, &StreamZavrin2::sSwr, this, [&] { order << "sSwr"; });
    _STRHDR p = sensorPacket(25, 138, 41.5f, 7.25f, 1.5f, 12.5f);
    stream.sensorsProcess(&p);
    // The stand is attached yet gets nothing without a sensors object, while the three signals
    // still go out.
    QVERIFY(stand.calls().all().isEmpty());
    QCOMPARE(order, (QStringList{"sPower", "sRmsPower", "sSwr"}));
}

void TestStreamSensors::nullSensorsObjectIsFatal()
{
    // The assertion ends its process, so the call runs in a child and the test reads its exit and
    // error text.
    const auto result = zvtest::runInChild([] {
        sdrSensor parser;
        parser.setSensors(nullptr);
    });
    QVERIFY(result.died);
    // Blanks are removed from both sides, so the match does not depend on how the function
    // signature is spaced.
    QVERIFY2(zvtest::withoutBlanks(result.stderrText).contains(zvtest::withoutBlanks(
                 "ASSERT: \"p\" in function void sdrSensor::setSensors(SensorsAbstract *)")),
        qPrintable(result.stderrText));
}

QTEST_MAIN(TestStreamSensors)
#include "test_stream_sensors.moc"
