#pragma once
#include <QThread>

// Declared by the host; the device carries it without using it.
class LineoutServerAbstract : public QThread
{
    Q_OBJECT

public:
    explicit LineoutServerAbstract(QObject* parent = nullptr)
        : QThread(parent)
    {
    }
    ~LineoutServerAbstract() override {}

    virtual void reserved0() = 0;
};
