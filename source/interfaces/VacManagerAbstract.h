#pragma once
#include <QObject>
#include <memory>

class VacAbstract;

// The host's virtual audio cables; cable i belongs to receiver i.
class VacManagerAbstract : public QObject
{
    Q_OBJECT

public:
    explicit VacManagerAbstract(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~VacManagerAbstract() override {}

    virtual void setCount(unsigned int count) = 0;
    virtual void reserved0() = 0;
    virtual std::shared_ptr<VacAbstract> vac(unsigned int index) = 0;
};
