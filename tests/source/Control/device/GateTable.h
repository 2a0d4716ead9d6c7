#pragma once
// The firmware-version gate as the transceiver's documentation gives it: first and second
// version word and the gate's answer.
#include <QtTest>

namespace controltest
{
inline void addGateRows()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("result");
    QTest::newRow("72.8") << 72 << 8 << 0;
    QTest::newRow("72.9") << 72 << 9 << 3;
    QTest::newRow("72.7") << 72 << 7 << 2;
    QTest::newRow("73.7") << 73 << 7 << 2;
    QTest::newRow("73.8") << 73 << 8 << 3;
    QTest::newRow("73.9") << 73 << 9 << -1;
    QTest::newRow("71.7") << 71 << 7 << 3;
    QTest::newRow("71.8") << 71 << 8 << 1;
    QTest::newRow("71.9") << 71 << 9 << 1;
}
} // namespace controltest
