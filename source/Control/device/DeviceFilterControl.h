#pragma once
#include <QObject>
#include <QVector>

class FunctionsZavrin2DX;

/// Decides when the transceiver is asked for its wide receive filter: by the user's choice
/// in manual mode; in automatic mode while the band scope runs or while two receivers listen
/// on different amateur bands, which no single band-pass filter can serve. GUI thread only.
class DeviceFilterControl : public QObject
{
    Q_OBJECT
public:
    static constexpr unsigned int kMaxReceivers = 2;

    explicit DeviceFilterControl(FunctionsZavrin2DX* functions, QObject* parent = nullptr);

    bool request() const { return lpfState; }

public slots:
    void setReceivers(unsigned int n);
    void setBandScopeEnable(bool on);
    void setLpf(bool on);
    void setAutoMode(bool on);
    void setRxFreq(unsigned int receiver, unsigned int channel, double hz);
    void setDownConverter(unsigned int receiver, unsigned int channel, double hz);
    void update(bool force);
    void update();

signals:
    void lpfEnabled(bool wide);

private:
    bool compute() const;
    int bandOf(unsigned int receiver) const;
    // Stores a per-receiver value and recomputes when it changed; other receivers and
    // channels are not ours.
    void setPerReceiver(QVector<double>& values, unsigned int receiver, unsigned int channel, double hz);

    QVector<double> rxFreq;
    QVector<double> downConverter;
    bool lpf = false;
    bool autoMode = false;
    bool bandScope = false;
    bool lpfState = false;
    unsigned int receivers = 1;
    FunctionsZavrin2DX* functions;
};
