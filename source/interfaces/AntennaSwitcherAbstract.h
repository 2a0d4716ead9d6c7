#pragma once
#include <QObject>

// The host's external antenna switcher, held by the manager.
class AntennaSwitcherAbstract : public QObject
{
    Q_OBJECT

public:
    explicit AntennaSwitcherAbstract(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~AntennaSwitcherAbstract() override {}

    virtual void reserved0() = 0;
    // The host's antenna choice; the device only asks whether it is positive.
    virtual int switchState(unsigned int antenna) = 0;
    virtual void reserved1() = 0;
    virtual void reserved2() = 0;

signals:
    void rxHfChanged(int);
    void rxVhfChanged(int);
    void txVhfChanged(int);
};
