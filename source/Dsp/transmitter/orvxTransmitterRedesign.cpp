// Passband and tap-count changes of the modulators. A filter of 7681 taps takes milliseconds
// to design, longer than a transmit block lasts, so the design runs beside the running
// filters and only the exchange needs the caller's lock.
#include "Dsp/blocks/filters/orvxFastFir.h"
#include "Dsp/blocks/modulators/ModulatorAM.h"
#include "Dsp/blocks/modulators/ModulatorNFM.h"
#include "Dsp/blocks/modulators/ModulatorSSB.h"
#include "Dsp/transmitter/orvxTransmitter.h"

// Defined here and not in the header, because destroying or moving a plan needs the complete
// orvxFastFir, which the header only forward-declares for the unique_ptr.
orvxTransmitter::Redesign::Redesign() = default;
orvxTransmitter::Redesign::~Redesign() = default;
orvxTransmitter::Redesign::Redesign(Redesign&&) noexcept = default;
orvxTransmitter::Redesign& orvxTransmitter::Redesign::operator=(Redesign&&) noexcept = default;

void orvxTransmitter::Redesign::want(Target target, double low, double high, int taps)
{
    // Edges are fractions of the sample rate, not Hz. The slot's filter pointer stays as it was,
    // and build skips a slot that already has a filter, so this is meant for a fresh plan.
    Filter& f = m_filters[target];
    f.planned = true;
    f.low = low;
    f.high = high;
    f.taps = taps;
}

void orvxTransmitter::Redesign::build()
{
    for (Filter& f : m_filters) {
        // Skipping finished filters lets install call build again at no design cost when the owner
        // has already run it outside the lock.
        if (!f.planned || f.filter)
            continue;
        // The modulators' own design: a band-pass between the normalised edges.
        f.filter = std::make_unique<orvxFastFir>();
        f.filter->init(orvxFastFir::FiterType::BandPass, f.low, f.high, static_cast<unsigned>(f.taps));
    }
}

orvxTransmitter::Passbands orvxTransmitter::passbands() const
{
    // The initialiser is positional: the order must match the fields of Passbands, since two
    // swapped values of the same type would still compile.
    return Passbands { m_bandwidthAM, m_bandwidthNFM, m_edgesLSB, m_edgesUSB, m_edgesDIGL, m_edgesDIGU };
}

orvxTransmitter::Redesign orvxTransmitter::plan() const
{
    Redesign r;
    // install writes all six passbands back, so those a change does not touch must start out with
    // their present values.
    r.m_passbands = passbands();
    return r;
}

void orvxTransmitter::redesign(Redesign plan)
{
    // The plan is held by value, so the filters that install leaves in it are freed when this call
    // returns.
    plan.build();
    install(plan);
}

orvxTransmitter::Redesign orvxTransmitter::prepareBandwidthAM(double hz) const
{
    Redesign r = plan();
    r.m_passbands.am = hz;
    // AM and DSB share one width but keep their own tap counts. With 3000 Hz at 39062.5 Hz the
    // edges are -0.0768 and 0.0768.
    r.want(Redesign::AM, -hz / m_sampleRate, hz / m_sampleRate, m_modulatorAM->taps());
    r.want(Redesign::DSB, -hz / m_sampleRate, hz / m_sampleRate, m_modulatorDSB->taps());
    r.m_monitor = Redesign::Monitor::Envelope;
    return r;
}

orvxTransmitter::Redesign orvxTransmitter::prepareBandwidthNFM(double hz) const
{
    Redesign r = plan();
    r.m_passbands.nfm = hz;
    r.want(Redesign::NFM, -hz / m_sampleRate, hz / m_sampleRate, m_modulatorNFM->bandTaps());
    r.m_monitor = Redesign::Monitor::Fm;
    return r;
}

orvxTransmitter::Redesign orvxTransmitter::prepareBandwidthSSB(double low, double high) const
{
    Redesign r = plan();
    // The lower sideband is the mirror image, so the edges change places as well as sign to keep
    // the lower one first: 60 and 3000 Hz give -3000 to -60, or -0.0768 to -0.001536 normalised.
    r.m_passbands.lsb = { -high, -low };
    r.m_passbands.usb = { low, high };
    r.want(Redesign::LSB, -high / m_sampleRate, -low / m_sampleRate, m_modulatorLSB->taps());
    r.want(Redesign::USB, low / m_sampleRate, high / m_sampleRate, m_modulatorUSB->taps());
    r.m_monitor = Redesign::Monitor::Sideband;
    return r;
}

orvxTransmitter::Redesign orvxTransmitter::prepareBandwidthDIGL(double low, double high) const
{
    Redesign r = plan();
    // Takes positive edges like the upper sideband and mirrors them. The monitor choice stays
    // None, because designMonitorLowPass has no corner for the digital modes.
    r.m_passbands.digl = { -high, -low };
    r.want(Redesign::DIGL, -high / m_sampleRate, -low / m_sampleRate, m_modulatorDIGL->taps());
    return r;
}

orvxTransmitter::Redesign orvxTransmitter::prepareBandwidthDIGU(double low, double high) const
{
    Redesign r = plan();
    r.m_passbands.digu = { low, high };
    r.want(Redesign::DIGU, low / m_sampleRate, high / m_sampleRate, m_modulatorDIGU->taps());
    return r;
}

orvxTransmitter::Redesign orvxTransmitter::prepareFilterTapsSSB(int n) const
{
    Redesign r = plan();
    // The modulators hand back edges that are already normalised, so there is no division by the
    // sample rate here. The passbands in Hz do not change, and neither does the monitor low-pass,
    // whose corner ignores the tap count.
    r.want(Redesign::LSB, m_modulatorLSB->lowEdge(), m_modulatorLSB->highEdge(), n);
    r.want(Redesign::USB, m_modulatorUSB->lowEdge(), m_modulatorUSB->highEdge(), n);
    return r;
}

orvxTransmitter::Redesign orvxTransmitter::prepareFilterTapsAM(int n) const
{
    Redesign r = plan();
    r.want(Redesign::AM, m_modulatorAM->lowEdge(), m_modulatorAM->highEdge(), n);
    r.want(Redesign::DSB, m_modulatorDSB->lowEdge(), m_modulatorDSB->highEdge(), n);
    // The AM tap count also governs the band filter of the FM modulator.
    r.want(Redesign::NFM, m_modulatorNFM->bandLow(), m_modulatorNFM->bandHigh(), n);
    return r;
}

orvxTransmitter::Redesign orvxTransmitter::prepareFilterTapsDIG(int n) const
{
    Redesign r = plan();
    r.want(Redesign::DIGL, m_modulatorDIGL->lowEdge(), m_modulatorDIGL->highEdge(), n);
    r.want(Redesign::DIGU, m_modulatorDIGU->lowEdge(), m_modulatorDIGU->highEdge(), n);
    return r;
}

void orvxTransmitter::install(Redesign& plan)
{
    plan.build();
    // In the order the one-call setters designed them.
    ModulatorSSB* sidebands[Redesign::kTargets] = { nullptr, m_modulatorDSB.get(), m_modulatorLSB.get(),
        m_modulatorUSB.get(), m_modulatorDIGL.get(), m_modulatorDIGU.get(), nullptr };
    // The table above is indexed by Target. Its null entries are AM and NFM, whose modulators are
    // of other types and are taken by the first two branches; a new target needs an entry in its
    // place.
    for (unsigned t = 0; t < Redesign::kTargets; ++t) {
        Redesign::Filter& f = plan.m_filters[t];
        if (!f.planned)
            continue;
        if (t == Redesign::AM)
            m_modulatorAM->adopt(f.filter, f.low, f.high, f.taps);
        else if (t == Redesign::NFM)
            m_modulatorNFM->adoptBand(f.filter, f.low, f.high, f.taps);
        else
            sidebands[t]->adopt(f.filter, f.low, f.high, f.taps);
    }
    // Stored before the monitor is considered, because designMonitorLowPass reads its corner from
    // these members.
    const Passbands& p = plan.m_passbands;
    m_bandwidthAM = p.am;
    m_bandwidthNFM = p.nfm;
    m_edgesLSB = p.lsb;
    m_edgesUSB = p.usb;
    m_edgesDIGL = p.digl;
    m_edgesDIGU = p.digu;
    bool follows = false;
    switch (plan.m_monitor) {
    case Redesign::Monitor::Envelope:
        // Relies on the numeric order of Mode, whereas designMonitorLowPass names the modes AM,
        // SAM and DSB one by one.
        follows = m_mode <= DeviceFunctionsAbstract::DSB;
        break;
    case Redesign::Monitor::Sideband:
        follows = m_mode == DeviceFunctionsAbstract::LSB || m_mode == DeviceFunctionsAbstract::USB;
        break;
    case Redesign::Monitor::Fm:
        follows = m_mode == DeviceFunctionsAbstract::NFM;
        break;
    case Redesign::Monitor::None:
        break;
    }
    // A change for a mode that is not selected leaves the monitor filter alone; setMode designs it
    // from the stored passbands when that mode is chosen.
    if (follows)
        designMonitorLowPass();
    // A second install of the same plan finds nothing left to exchange.
    plan.m_monitor = Redesign::Monitor::None;
    // The slots now hold the replaced filters. With the flag cleared, neither build nor install
    // touches them again, and they wait there to be freed with the plan.
    for (Redesign::Filter& f : plan.m_filters)
        f.planned = false;
}
