/*
 * Gives backends a parentless QObject base and a waitForReadyRead that returns true without
 * checking for data.
 */
#include "serialport/SerialPortAbstract.h"

SerialPortAbstract::SerialPortAbstract()
    : QObject(nullptr)
{
}

SerialPortAbstract::~SerialPortAbstract() = default;

bool SerialPortAbstract::waitForReadyRead(int msecs)
{
    Q_UNUSED(msecs);
    return true;
}
