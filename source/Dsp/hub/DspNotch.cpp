// The host's per-band notch lists applied to the bank of every receiver tuned into the band.
#include "Dsp/hub/Dsp.h"
#include "Dsp/hub/IQNotchFilter.h"
#include "Dsp/receiver/orvxReceiver.h"
#include "FunctionsZavrin2DX.h"

size_t DspZavrin2DX::currentBand(size_t r) const
{
    const SafePtr<orvxReceiverZavrin2>& rx = receivers.at(r);
    const double centre = dds.at(r);
    auto locked = rx.get_for_read();
    if (!functions)
        return size_t(-1);
    // The main channel's frequency; "no band" (-1) widens to a value no band number has.
    return size_t(functions->getBandFromFreq(centre + locked->downConverter(0)));
}

void DspZavrin2DX::onRnfEnabled(size_t band, bool state)
{
    for (std::size_t r = 0; r < notchBanks.size(); ++r)
        if (currentBand(r) == band)
            notchBanks[r].get_for_write()->setActive(state);
}

void DspZavrin2DX::onRnfParam(size_t band, size_t id, bool enable, double freq, double width)
{
    // The banks hold kNotches notches; a list entry beyond them has no notch to go to.
    if (id >= kNotches)
        return;
    for (std::size_t r = 0; r < notchBanks.size(); ++r) {
        if (currentBand(r) != band)
            continue;
        notchBanks[r].get_for_write()->setEnable(id, enable);
        notchBanks[r].get_for_write()->setFrequency(id, freq);
        notchBanks[r].get_for_write()->setWidth(id, width);
    }
}
