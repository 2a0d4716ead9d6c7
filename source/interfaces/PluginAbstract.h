#pragma once
#include <QObject>

// Declared by the host; the device carries it without using it.
class PluginAbstract : public QObject
{
    Q_OBJECT

public:
    explicit PluginAbstract(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~PluginAbstract() override {}

    virtual void reserved0() = 0;
    virtual void reserved1() = 0;
    virtual void reserved2() = 0;
};
