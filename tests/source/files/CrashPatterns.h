#pragma once
// What the crash writer writes, so that the test that kills it knows what the files must hold
// up to the point where the writer died.
#include <QByteArray>
#include <QtGlobal>

#include "buffers/TamrelComplex.h"

namespace crashtest
{

constexpr int kIqFramesPerBlock = 200; // one stream packet
constexpr int kIqBlockBytes = kIqFramesPerBlock * 6;
constexpr int kVoiceBlock = 200; // one audio block of the DSP hub

// Every frame differs from its neighbours in both channels, so a lost, repeated or shifted
// block shows; all values stay far inside 24 bits even at +40 dB.
inline int iqSample(qint64 frame, int channel)
{
    return channel == 0 ? int(frame % 8000) - 4000 : int((frame * 37) % 6001) - 3000;
}

inline QByteArray iqBlock(qint64 block)
{
    QByteArray b(kIqBlockBytes, '\0');
    for (int f = 0; f < kIqFramesPerBlock; ++f) {
        for (int ch = 0; ch < 2; ++ch) {
            const quint32 v = quint32(iqSample(block * kIqFramesPerBlock + f, ch));
            char* p = b.data() + f * 6 + ch * 3;
            p[0] = char(v & 0xFF);
            p[1] = char((v >> 8) & 0xFF);
            p[2] = char((v >> 16) & 0xFF);
        }
    }
    return b;
}

// The recorder keeps the left channel only, so the right one starts out different.
inline Tamrel::complex<double> voiceSample(qint64 index)
{
    return { double(index % 1000 - 500) / 1000.0, -0.75 };
}

// A tuner memory generation: every one of the 601 cells holds the same state.
inline quint16 atuL(int generation)
{
    return quint16(generation * 7 + 1);
}
inline quint16 atuC(int generation)
{
    return quint16(60000 - generation * 3);
}
inline bool atuD(int generation)
{
    return generation % 2 == 1;
}

// The band plan's countries the writer alternates between (Qt 5 codes).
constexpr int kItuCountries[] = { 82, 225, 108 };

} // namespace crashtest
