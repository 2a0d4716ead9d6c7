#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <array>
#include <atomic>

#include "interfaces/CwParam.h"
#include "interfaces/DeviceFunctionsAbstract.h"

class CwControlAbstract;
class MonControl;
class TrxDspAbstract;
class TrxEnableControl;

// Hands the transmit frequency to device control: at once, or, while the transceiver may break
// in, 40 ms after the last change, so that a tuning knob does not flood the command channel.
class FreqTimeout : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCoalesceMs = 40;

    explicit FreqTimeout(QObject* parent = nullptr);

    void setImmediate(bool on);
    // An unchanged frequency (equal within 1e-12 of its size) is not sent again.
    void publish(double hz);
    // publish, then send the held frequency once more in every case.
    void publishForced(double hz);
    double currentFrequency() const { return frequency; }
    bool isPending() const { return pending; }

signals:
    void frequencyChanged(double hz);

public slots:
    // Sends a frequency that has not gone out yet.
    void update();

private:
    QTimer timer;
    double frequency = 0.0;
    bool immediate = true;
    bool pending = false;
};

// Decides when each of the two transceivers ("channels") transmits: one request flag per PTT
// source, exactly one source takes a channel into transmit (MOX) or tune carrier (TUNE), others
// may join, and the channel returns to receive, after the transmit-to-receive delay, only when
// no source holds it any more. It also works out the CW state and the transmit frequency that
// the transceiver is sent, the VAC rule and the keyer path.
//
// Everything runs on the GUI thread except the serial keyer's key slots (setKeyer_SecondaryKey,
// setKeyer_SecondaryKey2), which run on the host's timer thread: the flags they read and write
// are atomic.
class TrxControl : public QObject
{
    Q_OBJECT
public:
    static constexpr unsigned kChannels = 2;
    static constexpr unsigned kMaxTxToRxDelayMs = 1000;
    static constexpr int kInitialVoxHangMs = 500;
    static constexpr qint64 kRxFromCwWindowMs = 50;

    struct PttChannel {
        DeviceFunctionsAbstract::Mode modulation = DeviceFunctionsAbstract::AM;
        bool toneGUI = false;
        bool pttGUI = false;
        bool pttCOM = false;
        bool pttCOM2 = false;
        bool pttECoder = false;
        bool pttFootSw = false;
        // Blocks the channel, never keys it.
        bool pttANY = false;
        // LSB, USB or CW.
        bool cwMode = false;
        bool breakIn = false;
        // A straight key or the second serial port's PTT holds the channel; written on the
        // keyer thread.
        std::atomic<bool> keyDown { false };
        bool voxAvalible = false;
        // Read on the keyer thread.
        std::atomic<bool> mox { false };
        std::atomic<bool> tone { false };
    };

    TrxControl(TrxEnableControl* trxEnable, TrxDspAbstract* dsp, MonControl* monControl,
        QObject* parent = nullptr);
    ~TrxControl() override;

    // Device control registers its key input here once, before the serial keyer runs.
    void setCwControl(CwControlAbstract* control);
    CwControlAbstract* currentCwControl() const { return cwControl.load(); }
    // Transmit permission, which device control tells the PA status it decodes.
    TrxEnableControl* trxEnableControl() const { return trxEnable; }

    bool isMox() const { return moxChannel() >= 0; }
    int txTranceiver() const { return moxChannel(); }
    bool isTone() const { return toneChannel() >= 0; }
    int txToneTranceiver() const { return toneChannel(); }
    int currentTranceiver() const;
    bool isTX(unsigned int ch) const;
    bool isTone(unsigned int ch) const;
    bool txAvalible(unsigned int ch) const;
    // The channel VOX keys, -1 when none may.
    int voxTranceiver() const;
    bool voxAvalible() const;
    bool voxAvalible(unsigned int ch) const;
    float drive(unsigned int ch) const;
    float tuneDrive(unsigned int ch) const;

public slots:
    // Host sources, by channel.
    void setPtt_GUI(unsigned int ch, bool on);
    void setPtt_ECoder(unsigned int ch, bool on);
    void setPtt_COM(unsigned int ch, bool on);
    void setPtt_COM2(unsigned int ch, bool on);
    void setPtt_FootSw(unsigned int ch, bool on);
    void setPtt_ANY(unsigned int ch, bool on);
    // The device status word's inputs, on channel current.
    void setPtt_PB(bool on);
    void setPtt_MH31(bool on);
    void setPtt_CW(bool on);
    void setPtt_VOX(bool on);
    // The serial keyer ports' PTT lines.
    void setPtt_SecondaryKey(unsigned int trx, bool on);
    void setPtt_SecondaryKey2(unsigned int trx, bool on);
    void setTone_GUI(unsigned int ch, bool on);

    void setRx(bool on = false);
    void timeoutTxToRx();
    void onStopTimeout();
    void setTimeoutTxToRx(int ms);
    void setReceivers(unsigned int n);
    void setModulation(unsigned int ch, DeviceFunctionsAbstract::Mode mode);
    void setVoxAvalible(bool on);
    void setVoxAvalible(unsigned int ch, bool on);
    void setVoxTimeout(int ms);
    void setStart(bool on);
    void forceToRx();

    void setCw(const SDR::CwParam& param);
    void setDigLOffset(int hz);
    void setDigUOffset(int hz);
    void setDrive(unsigned int ch, float value);
    void setTuneDrive(unsigned int ch, float value);
    // The device's own paddle, reported only.
    void setDash(bool on);
    void setDot(bool on);
    void setKeyer_SecondaryKey(unsigned int trx, bool key);
    void setKeyer_SecondaryKey(unsigned int trx, bool dash, bool dot);
    void setKeyer_SecondaryKey2(unsigned int trx, bool key);
    void setKeyer_SecondaryKey2(unsigned int trx, bool dash, bool dot);
    void setKeyer_CAT(unsigned int trx, bool key);
    void setKeyer_CAT(unsigned int trx, bool dash, bool dot);
    void setKeyer_ECoder(unsigned int trx, bool key);
    void setKeyer_ECoder(unsigned int trx, bool dash, bool dot);

    void updateCwState();
    void updateVacState();
    void updateTxFreqState();
    void updateToneFreqState();
    void setTxFrequency(double hz);
    void setTxFrequency2(double hz);

    bool txFromCW() const { return fromCW; }
    bool rxFromCW() const;
    double currentTxFreq() const { return freqTimeout.currentFrequency(); }

signals:
    void mox(bool on);
    void tone(bool on);
    void moxChacked(uint ch, bool on);
    void moxEnable(uint ch, bool on);
    void trxLock(uint ch, bool on);
    void toneChacked(uint ch, bool on);
    void voxEnabled(uint ch, bool on);
    void startTimeout();
    void cwState(SDR::CwParam param);
    void txFreq(double hz);
    void keyerProg(uint trx, bool key);
    void keyerProg(uint trx, bool dash, bool dot);
    void keyer(bool key);
    void keyer(bool dash, bool dot);

private slots:
    void voxTimeout();

private:
    // Every flag that can hold a channel; the first six are per channel, the rest belong to
    // the object and hold whichever channel transmits.
    enum Holder : unsigned { GUI, ECoder, COM, COM2, FootSw, ANY, PB, MH31, CW, VOX, SecondaryKey };
    using HolderSet = unsigned;
    static constexpr HolderSet bit(Holder h) { return 1u << h; }
    enum class KeyRoute { Drop, Nothing, Report, KeyAndReport };
    // Who asks to key: a user's fresh press through the host (its PTT sources and TUNE), or
    // an input that is held or keys by itself (the transceiver's PTT, hand microphone and key,
    // VOX, the serial ports), which would key again at once after a PA trip ended it.
    enum class Asker { User, Unattended };

    void createObject();
    // The lowest channel in use with the state set, -1 when none.
    int firstChannelWith(std::atomic<bool> PttChannel::*state) const;
    int moxChannel() const;
    int toneChannel() const;
    unsigned activeChannels() const;
    bool& hostFlag(Holder h, unsigned ch);
    bool& objectFlag(Holder h);
    HolderSet hostHolders(unsigned ch) const;
    HolderSet objectHolders() const;
    HolderSet holders(unsigned ch) const { return hostHolders(ch) | objectHolders(); }
    bool onlyKey(unsigned ch) const { return holders(ch) == bit(CW); }
    bool pressBlocked(unsigned ch, Asker who) const;
    bool mayKey(unsigned ch, Asker who) const;
    // A permission the transmitting channel loses, or a PA trip that begins, ends its
    // transmission whoever holds it.
    void onPermission(unsigned trx);

    void hostPtt(Holder source, unsigned ch, bool on);
    void objectPtt(Holder source, bool on);
    void release(bool& flag);
    void setTxFrom(Holder source, unsigned ch);
    void setTxFromGUI(quint32 ch);
    void setTxFromCW();
    void setTxFromVOX();
    void setToneFromGUI(quint32 ch);
    void take(Holder source, unsigned ch);
    void cwJoin(Holder source, unsigned ch, bool vac);
    void guiJoin(Holder source, unsigned ch);
    void guiJoinInBreakIn(Holder source, unsigned ch);
    void returnFromMox(unsigned ch);
    void returnFromTone(unsigned ch);
    void forceReturn(unsigned firstChannel);
    void clearChannelRequests(unsigned ch);
    void clearObjectRequests();
    void keyUp();
    KeyRoute keyRoute(unsigned trx, bool reportWhenIdle) const;
    void keyDevice(KeyRoute route, unsigned trx, bool key);
    void keyDevice(KeyRoute route, unsigned trx, bool dash, bool dot);
    void setDigOffset(double& offset, int hz);

    bool fromCW = false;
    QElapsedTimer cwEndTime;
    unsigned txToRxDelay = 0;
    bool started = false;
    std::atomic<unsigned> receivers { 1 };
    unsigned current = 0;
    SDR::CwParam cwParam;
    SDR::CwParam cwEffective;
    std::array<PttChannel, kChannels> channels;
    TrxEnableControl* trxEnable;
    TrxDspAbstract* dsp;
    MonControl* monControl;
    bool pttPB = false;
    bool pttMH31 = false;
    bool pttCW = false;
    bool pttVOX = false;
    bool pttSecondaryKey = false;
    bool dash = false;
    bool dot = false;
    double digLOffset = 0.0;
    double digUOffset = 0.0;
    std::array<float, kChannels> drives {};
    std::array<float, kChannels> tuneDrives {};
    QTimer voxTimer;
    // The PA status each transceiver's last permission came with: a trip already reported
    // is no new one.
    std::array<bool, kChannels> paTripSeen {};
    std::atomic<CwControlAbstract*> cwControl { nullptr };
    FreqTimeout freqTimeout;
};
