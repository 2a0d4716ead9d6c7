/*
 * Pins down the values in the header's tables and checks that tables sharing an index stay in
 * step, whether they hold numbers or text. Each slot ending in _data builds rows that Qt Test
 * feeds one by one to the slot of the same name, where QFETCH reads the columns by name. The last
 * slot compares against references handed out by another translation unit.
 */
#include <QtTest>

#include "Zavrin2Tables.h"

const std::vector<double>& sampleRatesSeenElsewhere();
const QStringList& decimationSeenElsewhere();

// A column's type must be a registered metatype, or addColumn and QFETCH would not compile for
// this vector.
Q_DECLARE_METATYPE(std::vector<quint32>)

class TestHeaderTables : public QObject
{
    Q_OBJECT
private slots:
    void everyRateTableCoversTheFourRates()
    {
        QCOMPARE(listSampleRate.size(), 4);
        QCOMPARE(listCicGain.size(), 4);
        QCOMPARE(listDecimate.size(), 4);
        // QCOMPARE wants both sides of one type, hence the cast.
        QCOMPARE(sampleRateList.size(), std::size_t(4));
        QCOMPARE(sampleRateSpList.size(), std::size_t(4));
        QCOMPARE(cicGainList.size(), std::size_t(4));
        QCOMPARE(decimateList.size(), std::size_t(4));
        QCOMPARE(listPreamp, QStringList({ "-20dB", "-10dB", "0dB", "+10dB" }));
    }

    void perRate_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("panorama");
        QTest::newRow("index 0") << 0 << 39062.5 << "39062.5" << 36000.0;
        QTest::newRow("index 1") << 1 << 78125.0 << "78125" << 72000.0;
        QTest::newRow("index 2") << 2 << 156250.0 << "156250" << 144000.0;
        QTest::newRow("index 3") << 3 << 312500.0 << "312500" << 288000.0;
    }
    void perRate()
    {
        QFETCH(int, index);
        QFETCH(double, rate);
        QFETCH(QString, text);
        QFETCH(double, panorama);
        const std::size_t i = std::size_t(index);
        QCOMPARE(sampleRateList.at(i), rate);
        QCOMPARE(listSampleRate.at(index), text);
        QCOMPARE(sampleRateSpList.at(i), panorama);

        bool ok = false;
        // toInt gives 0 for text that is no number, so index 0 would pass by accident without the
        // check of ok.
        QCOMPARE(listDecimate.at(index).toInt(&ok), index);
        QVERIFY(ok);
        QCOMPARE(decimateList.at(i), quint64(index));
        QCOMPARE(listCicGain.at(index).toInt(&ok), 0);
        QVERIFY(ok);
        QCOMPARE(cicGainList.at(i), quint64(0));
    }

    void delaysPerRate_data()
    {
        QTest::addColumn<std::vector<quint32>>("table");
        QTest::addColumn<std::vector<quint32>>("expected");
        QTest::newRow("39 kHz") << timeDelay39kHz << std::vector<quint32> { 4, 4, 4, 3, 3, 3, 3, 3 };
        QTest::newRow("78 kHz") << timeDelay78kHz << std::vector<quint32> { 4, 4, 3, 3, 3, 3, 3, 3 };
        QTest::newRow("156 kHz") << timeDelay156kHz << std::vector<quint32> { 8, 6, 6, 6, 3, 3, 3, 3 };
        // Parentheses make eight entries of 9; braces would make two entries, 8 and 9.
        QTest::newRow("312 kHz") << timeDelay312kHz << std::vector<quint32>(8, 9);
    }
    void delaysPerRate()
    {
        QFETCH(std::vector<quint32>, table);
        QFETCH(std::vector<quint32>, expected);
        QCOMPARE(table, expected);
    }

    void otherUnitsSeeTheSameValues()
    {
        QCOMPARE(sampleRatesSeenElsewhere(), sampleRateList);
        QCOMPARE(decimationSeenElsewhere(), listDecimate);
    }
};

QTEST_GUILESS_MAIN(TestHeaderTables)
#include "test_header_tables.moc"
