// The options form's DSP and TX controls reach the hub's slots directly: one connection per
// control, made once at construction in the form's table order. Only the rate selection's
// connection can be switched off and on again (device control does so while it sets the
// selection itself).
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>

#include "Dsp/hub/Dsp.h"
#include "Options/Options.h"

namespace
{
// The change signal of each kind of control; a slot of the other number type gets the value
// converted.
template <typename Slot> QMetaObject::Connection wire(QSpinBox* box, DspZavrin2DX* hub, Slot slot)
{
    return QObject::connect(box, qOverload<int>(&QSpinBox::valueChanged), hub, slot);
}

template <typename Slot> QMetaObject::Connection wire(QDoubleSpinBox* box, DspZavrin2DX* hub, Slot slot)
{
    return QObject::connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), hub, slot);
}

template <typename Slot> QMetaObject::Connection wire(QCheckBox* box, DspZavrin2DX* hub, Slot slot)
{
    return QObject::connect(box, &QCheckBox::toggled, hub, slot);
}

template <typename Slot> QMetaObject::Connection wire(QComboBox* box, DspZavrin2DX* hub, Slot slot)
{
    return QObject::connect(box, qOverload<int>(&QComboBox::currentIndexChanged), hub, slot);
}
} // namespace

void DspZavrin2DX::connectOptions(Options* options)
{
    using H = DspZavrin2DX;
    const Controls& c = controls;

    wire(c.sbVoiceVolumeInTx, this, &H::changedTxVoiceVolume);
    // Connected but not kept: the constructor reads it through the panel once.
    wire(options->ui.chbLowLatencyMon, this, &H::onLowlatencyMon);
    wire(c.chbToneEnable, this, &H::setToneEnable);
    wire(c.chbTone2Enable, this, &H::setTone2Enable);
    wire(c.sbTone1Freq, this, &H::setTone1Freq);
    wire(c.sbTone2Freq, this, &H::setTone2Freq);
    onConnect();

    // Any box of a preset applies the preset's three boxes.
    using AgcSlot = void (H::*)(REAL);
    const AgcSlot agcSlots[] = { &H::changedAgcLong, &H::changedAgcSlow, &H::changedAgcMed,
        &H::changedAgcFast, &H::changedAgcUser };
    qint64 preset = 1;
    for (AgcSlot slot : agcSlots) {
        const AgcBoxes boxes = agcBoxes(preset++);
        wire(boxes.attack, this, slot);
        wire(boxes.decay, this, slot);
        wire(boxes.hang, this, slot);
    }

    for (const TapsBox& t : tapsBoxes())
        wire(t.box, this, &H::changedFilterTaps39kHz);

    wire(c.sbDspRxNrTaps, this, &H::changedNr);
    wire(c.sbDspRxNrDelay, this, &H::changedNr);
    wire(c.sbDspRxNrGain, this, &H::changedNr);
    wire(c.sbDspRxNrLeak, this, &H::changedNr);
    wire(c.sbDspRxAnfTaps, this, &H::changedAnf);
    wire(c.sbDspRxAnfDelay, this, &H::changedAnf);
    wire(c.sbDspRxAnfGain, this, &H::changedAnf);
    wire(c.sbDspRxAnfLeak, this, &H::changedAnf);
    wire(c.sbDspRxNb1Threshold, this, &H::changedNb);
    wire(c.sbDspRxNb2Threshold, this, &H::changedNb);

    wire(c.sbDspApfSupression, this, &H::onApfGain);
    wire(c.sbDspApfQuality, this, &H::onApfQuality);
    wire(c.sbDspSsbApfSupression, this, &H::onSsbApfGain);
    wire(c.sbDspSsbApfFreq, this, &H::onSsbApfFreq);
    wire(c.sbDspSsbApfQuality, this, &H::onSsbApfQuality);
    wire(c.sbDspDseQuality, this, &H::onDseTaps);
    wire(c.chbDspDseSwap, this, &H::onDseSwap);
    wire(c.chbDspWfmUsa, this, &H::onWfmUsa);

    wire(c.sbDspTxSsbFreqLow, this, &H::changedFilterTxSsb);
    wire(c.sbDspTxSsbFreqHigh, this, &H::changedFilterTxSsb);
    wire(c.sbDspTxDiglFreqLow, this, &H::changedFilterTxDigl);
    wire(c.sbDspTxDiglFreqHigh, this, &H::changedFilterTxDigl);
    wire(c.sbDspTxDiguFreqLow, this, &H::changedFilterTxDigu);
    wire(c.sbDspTxDiguFreqHigh, this, &H::changedFilterTxDigu);
    wire(c.sbDspTxAmDsbFreqBand, this, &H::changedFilterTxAm);
    wire(c.sbDspTxNfmFreqBand, this, &H::changedFilterTxNfm);
    wire(c.sbDspTxNfmFreqDiviation, this, &H::changedNfmTxDiviation);
    wire(c.sbDspTxFilterTapsSSB, this, &H::changedTxFilterTaps);
    wire(c.sbDspTxFilterTapsAM, this, &H::changedTxFilterTaps);
    wire(c.sbDspTxFilterTapsDIG, this, &H::changedTxFilterTaps);
}

void DspZavrin2DX::onDisconnect()
{
    QObject::disconnect(connection);
}

// No test for an existing connection: a second one only makes each change arrive twice, the
// second finding the rate unchanged.
void DspZavrin2DX::onConnect()
{
    connection = wire(controls.cbSampleRate, this, &DspZavrin2DX::changedSampleRate);
}
