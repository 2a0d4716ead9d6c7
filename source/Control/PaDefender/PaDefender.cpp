/*
 * Runs a small state machine that watches forward power and SWR during a transmission and cuts the
 * drive when both are too high. Readings, drives and mode changes enter through the setters, which
 * store them in the context and pass them to the current state; a timer tick lets that state act.
 * The usual path is idle, observation, protection, restore and back to idle, with separate state
 * objects for transmit and tune that share their code through a Path. Every change of state has to
 * go through switchState(), which hands over the latest readings and starts or stops the timer.
 */
#include "PaDefender.h"

#include "Control/ATU/InputClamp.h"
#include "timer/TickWhile.h"
#include "tq_assert.h"

using tq::atu::clampInput;

namespace
{

constexpr int kTickMs = 20;
// The drive falls by this much per tick while protecting: full drive to none in one second.
constexpr double kDriveStep = 0.02;
constexpr float kMaxPowerWatts = 150.0f;
constexpr float kMinSwr = 1.0f;
constexpr float kMaxSwr = 11.0f;
constexpr float kDefaultSwrThreshold = 3.5f;

} // namespace

// The table of differences that lets one Observation, Protection and RestoreDrive class serve both
// transmit and tune.
struct PaDefenderContext::Path {
    // Protection needs more than this forward power: tune carriers run at low power by design.
    float powerFloor;
    float PaDefenderContext::*drive;
    // Told with tuneDriveChanged rather than driveChanged.
    bool isTune;
    // Functions rather than pointers, because the two Path objects are static and shared while the
    // states belong to a particular context.
    State& (*protection)(PaDefenderContext&);
    State& (*restore)(PaDefenderContext&);

    static const Path transmit;
    static const Path tune;
};

const PaDefenderContext::Path PaDefenderContext::Path::transmit = {
    10.0f,
    &PaDefenderContext::drive,
    false,
    [](PaDefenderContext& c) -> State& { return c.protectionState; },
    [](PaDefenderContext& c) -> State& { return c.restoreDriveState; },
};

const PaDefenderContext::Path PaDefenderContext::Path::tune = {
    20.0f,
    &PaDefenderContext::tuneDrive,
    true,
    [](PaDefenderContext& c) -> State& { return c.protectionTuneState; },
    [](PaDefenderContext& c) -> State& { return c.restoreTuneDriveState; },
};

// This and the five constructors below only bind a state to its Path; a mismatch here would make a
// state judge or lower the wrong drive.
PaDefenderContext::ObservationState::ObservationState(PaDefenderContext& context)
    : Observation(context, Path::transmit)
{
}
PaDefenderContext::ObservationTuneState::ObservationTuneState(PaDefenderContext& context)
    : Observation(context, Path::tune)
{
}
PaDefenderContext::ProtectionState::ProtectionState(PaDefenderContext& context)
    : Protection(context, Path::transmit)
{
}
PaDefenderContext::ProtectionTuneState::ProtectionTuneState(PaDefenderContext& context)
    : Protection(context, Path::tune)
{
}
PaDefenderContext::RestoreDriveState::RestoreDriveState(PaDefenderContext& context)
    : RestoreDrive(context, Path::transmit)
{
}
PaDefenderContext::RestoreTuneDriveState::RestoreTuneDriveState(PaDefenderContext& context)
    : RestoreDrive(context, Path::tune)
{
}

// The states receive *this while the context is still being built, so their constructors may only
// keep the reference. The timer is configured here but not started.
PaDefenderContext::PaDefenderContext(QObject* parent)
    : QObject(parent)
    , idleState(*this)
    , protectionState(*this)
    , protectionTuneState(*this)
    , observationState(*this)
    , observationTuneState(*this)
    , restoreDriveState(*this)
    , restoreTuneDriveState(*this)
    , currentState(&idleState)
    , timer(this)
{
    timer.setInterval(kTickMs);
    connect(&timer, &QTimer::timeout, this, &PaDefenderContext::onProcess);
    setSwrThreshold(kDefaultSwrThreshold);
}

PaDefenderContext::~PaDefenderContext()
{
    timer.stop();
}

void PaDefenderContext::open()
{
    opened = true;
    tickWhileNeeded();
}

// Stops the ticks but keeps the current state; mode changes and readings are still followed while
// closed, and open() resumes from wherever they led.
void PaDefenderContext::close()
{
    opened = false;
    tickWhileNeeded();
}

// Depends on two things, opened and currentState, so it must be called after either one changes.
void PaDefenderContext::tickWhileNeeded()
{
    tq::tickWhile(timer, opened && currentState != &idleState);
}

void PaDefenderContext::setPower(float watts)
{
    power = clampInput(watts, 0.0f, kMaxPowerWatts);
    currentState->setPower(power);
}

void PaDefenderContext::setSwr(float value)
{
    swr = clampInput(value, kMinSwr, kMaxSwr);
    currentState->setSwr(swr);
}

// The number is kept even if the current state ignores the mode; later drive signals carry it.
void PaDefenderContext::setMode(unsigned int transceiver, Mode mode)
{
    this->transceiver = transceiver;
    currentState->setMode(mode);
}

void PaDefenderContext::setMode(Mode mode)
{
    currentState->setMode(mode);
}

// Does not touch savedDrive, so a value set during protection is replaced at receive by the one
// saved when protection began.
void PaDefenderContext::setDrive(float value)
{
    drive = clampInput(value, 0.0f, 1.0f);
    currentState->setDrive(drive);
}

void PaDefenderContext::setTuneDrive(float value)
{
    tuneDrive = clampInput(value, 0.0f, 1.0f);
    currentState->setTuneDrive(tuneDrive);
}

// Each watching state holds its own copy, so all four are written together; a new threshold counts
// from the next tick, even in the middle of a transmission.
void PaDefenderContext::setSwrThreshold(float value)
{
    for (State* s : { static_cast<State*>(&observationState), static_cast<State*>(&protectionState),
             static_cast<State*>(&observationTuneState), static_cast<State*>(&protectionTuneState) })
        s->swrThreshold = value;
}

// The pointer moves before initialize(), because entering a restore state emits a signal, and a
// slot that calls back must reach the new state. Switching to the current state does nothing, so
// its saved values are not taken again.
void PaDefenderContext::switchState(State* p)
{
    TQ_ASSERT(p != nullptr);
    if (p == currentState)
        return;
    currentState->finalize();
    currentState = p;
    p->initialize(power, swr);
    tickWhileNeeded();
}

void PaDefenderContext::restore(const Path& path, float value)
{
    this->*path.drive = clampInput(value, 0.0f, 1.0f);
    announce(path);
}

void PaDefenderContext::announce(const Path& path)
{
    if (path.isTune)
        emit tuneDriveChanged(transceiver, tuneDrive);
    else
        emit driveChanged(transceiver, drive);
}

void PaDefenderContext::restoreDrive(float value)
{
    restore(Path::transmit, value);
}

void PaDefenderContext::restoreTuneDrive(float value)
{
    restore(Path::tune, value);
}

void PaDefenderContext::sendAlert(const QString& text)
{
    emit alert(text);
}

void PaDefenderContext::onProcess()
{
    currentState->process();
}

void PaDefenderContext::IdleState::setMode(Mode mode)
{
    if (mode == Mox)
        ctx.switchState(&ctx.observationState);
    else if (mode == Tune)
        ctx.switchState(&ctx.observationTuneState);
}

void PaDefenderContext::WatchState::initialize(float power, float swr)
{
    this->power = power;
    this->swr = swr;
}

// Both comparisons are strict: with a floor of 10 W and a threshold of 3.5, 10 W at SWR 5 passes,
// while 11 W at SWR 3.6 is too high.
bool PaDefenderContext::WatchState::tooHigh() const
{
    return power > path.powerFloor && swr > swrThreshold;
}

void PaDefenderContext::Observation::process()
{
    if (!tooHigh())
        return;
    // Switched before the alert, so that a slot which lets further ticks run finds the protecting
    // state and no second alert is sent. The first cut of the drive follows on the next tick.
    ctx.switchState(&path.protection(ctx));
    ctx.sendAlert(PaDefenderContext::tr("High SWR protection"));
}

// A switch from MOX straight to TUNE keeps the transmit rules until receive.
void PaDefenderContext::Observation::setMode(Mode mode)
{
    if (mode == Receive)
        ctx.switchState(&ctx.idleState);
}

void PaDefenderContext::Protection::initialize(float power, float swr)
{
    WatchState::initialize(power, swr);
    // Taken before the first cut, as this is the value given back at receive. One field serves
    // both paths because only one state is current at a time.
    ctx.savedDrive = ctx.*path.drive;
}

void PaDefenderContext::Protection::process()
{
    // A reference into the context, so the lowered value is what announce() sends and the getters
    // return.
    float& drive = ctx.*path.drive;
    // Once at nothing the drive stays there without a word until the return to receive.
    if (!tooHigh() || drive <= 0.0f)
        return;
    // One step per tick, stopped at zero: 0.50 becomes 0.48, and 0.01 becomes 0 instead of going
    // negative.
    const double next = double(drive) - kDriveStep;
    drive = next > 0.0 ? float(next) : 0.0f;
    ctx.announce(path);
}

// The drive is not raised again while transmitting, whatever the SWR does: only the return
// to receive gives it back.
void PaDefenderContext::Protection::setMode(Mode mode)
{
    if (mode == Receive)
        ctx.switchState(&path.restore(ctx));
}

void PaDefenderContext::RestoreDrive::initialize(float, float)
{
    // The state object is reused, so the mode from an earlier round is cleared, and before
    // restore() emits, or a transmission keyed from a slot would be lost.
    pending = Receive;
    ctx.restore(path, ctx.savedDrive);
}

// Leaves on the first tick after entry, for either path, whichever one was protected before.
void PaDefenderContext::RestoreDrive::process()
{
    if (pending == Mox)
        ctx.switchState(&ctx.observationState);
    else if (pending == Tune)
        ctx.switchState(&ctx.observationTuneState);
    else
        ctx.switchState(&ctx.idleState);
}

// The last mode before the tick wins: Mox followed by Receive ends in idle.
void PaDefenderContext::RestoreDrive::setMode(Mode mode)
{
    if (mode == Receive || mode == Mox || mode == Tune)
        pending = mode;
}
