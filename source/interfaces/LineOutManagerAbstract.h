#pragma once
#include <QObject>
#include <memory>

class LineOutAbstract;

// The host's line outputs; line-out i belongs to receiver i.
class LineOutManagerAbstract : public QObject
{
    Q_OBJECT

public:
    explicit LineOutManagerAbstract(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~LineOutManagerAbstract() override {}

    virtual void setCount(unsigned int count) = 0;
    virtual void reserved0() = 0;
    virtual std::shared_ptr<LineOutAbstract> lineOut(unsigned int index) = 0;
};
