#pragma once
#include <QObject>

// A job of a thread pool: the pool calls process() on one of its threads.
class ThreadPoolItemAbstract : public QObject
{
    Q_OBJECT
public:
    explicit ThreadPoolItemAbstract(QObject* parent = nullptr) : QObject(parent) { }
    ~ThreadPoolItemAbstract() override = default;

    virtual void process() = 0;
};
