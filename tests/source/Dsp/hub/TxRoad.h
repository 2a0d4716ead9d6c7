#pragma once
// Shared by the transmit-road tests: switching a rig to transmit, a playing voice recorder,
// and the host doubles that allocate nothing (support/QuietHost.h).
#include <QtTest>

#include <cmath>
#include <memory>
#include <vector>

#include "Control/audio/voiceRecorder.h"
#include "HubAccess.h"
#include "source/Control/audio/VoiceFixture.h"
#include "source/Dsp/transmitter/TransmitterProbe.h"
#include "support/QuietHost.h"

namespace txroad
{
using namespace hubtest;
using zvtest::QuietAnalyzer;
using zvtest::QuietAudioServer;
using zvtest::QuietIqServer;
using Mode = DeviceFunctionsAbstract::Mode;

// Receiver r in mode m becomes the transmitting one and the hub switches to transmit.
inline void transmitIn(DspZavrin2DX& hub, Mode m, unsigned r = 0)
{
    A::setReceiverMode(hub, int(r), m);
    hub.setActiveTransmitter(r, true);
    hub.setRxTxMode(true, false);
}

// Every sample distinct, re and im apart, so that a lost or moved sample shows.
inline std::vector<Cplx> ramp(std::size_t n, double start = 0.001, double step = 0.0005)
{
    std::vector<Cplx> v(n);
    for (std::size_t k = 0; k < n; ++k)
        v[k] = { start + double(k) * step, -start - 0.5 * double(k) * step };
    return v;
}

inline bool allZero(const std::vector<Cplx>& v)
{
    for (const Cplx& x : v)
        if (x.re != 0.0 || x.im != 0.0)
            return false;
    return true;
}

// The recorder of receiver n playing a message of these samples (the folder must exist).
inline std::shared_ptr<voiceRecorder> playing(uint n, const std::vector<Cplx>& message)
{
    if (!voicetest::writeMessage(n, message))
        return nullptr;
    auto recorder = std::make_shared<voiceRecorder>(n);
    if (!recorder->open() || !recorder->onPlay(true))
        return nullptr;
    return recorder;
}

// The orvxTransmitter of the rig, for the probe.
inline orvxTransmitter& transmitterOf(DspZavrin2DX& hub)
{
    return *A::transmitter(hub).unsafe_get();
}

} // namespace txroad
