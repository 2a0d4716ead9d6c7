#pragma once
#include <QObject>

// Declared by the host; the device carries it without using it.
class CwCoreManagerAbstract : public QObject
{
    Q_OBJECT

public:
    explicit CwCoreManagerAbstract(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~CwCoreManagerAbstract() override {}

    virtual void reserved0() = 0;
};
