#include "AtuControl.h"

#include "Control/ATU/InputClamp.h"
#include "timer/TickWhile.h"
#include "tq_assert.h"

#include <QElapsedTimer>

#include <algorithm>

namespace tq::atu
{

namespace
{

constexpr int kTickMs = 20;

// The carrier at which the SWR is judged before the tuner is bothered.
constexpr float kObservationDrive = 0.3f;
constexpr qint64 kObservationMs = 300;
// Below this the carrier counts as gone and the ramp may begin.
constexpr float kPowerDownWatts = 1.0f;
// The ramp's step per tick and the power the tuner tunes at.
constexpr double kRampStep = 0.02;
constexpr float kTuneWatts = 12.0f;
constexpr float kFullDrive = 1.0f;
// How long after the tuning request ends the tuner may take to raise its flag again.
constexpr qint64 kStatusWindowMs = 200;

constexpr float kMaxPowerWatts = 150.0f;
constexpr float kMinSwr = 1.0f;
constexpr float kMaxSwr = 11.0f;

qint64 monotonicMs()
{
    QElapsedTimer now;
    now.start();
    return now.msecsSinceReference();
}

} // namespace

AtuContext::AtuContext(QObject* parent)
    : QObject(parent)
    , idleState(*this)
    , observationState(*this)
    , waitPowerDownState(*this)
    , powerUpState(*this)
    , tunningState(*this)
    , waitStatusState(*this)
    , sendResultState(*this)
    , restorePowerState(*this)
    , currentState(&idleState)
    , timer(this)
    , clockSource(monotonicMs)
{
    timer.setInterval(kTickMs);
    connect(&timer, &QTimer::timeout, this, &AtuContext::onProcess);
}

AtuContext::~AtuContext()
{
    if (!opened)
        return;
    currentState->terminate();
    emit unlock();
    timer.stop();
    opened = false;
}

void AtuContext::open()
{
    if (opened)
        return;
    opened = true;
    tickWhileNeeded();
}

void AtuContext::close()
{
    if (!opened)
        return;
    opened = false;
    tickWhileNeeded();
}

void AtuContext::start(unsigned int transceiver)
{
    if (!opened)
        return;
    emit lock();
    currentState->start(transceiver);
}

void AtuContext::terminate()
{
    if (!opened)
        return;
    currentState->terminate();
    emit unlock();
}

void AtuContext::setPower(float watts)
{
    if (opened)
        power = clampInput(watts, 0.0f, kMaxPowerWatts);
}

void AtuContext::setSwr(float value)
{
    if (opened)
        swr = clampInput(value, kMinSwr, kMaxSwr);
}

void AtuContext::setAtuFlag(bool flag)
{
    currentState->setAtuFlag(flag);
}

void AtuContext::setDrive(float value)
{
    drive = clampInput(value, 0.0f, kFullDrive);
}

void AtuContext::holdStatusWindow()
{
    statusWindowHeld = true;
}

void AtuContext::openStatusWindow()
{
    statusWindowHeld = false;
    // A tune cut off during the exchange is no longer waiting: nothing to open.
    if (currentState == &waitStatusState)
        waitStatusState.openWindow();
}

void AtuContext::switchState(State* p)
{
    TQ_ASSERT(p != nullptr);
    if (p == currentState)
        return;
    currentState->finalize();
    currentState = p;
    p->initialize();
    tickWhileNeeded();
}

void AtuContext::tickWhileNeeded()
{
    tq::tickWhile(timer, opened && currentState != &idleState);
}

void AtuContext::cutTune()
{
    switchState(&restorePowerState);
    emit finish();
}

void AtuContext::setClock(Clock source)
{
    clockSource = source ? std::move(source) : Clock(monotonicMs);
}

void AtuContext::onProcess()
{
    currentState->process();
}

void AtuContext::IdleState::start(unsigned int transceiver)
{
    // A hold whose exchange never came back must not keep this tune's window shut.
    ctx.statusWindowHeld = false;
    ctx.savedDrive = ctx.drive;
    ctx.transceiver = transceiver;
    ctx.switchState(&ctx.observationState);
}

void AtuContext::ObservationState::initialize()
{
    emit ctx.atuDefault();
    // Only the carrier changes: the user's drive is what the tune gives back at its end.
    emit ctx.tuneDriveChanged(ctx.transceiver, kObservationDrive);
    timer.restart();
}

void AtuContext::ObservationState::process()
{
    if (timer.elapsed() < kObservationMs)
        return;
    if (ctx.swr > ctx.highSwrLevel) {
        emit ctx.status(HighSwr);
        ctx.cutTune();
        return;
    }
    ctx.switchState(&ctx.waitPowerDownState);
}

void AtuContext::ObservationState::terminate()
{
    ctx.cutTune();
}

void AtuContext::WaitPowerDownState::initialize()
{
    ctx.drive = 0.0f;
    emit ctx.tuneDriveChanged(ctx.transceiver, ctx.drive);
}

void AtuContext::WaitPowerDownState::process()
{
    if (ctx.power > kPowerDownWatts)
        return;
    ctx.switchState(&ctx.powerUpState);
}

void AtuContext::WaitPowerDownState::terminate()
{
    ctx.cutTune();
}

void AtuContext::PowerUpState::process()
{
    if (ctx.power >= kTuneWatts) {
        ctx.switchState(&ctx.tunningState);
        return;
    }
    // Full drive without reaching the tuning power: a broken carrier path or a dummy load
    // the meter cannot see. Driving on would only hand the host values past full scale.
    if (ctx.drive >= kFullDrive) {
        ctx.result = Failed;
        ctx.switchState(&ctx.sendResultState);
        return;
    }
    ctx.drive = float(std::min(double(ctx.drive) + kRampStep, double(kFullDrive)));
    emit ctx.tuneDriveChanged(ctx.transceiver, ctx.drive);
}

void AtuContext::PowerUpState::terminate()
{
    ctx.cutTune();
}

void AtuContext::TunningState::initialize()
{
    // The tuner clears its flag while it works; until then the flag is taken as set.
    ctx.atuFlag = true;
    emit ctx.begin();
}

void AtuContext::TunningState::finalize()
{
    emit ctx.end();
}

void AtuContext::TunningState::process()
{
    if (!ctx.atuFlag)
        ctx.switchState(&ctx.waitStatusState);
}

void AtuContext::TunningState::terminate()
{
    ctx.cutTune();
}

void AtuContext::TunningState::setAtuFlag(bool flag)
{
    ctx.atuFlag = flag;
}

void AtuContext::WaitStatusState::initialize()
{
    ctx.result = InProgress;
    windowOpen = !ctx.statusWindowHeld;
    timer.restart();
}

void AtuContext::WaitStatusState::openWindow()
{
    windowOpen = true;
    timer.restart();
}

void AtuContext::WaitStatusState::process()
{
    if (ctx.atuFlag) {
        ctx.result = Tuned;
        ctx.resultSwr = ctx.swr;
        ctx.switchState(&ctx.sendResultState);
        return;
    }
    if (windowOpen && timer.elapsed() > kStatusWindowMs) {
        ctx.result = Failed;
        ctx.switchState(&ctx.sendResultState);
    }
}

void AtuContext::WaitStatusState::terminate()
{
    ctx.cutTune();
}

void AtuContext::WaitStatusState::setAtuFlag(bool flag)
{
    ctx.atuFlag = flag;
}

void AtuContext::SendResultState::process()
{
    emit ctx.finish();
    emit ctx.status(ctx.result);
    ctx.switchState(&ctx.restorePowerState);
}

void AtuContext::RestorePowerState::process()
{
    // The host's echo of this drive arrives after TUNE has ended, when device control no
    // longer passes it on; without this the next tune would save the ramp's last step.
    ctx.drive = ctx.savedDrive;
    emit ctx.tuneDriveChanged(ctx.transceiver, ctx.savedDrive);
    ctx.switchState(&ctx.idleState);
}

} // namespace tq::atu
