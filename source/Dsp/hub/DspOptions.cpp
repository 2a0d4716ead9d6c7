// The options slots whose values the constructor hands on: noise-reduction and
// automatic-notch parameters, audio peak filters, the binaural CW filter, WFM de-emphasis and
// low-latency monitoring.
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QSpinBox>

#include "Dsp/hub/Dsp.h"
#include "Dsp/receiver/orvxReceiver.h"
#include "Dsp/transmitter/orvxTransmitter.h"
#include "Options/Options.h"

// Runs the same slots that connectOptions wires to these boxes, so a start value and a later
// change take one path. The controls struct must be filled before this call, since each pointer in
// it is dereferenced unchecked.
void DspZavrin2DX::applyOptions(Options* options)
{
    const Controls& c = controls;
    onApfGain(c.sbDspApfSupression->value());
    onApfQuality(c.sbDspApfQuality->value());
    onSsbApfGain(c.sbDspSsbApfSupression->value());
    onSsbApfQuality(c.sbDspSsbApfQuality->value());
    onSsbApfFreq(c.sbDspSsbApfFreq->value());
    onDseTaps(c.sbDspDseQuality->value());
    onDseSwap(c.chbDspDseSwap->isChecked());
    onWfmUsa(c.chbDspWfmUsa->isChecked());
    // Connected but not kept: the box is read through the panel this once.
    onLowlatencyMon(options->ui.chbLowLatencyMon->isChecked());
}

// The member pointers are taken by position: ints holds the taps setter, then delay; doubles holds
// rate, then leak. Swapping two of the same kind still compiles but sends values to the wrong
// parameter.
void DspZavrin2DX::applyLms(
    std::vector<Lms>& stored, const Lms& boxes, const LmsSetters& ints, const LmsRateSetters& doubles)
{
    // Stops at the shorter of the two lists, so neither is indexed past its end.
    for (std::size_t r = 0; r < receivers.size() && r < stored.size(); ++r) {
        // A receiver that already holds the boxes' values ends the pass for the later ones too.
        if (stored[r] == boxes)
            return;
        stored[r] = boxes;
        // Each parameter is its own call under the receiver's lock.
        const SafePtr<orvxReceiverZavrin2>& rx = receivers[r];
        ((*rx.get_for_write()).*ints[0])(boxes.taps);
        ((*rx.get_for_write()).*ints[1])(boxes.delay);
        ((*rx.get_for_write()).*doubles[0])(boxes.rate);
        ((*rx.get_for_write()).*doubles[1])(boxes.leak);
    }
}

// Four boxes share this slot, so the argument cannot tell which one changed; it is ignored and all
// four are read afresh.
void DspZavrin2DX::changedNr(REAL)
{
    const Controls& c = controls;
    applyLms(nrParams,
        Lms { c.sbDspRxNrTaps->value(), c.sbDspRxNrDelay->value(), c.sbDspRxNrGain->value(),
            c.sbDspRxNrLeak->value() },
        { &orvxReceiverZavrin2::setNrTaps, &orvxReceiverZavrin2::setNrDelay },
        { &orvxReceiverZavrin2::setNrRate, &orvxReceiverZavrin2::setNrLeak });
}

// Compares against anfParams, apart from nrParams, so a noise-reduction change never sets the
// notch parameters again.
void DspZavrin2DX::changedAnf(REAL)
{
    const Controls& c = controls;
    applyLms(anfParams,
        Lms { c.sbDspRxAnfTaps->value(), c.sbDspRxAnfDelay->value(), c.sbDspRxAnfGain->value(),
            c.sbDspRxAnfLeak->value() },
        { &orvxReceiverZavrin2::setAnfTaps, &orvxReceiverZavrin2::setAnfDelay },
        { &orvxReceiverZavrin2::setAnfRate, &orvxReceiverZavrin2::setAnfLeak });
}

// Unlike applyLms, nothing is stored or compared here: a repeated value is passed on again.
void DspZavrin2DX::onApfGain(int value)
{
    forEachReceiver([value](orvxReceiverZavrin2& r) { r.setApfGain(double(value)); });
}

void DspZavrin2DX::onApfQuality(int value)
{
    forEachReceiver([value](orvxReceiverZavrin2& r) { r.setApfQuality(double(value)); });
}

void DspZavrin2DX::onSsbApfGain(int value)
{
    forEachReceiver([value](orvxReceiverZavrin2& r) { r.setSsbApfGain(double(value)); });
}

// Takes a REAL so that a fractional quality such as 2.5 survives; an int parameter, as in
// onApfQuality, would cut it to 2.
void DspZavrin2DX::onSsbApfQuality(REAL value)
{
    forEachReceiver([value](orvxReceiverZavrin2& r) { r.setSsbApfQuality(value); });
}

void DspZavrin2DX::onSsbApfFreq(int value)
{
    forEachReceiver([value](orvxReceiverZavrin2& r) { r.setSsbApfFreq(double(value)); });
}

void DspZavrin2DX::onDseTaps(int value)
{
    forEachReceiver([value](orvxReceiverZavrin2& r) { r.setDseTaps(value); });
}

void DspZavrin2DX::onDseSwap(bool state)
{
    forEachReceiver([state](orvxReceiverZavrin2& r) { r.setDseSwap(state); });
}

// No mode is tested, so the setting is not limited to receivers currently in WFM.
void DspZavrin2DX::onWfmUsa(bool state)
{
    forEachReceiver([state](orvxReceiverZavrin2& r) { r.setWfmUsaRegion(state); });
}

// Goes to the single transmitter under its write lock, not to the receivers.
void DspZavrin2DX::onLowlatencyMon(bool state)
{
    transmitter.get_for_write()->setLowLatencyMon(state);
}
