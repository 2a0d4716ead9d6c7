#pragma once
#include <QObject>

#include "adc_data.h"

class SensorsAbstract;
class StendAbstract;

// Copies the transceiver's sensor datagrams into the host's sensor hub and, when there is
// one, its factory test stand. Called on the stream's side-channel worker.
class sdrSensor : public QObject
{
    Q_OBJECT
public:
    explicit sdrSensor(QObject* parent = nullptr);

    void setSensors(SensorsAbstract* p);
    void setStend(StendAbstract* stand);
    void setData(adc_data* packet);

signals:
    void sRmsPower(double);
    void sPower(double);
    void sSwr(double);
    void sTemperature(double);
    void sUpit(double);
    void sIpit(double);

private:
    SensorsAbstract* m_sensors = nullptr;
    StendAbstract* m_stand = nullptr;
};
