#pragma once

// Device control's key input: transmit/receive control keys the transceiver through it, also
// from the serial keyer's timer thread. The slot order is part of the contract with the
// device-control object, which implements it as its second base.
class CwControlAbstract
{
public:
    virtual void setKeyer(unsigned int transmitter, bool dash, bool dot) = 0;
    virtual void setKeyer(unsigned int transmitter, bool state) = 0;
    virtual void setKeyer(bool dash, bool dot) = 0;
    virtual void setKeyer(bool state) = 0;
};
