#pragma once
#include <QObject>

#include <array>

class FunctionsZavrin2DX;

// The PA status code in bits 24..31 of the device status word. Only its order matters to
// transmit permission: 0 and 1 allow transmitting, every code from PaStatusFirstTrip up is a
// protection trip. Codes arrive as 0..255.
enum PaStatus : qint32 { PaStatusFirstTrip = 2 };

// Whether each transceiver may transmit, by the band plan, the general-coverage switch and
// the PA status, and the one place where its transmit and tune-carrier frequencies are worked
// out. GUI thread only.
class TrxEnableControl : public QObject
{
    Q_OBJECT
public:
    static constexpr unsigned kTransceivers = 2;
    static constexpr unsigned kChannels = 2;

    explicit TrxEnableControl(FunctionsZavrin2DX* functions, QObject* parent = nullptr);

    void setDdsFreq(uint trx, uint channel, double hz);
    void setIfFreq(uint trx, uint channel, double hz);
    // XIT acts on the main channel only.
    void setXit(uint trx, double hz);
    void setTxSplit(uint trx, bool split);
    void setGenTX(bool on);
    void setPaStatus(PaStatus code);
    // Announces the permission of both transceivers again.
    void emitStates();
    void update(uint trx);

    // The question the PTT paths ask: the band test or general coverage, PA status left out.
    bool isTxEnabled(uint trx) const;
    // false while the PA status word reports a protection trip.
    bool paAllowsTransmit() const { return paOk; }
    double getTxFreq(uint trx) const;
    double getToneFreq(uint trx) const;

signals:
    void trxEnable(uint trx, bool allowed);
    void changedTxFreq();

private:
    using Table = std::array<std::array<double, kChannels>, kTransceivers>;

    void init();
    unsigned txChannelOf(uint trx) const { return txChannel[trx] != 0 ? 1u : 0u; }
    double bandTestFreq(uint trx) const;
    void frequencyChanged(uint trx);

    FunctionsZavrin2DX* functions;
    Table ddsFreq {};
    Table ifFreq {};
    Table xit {};
    std::array<quint32, kTransceivers> txChannel {};
    std::array<bool, kTransceivers> inBand {};
    bool genTx = false;
    bool paOk = true;
};
