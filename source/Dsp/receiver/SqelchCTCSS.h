#pragma once
#include <QVector>
#include <memory>

#include "Dsp/blocks/DspTypes.h"

class orvxDemodFM;
class orvxFastFir;
class orvxIirFilter;

// Squelch of the NFM mode: a level squelch combined with a CTCSS tone squelch that passes
// audio only while the selected sub-audible tone is present (found from the zero crossings
// of a narrow band-pass around it); a 350 Hz high-pass keeps the tone out of the audio.
// Muting multiplies by 1e-8 instead of zeroing.
class SqelchCTCSS
{
public:
    static constexpr int kCapacity = 4096;
    static constexpr double kMuteGain = 1e-8;

    SqelchCTCSS();
    ~SqelchCTCSS();
    SqelchCTCSS(const SqelchCTCSS&) = delete;
    SqelchCTCSS& operator=(const SqelchCTCSS&) = delete;

    void setEnable(bool on) { m_toneOn = on; }
    void setEnableSql(bool on) { m_levelOn = on; }
    void setTreshold(double threshold) { m_threshold = threshold; }
    void setTone(int tone);
    void setSampleRate(double rate);
    // Clears the filters only; an open squelch stays open.
    void clear();
    // level in the unit of the threshold (dB); blocks longer than kCapacity are taken in pieces.
    bool process(COMPLEX* x, int n, double level);
    bool findCTCSS(COMPLEX* x, int n);
    QVector<int> findCTCSS_ID(COMPLEX* x, int n);
    void doSqualch(COMPLEX* x, int n);
    int getIndexFreq(float f) const;

    bool isOpen() const { return m_open; }
    int tone() const { return m_tone; }
    float frequencyEstimate() const { return m_estimate; }

private:
    friend struct SqelchCTCSSTestAccess;

    void designBandPass();
    void designHighPass(unsigned order);
    void processPiece(COMPLEX* x, int n, double level);
    template <typename OnId>
    void scanCrossings(const COMPLEX* x, int n, OnId onId);

    bool m_toneOn = false;
    bool m_levelOn = false;
    int m_tone = 0;
    double m_threshold = 3.1622776601683795e-05;
    COMPLEX* m_copy = nullptr;
    double m_sampleRate = 39062.5;
    std::unique_ptr<orvxIirFilter> m_highPass;
    std::unique_ptr<orvxFastFir> m_bandPass;
    std::unique_ptr<orvxDemodFM> m_demodFM;
    int m_counter = 0;
    double m_lastIm = 0.0;
    float m_estimate = 0.0f;
    bool m_open = false;
    int m_openCount = 0;
    int m_closeCount = 0;
};
