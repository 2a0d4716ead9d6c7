// The rest of the receive front end: the form's and the host's twins of the LNA, antenna,
// filter, reference and sample-rate controls, the band scope's refresh, the audio switch and
// the ADC mode.
#include "Control.h"

#include <QCheckBox>
#include <QComboBox>

#include "Control/device/DeviceFilterControl.h"
#include "Control/driver/DevCmdCode.h"
#include "Control/driver/UdpCmd2.h"
#include "FunctionsZavrin2DX.h"
#include "interfaces/DeviceManagerAbstract.h"

namespace
{
// Answer for a frequency outside every listed band. Two such frequencies compare equal, so
// isUseLpf() does not take them for different bands.
constexpr unsigned int kNoBand = 0xFFFFFFFFu;

// Bands the transceiver's wide filter passes together count as one.
unsigned int filterBand(unsigned int band)
{
    // The numbers are places in the list from listAmatureBands(), so these pairs hold only while
    // that list keeps its order.
    if (band == 7)
        return 6;
    if (band == 9)
        return 8;
    return band;
}

// A box already in the wanted state is left alone, so a value the host hands back after the form
// reported it ends here.
void tick(QCheckBox* box, bool on)
{
    if (box->isChecked() != on)
        box->setChecked(on);
}

// An index at or past the count leaves the selection as it is: with three entries 2 is taken and 3
// is ignored.
void selectBelowCount(QComboBox* box, uint index)
{
    // Compared unsigned: an index beyond int's range must not come out negative and empty the box.
    if (index < uint(box->count()))
        box->setCurrentIndex(int(index));
}
} // namespace

double ControlZavrin2::rxDdsFreq(unsigned int index) const
{
    return index < 2 ? rxFreq.at(int(index)) : 0.0;
}

double ControlZavrin2::setTxXit(unsigned int index, double xit, bool force)
{
    if (index < 2 && (txXit.at(int(index)) != xit || force))
        txXit[int(index)] = xit;
    return xit;
}

void ControlZavrin2::setDownConverter(unsigned int receiver, unsigned int channel, double offset)
{
    filterControl->setDownConverter(receiver, channel, offset);
}

void ControlZavrin2::changedVhfLna(bool state)
{
    if (state == vhfLna)
        return;
    // Must be stored before setPreamp() runs, which builds the LNA bit from it. The call is forced
    // because the preamp index itself has not changed.
    vhfLna = state;
    setPreamp(preamp, true);
    if (manager)
        manager->setVhfLna(state);
}

void ControlZavrin2::changedLna(bool)
{
    changedPreampCoeff(0.0);
}

void ControlZavrin2::setVhfLnaFromManager(bool enable)
{
    tick(cbVhfLna, enable);
}

// Shares vhfZone with setRxDdsFreq(), so whichever notices the change first routes the antennas
// and the other finds nothing to do. The routing itself goes by the stored receiver frequency, not
// by this flag.
void ControlZavrin2::setVhfMode(bool vhf)
{
    if (vhf == vhfZone)
        return;
    vhfZone = vhf;
    routeAntennas();
}

void ControlZavrin2::changedRxAnt(bool state)
{
    // The host hears of the change before the routing, which asks the host's antenna switcher for
    // its state.
    if (manager)
        manager->setRxAnt(state);
    routeAntennas();
}

void ControlZavrin2::changedAntSw(int)
{
    routeAntennas();
}

void ControlZavrin2::onRxVhfAntChanged(int index)
{
    cbRxVhfAntSw->setCurrentIndex(index);
}

void ControlZavrin2::onTxVhfAntChanged(int index)
{
    cbTxVhfAntSw->setCurrentIndex(index);
}

void ControlZavrin2::setRxAntSwFromManager(uint index)
{
    selectBelowCount(cbRxHfAntSw, index);
}

void ControlZavrin2::setTxAntSwFromManager(uint index)
{
    selectBelowCount(cbTxHfAntSw, index);
}

void ControlZavrin2::setAutoLpf(bool state)
{
    filterControl->setAutoMode(state);
    if (manager)
        manager->setWideFilterAuto(state);
}

void ControlZavrin2::setWideFilterFromManager(bool enable)
{
    tick(chbLpf, enable);
}

void ControlZavrin2::setWideFilterAutoFromManager(bool enable)
{
    tick(chbAuto, enable);
}

// True when one narrow filter would not do: the band scope is on, or two receivers sit in
// different filter bands. Bands 6 and 7 together give false, 5 and 6 give true.
bool ControlZavrin2::isUseLpf()
{
    const bool bandScope = bandScopeSent.enable != 0;
    // With a single receiver, receiver 1's stored frequency is stale and must not count.
    if (receivers < 2)
        return bandScope;
    return bandScope || filterBand(getBandId(rxFreq.at(0))) != filterBand(getBandId(rxFreq.at(1)));
}

// Returns the place of the first band that holds hz, both edges included, so where two bands touch
// the earlier one wins.
unsigned int ControlZavrin2::getBandId(double hz)
{
    // The capability object may change its plan between two calls: ask it each time.
    for (int k = 0; k < functions->listAmatureBands().size(); ++k) {
        const DeviceFunctionsAbstract::AmatureBand band = functions->listAmatureBands().at(k);
        if (double(band.low) <= hz && hz <= double(band.high))
            return unsigned(k);
    }
    return kNoBand;
}

// Switches the reference with streaming halted: stop, send, start again. If streaming was not
// running, only the command goes out.
void ControlZavrin2::setPll(bool state)
{
    if (!opened)
        return;
    if (manager)
        manager->setExternalReference(state);
    // Read before Start(false), which clears started; tested afterwards it would not bring
    // streaming back.
    const bool wasStarted = started;
    // Must be paired with resumeForceStop() at the end. A new early return between the two would
    // leave the force stop suspended.
    suspendForceStop();
    if (wasStarted)
        Start(false);
    sendNoWait(devcmd::request32(DevCmdCode::Pll, state ? 1 : 0));
    if (wasStarted)
        Start(true);
    resumeForceStop();
}

void ControlZavrin2::setExternalReference(bool enable)
{
    tick(chbPll, enable);
}

void ControlZavrin2::setSampleRateIndex(uint index)
{
    if (cbSampleRate->currentIndex() != int(index))
        cbSampleRate->setCurrentIndex(int(index));
}

void ControlZavrin2::updateBandScopeParam()
{
    // Repeats the stored values; without force the unchanged test in setBandScope() would drop
    // them.
    setBandScope(bandScopeEnable, bandScopeFreq, bandScopeParam, true);
}

void ControlZavrin2::changedDisableAudio(bool state)
{
    if (state == disableAudio)
        return;
    disableAudio = state;
    setDisableAudio(state);
}

bool ControlZavrin2::setAdcMode(AdcMode mode)
{
    if (!opened)
        return false;
    // Mirrors the bits getAdcMode() reads: random and bypass on give 2 + 8 = 10. The shifts bind
    // tighter than the ors, so no extra brackets are needed.
    const quint32 word = quint32(mode.dither) | quint32(mode.random) << 1 | quint32(mode.pga) << 2
        | quint32(mode.bypass) << 3;
    return sendNoWait(devcmd::request32(DevCmdCode::AdcMode, word));
}

void ControlZavrin2::setAdcModeToGUI(AdcMode mode)
{
    chbDITH->setChecked(mode.dither);
    chbRand->setChecked(mode.random);
    chbPga->setChecked(mode.pga);
    chbBps->setChecked(mode.bypass);
}

ControlZavrin2::AdcMode ControlZavrin2::getAdcModeFromGUI() const
{
    AdcMode mode;
    mode.dither = chbDITH->isChecked();
    mode.random = chbRand->isChecked();
    mode.pga = chbPga->isChecked();
    mode.bypass = chbBps->isChecked();
    return mode;
}
