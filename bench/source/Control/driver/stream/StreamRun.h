#pragma once
// Shared by the stream benchmark and the demo: a pass-through hub and the addresses of the
// namespace runner's network (plug-in side 198.18.0.1, simulated transceiver 198.18.0.2).
#include <QHostAddress>

#include "Control/driver/Stream/StreamDspAbstract.h"

namespace streamrun {

constexpr quint16 kCommandPort = 50001;
constexpr quint16 kStreamPort = 50002;
constexpr const char* kOwnAddress = "198.18.0.1";
inline QHostAddress simAddress()
{
    return QHostAddress(QStringLiteral("198.18.0.2"));
}

// Stands in for the DSP hub, which the stream does not need to run: receiver 0's IQ goes
// back as audio and the microphone samples as transmit IQ, so every reply carries data.
class PassThroughHub : public StreamDspAbstract
{
public:
    bool processRx(QVector<Tamrel::complex<double>>* blocks, QVector<Tamrel::complex<double>>& audio, unsigned int,
        unsigned int) override
    {
        const auto* in = blocks[0].constData();
        auto* out = audio.data();
        for (int i = 0; i < audio.size() && i < blocks[0].size(); ++i)
            out[i] = in[i];
        return true;
    }
    bool processTx(std::vector<Tamrel::complex<double>>& input, std::vector<Tamrel::complex<double>>& output) override
    {
        output = input;
        return true;
    }
    void processBs(QVector<Tamrel::complex<double>>&) override { ++bandScopeFrames; }
    void setAlcValue(float) override {}

    std::atomic<int> bandScopeFrames{0};
};

} // namespace streamrun
