#pragma once
#include <QObject>
#include <cstddef>

// The user's fixed notch filters, one set per band of the capability description's amateur list.
class RadioNotchFilterControlAbstract : public QObject
{
    Q_OBJECT

public:
    struct Filter
    {
        bool enable = false;
        double freq = 0.0;  // absolute RF frequency, Hz
        double width = 0.0; // Hz
    };

    explicit RadioNotchFilterControlAbstract(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~RadioNotchFilterControlAbstract() override {}

    virtual void reserved0() = 0;
    virtual std::size_t bandCount() = 0;
    virtual std::size_t filterCount() = 0;
    virtual void reserved1() = 0;
    virtual bool isEnabled(std::size_t band) = 0;
    virtual void reserved2() = 0;
    virtual Filter filter(std::size_t band, std::size_t id) = 0;

signals:
    void paramChanged(size_t band, size_t id, bool enable, double freq, double width);
    void enableFiltersChanged(size_t band, bool state);
};
