#pragma once
#include <QObject>

// Declared by the host; the device carries it without using it.
class TrafficExchangeAbstract : public QObject
{
    Q_OBJECT

public:
    explicit TrafficExchangeAbstract(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~TrafficExchangeAbstract() override {}

    virtual void reserved0() = 0;
    virtual void reserved1() = 0;
};
