#pragma once
#include <QObject>
#include <cstdint>

#include "buffers/QRingOps.h"
#include "buffers/TamrelComplex.h"

// The rest of the QObject ring family, one class per element type, with the operations
// of QRingBuffer64fc. The plug-in itself constructs none of them. (moc sees no Q_OBJECT
// inside a macro, hence the spelled-out classes.)
namespace Tamrel {

class QRingBuffer32f : public QObject, public QRingOps<float, QRingBuffer32f>
{
    Q_OBJECT
public:
    explicit QRingBuffer32f(QObject* parent = nullptr) : QObject(parent) {}
    ~QRingBuffer32f() override;
signals:
    void readyRead();

private:
    friend class QRingOps<float, QRingBuffer32f>;
    void announce() { emit readyRead(); }
};

class QRingBuffer64f : public QObject, public QRingOps<double, QRingBuffer64f>
{
    Q_OBJECT
public:
    explicit QRingBuffer64f(QObject* parent = nullptr) : QObject(parent) {}
    ~QRingBuffer64f() override;
signals:
    void readyRead();

private:
    friend class QRingOps<double, QRingBuffer64f>;
    void announce() { emit readyRead(); }
};

class QRingBuffer32fc : public QObject, public QRingOps<complex<float>, QRingBuffer32fc>
{
    Q_OBJECT
public:
    explicit QRingBuffer32fc(QObject* parent = nullptr) : QObject(parent) {}
    ~QRingBuffer32fc() override;
signals:
    void readyRead();

private:
    friend class QRingOps<complex<float>, QRingBuffer32fc>;
    void announce() { emit readyRead(); }
};

class QRingBuffer8i : public QObject, public QRingOps<std::int8_t, QRingBuffer8i>
{
    Q_OBJECT
public:
    explicit QRingBuffer8i(QObject* parent = nullptr) : QObject(parent) {}
    ~QRingBuffer8i() override;
signals:
    void readyRead();

private:
    friend class QRingOps<std::int8_t, QRingBuffer8i>;
    void announce() { emit readyRead(); }
};

} // namespace Tamrel
