#pragma once
#include <QVector>

#include <vector>

#include "buffers/TamrelComplex.h"

// What the stream channel needs of the DSP hub. The hub implements it; the stream holds it
// without owning it.
class StreamDspAbstract
{
public:
    virtual ~StreamDspAbstract() = default;

    // Runs the receive chain on the first count blocks (200 samples each, one per receiver
    // index, an array of two); true when audio now holds the next 200 stereo samples.
    // Receive worker thread.
    virtual bool processRx(QVector<Tamrel::complex<double>>* blocks, QVector<Tamrel::complex<double>>& audio,
        unsigned int receiversInFrame, unsigned int count) = 0;
    // Turns a transmit request's 200 samples into 200 transmit IQ samples. Socket thread,
    // inside the reply to the request: it must not block.
    virtual bool processTx(std::vector<Tamrel::complex<double>>& input, std::vector<Tamrel::complex<double>>& output) = 0;
    // One band-scope frame (4096 samples when complete). Side-channel worker thread.
    virtual void processBs(QVector<Tamrel::complex<double>>& frame) = 0;
    // The transceiver's ALC reading, 0 to 100. Socket thread.
    virtual void setAlcValue(float value) = 0;
    // Called on the socket thread when it starts, before its first datagram: the hub sets up
    // there what its first transmit request would otherwise set up with an allocation.
    virtual void prepareThread() {}
    // How many receive frames the receive worker may be handed at one wake-up: the receivers
    // run a pass only once that many frames have come (their decimation), so waking the
    // worker for each frame would bring their audio no sooner. Socket thread.
    virtual int framesPerHandOver() const { return 1; }
};
