#pragma once
#include "interfaces/DeviceFunctionsAbstract.h"

class QObject;

// What transmit/receive control and monitor switching need of the DSP hub. The hub hands out
// an adapter forwarding to its own operations; both callers hold it without owning it and use
// it on the GUI thread only.
class TrxDspAbstract
{
public:
    virtual ~TrxDspAbstract() = default;

    // The demodulation mode of a receiver (0 or 1).
    virtual DeviceFunctionsAbstract::Mode mode(unsigned int receiver) = 0;
    // With on, receiver index becomes the transmitting one.
    virtual void setActiveTransmitter(unsigned int index, bool on) = 0;
    virtual void setRxTxMode(bool tx, bool force) = 0;
    virtual void setTxToneMode(bool on) = 0;
    // Fades a microphone's transmit output ahead of the return to receive.
    virtual void setTxMute() = 0;
    virtual void setTxCwInSsb(bool on) = 0;
    // Whether a VAC or the audio server may supply the transmit audio.
    virtual void setVacPtt(bool on) = 0;
    virtual void setMonitorEnable(bool on) = 0;
    // The object that emits sTxVoicePlaying(bool), which monitor switching listens to.
    virtual QObject* object() = 0;
};
