/*
 * Keeps the encoder assignments and user-filter flags, and announces each real change by signal.
 * Each setter checks the range, drops a value that is already set, stores, then emits.
 */
#include "interfaces/DeviceManagerAbstract.h"

#include <QDebug>

DeviceManagerAbstract::DeviceManagerAbstract(QObject* parent)
    : QObject(parent)
{
}

void DeviceManagerAbstract::setEcoderSwitchRx(uint ecoder_id, uint trx)
{
    // The range test comes first because at() needs a valid index. Dropping an equal value also
    // ends the loop when a receiver of the signal sets the same value back.
    if (ecoder_id >= uint(ecoderSwitch.size()) || ecoderSwitch.at(int(ecoder_id)).receiver == trx)
        return;
    // Stored before the emit, so a directly connected slot already reads the new value.
    ecoderSwitch[int(ecoder_id)].receiver = trx;
    emit ecoderSwitchRxChanged(ecoder_id, trx);
}

void DeviceManagerAbstract::setEcoderSwitchChannel(uint ecoder_id, uint channel)
{
    if (ecoder_id >= uint(ecoderSwitch.size()) || ecoderSwitch.at(int(ecoder_id)).channel == channel)
        return;
    ecoderSwitch[int(ecoder_id)].channel = channel;
    emit ecoderSwitchChannelChanged(ecoder_id, channel);
}

// The host keeps one flag per receiver; a receiver it does not know has no user filter.
void DeviceManagerAbstract::setUserFilter(int receiver, bool state)
{
    // The sign is tested before the cast; uint(-1) would be a huge number.
    if (receiver < 0 || uint(receiver) >= kReceivers || userFilterState[receiver] == state)
        return;
    userFilterState[receiver] = state;
    emit userFilterChanged(receiver, state);
}

bool DeviceManagerAbstract::userFilter(int receiver)
{
    if (receiver < 0 || uint(receiver) >= kReceivers)
        return false;
    return userFilterState[receiver];
}

void DeviceManagerAbstract::console(QString log)
{
    qDebug().noquote() << log;
}
