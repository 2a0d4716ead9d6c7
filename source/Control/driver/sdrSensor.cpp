/*
 * Scales the supply readings of each datagram and hands them on with the temperature, power and
 * SWR values, which pass unscaled. The hub set by setSensors() is required for this, while the
 * stand is optional.
 */
#include "sdrSensor.h"

#include "interfaces/SensorsAbstract.h"
#include "interfaces/StendAbstract.h"
#include "tq_assert.h"

sdrSensor::sdrSensor(QObject* parent) : QObject(parent) {}

void sdrSensor::setSensors(SensorsAbstract* p)
{
    TQ_ASSERT(p);
    m_sensors = p;
    m_sensors->setEnableSensors(true);
    m_sensors->setEnableI(true);
    m_sensors->setEnableU(true);
}

void sdrSensor::setStend(StendAbstract* stand)
{
    m_stand = stand;
}

void sdrSensor::setData(adc_data* packet)
{
    // Without a hub the packet is dropped, even when a stand is set.
    if (!packet || !m_sensors)
        return;
    // A raw 138 becomes 13.8 V.
    const float u = float(packet->voltage) / 10.0f;
    const float i = float(packet->current) / 10.0f;
    m_sensors->setU(u);
    m_sensors->setI(i);
    m_sensors->setTemperature(packet->temperature);
    m_sensors->setPowerPeak(packet->powerPeak);
    m_sensors->setPowerRms(packet->powerRms);
    m_sensors->setPowerSwr(packet->swr);
    if (m_stand) {
        m_stand->setUpit(double(u));
        m_stand->setIpit(double(i));
        m_stand->setPwr(double(packet->powerPeak));
    }
}
