#pragma once
#include <QObject>
#include <QTimer>
#include <QtGlobal>

#include <functional>

namespace tq::atu
{

/// Runs one automatic tune of the antenna tuner: zero state, a look at the SWR at 30 % tune
/// drive, carrier down to nothing, a ramp up to a fixed low power, the tuner's own tune, its
/// confirmation, the result and the user's tune drive given back. It sends nothing itself:
/// device control turns its signals into commands and host calls. GUI thread only.
class AtuContext : public QObject
{
    Q_OBJECT
public:
    enum Status : qint64 { Tuned = 0, Failed = 1, HighSwr = 2, InProgress = 3 };
    Q_ENUM(Status)

    /// Milliseconds of a monotonic clock; tests replace it to put the windows' edges exactly.
    using Clock = std::function<qint64()>;

    class State
    {
    public:
        explicit State(AtuContext& context)
            : ctx(context)
        {
        }
        virtual ~State() = default;
        virtual void initialize() { }
        virtual void finalize() { }
        virtual void process() { }
        virtual void start(unsigned int transceiver) { Q_UNUSED(transceiver) }
        virtual void terminate() { }
        virtual void setAtuFlag(bool flag) { Q_UNUSED(flag) }

    protected:
        AtuContext& ctx;
    };

    // Measures a state's window on the context's clock.
    class ElapsedTimer
    {
    public:
        explicit ElapsedTimer(const AtuContext& context)
            : ctx(context)
        {
        }
        void restart() { started = ctx.clock(); }
        qint64 elapsed() const { return ctx.clock() - started; }

    private:
        const AtuContext& ctx;
        qint64 started = 0;
    };

    class IdleState : public State
    {
    public:
        using State::State;
        void start(unsigned int transceiver) override;
    };

    class ObservationState : public State
    {
    public:
        explicit ObservationState(AtuContext& context)
            : State(context)
            , timer(context)
        {
        }
        void initialize() override;
        void process() override;
        void terminate() override;

    private:
        ElapsedTimer timer;
    };

    class WaitPowerDownState : public State
    {
    public:
        using State::State;
        void initialize() override;
        void process() override;
        void terminate() override;
    };

    class PowerUpState : public State
    {
    public:
        using State::State;
        void process() override;
        void terminate() override;
    };

    class TunningState : public State
    {
    public:
        using State::State;
        void initialize() override;
        void finalize() override;
        void process() override;
        void terminate() override;
        void setAtuFlag(bool flag) override;
    };

    class WaitStatusState : public State
    {
    public:
        explicit WaitStatusState(AtuContext& context)
            : State(context)
            , timer(context)
        {
        }
        void initialize() override;
        void process() override;
        void terminate() override;
        void setAtuFlag(bool flag) override;
        // The window opens now; until then only a raised flag ends the wait.
        void openWindow();

    private:
        ElapsedTimer timer;
        bool windowOpen = true;
    };

    class SendResultState : public State
    {
    public:
        using State::State;
        void process() override;
    };

    class RestorePowerState : public State
    {
    public:
        using State::State;
        void process() override;
    };

    explicit AtuContext(QObject* parent = nullptr);
    ~AtuContext() override;

    bool isOpen() const { return opened; }
    // Whether the 20 ms tick runs: while open, in every state but the idle one.
    bool isTicking() const { return timer.isActive(); }
    void open();
    void close();

    void start(unsigned int transceiver);
    void terminate();

    void setPower(float watts);
    void setSwr(float value);
    void setAtuFlag(bool flag);
    void setDrive(float value);
    /// The confirmation window counts from the end of the tuning request as the tuner
    /// answered it. Whoever exchanges that end after the state change that announced it
    /// holds the window at `end()` and opens it once the exchange has returned; without a
    /// hold it opens on entering the wait.
    void holdStatusWindow();
    void openStatusWindow();

    void switchState(State* p);

    /// The SWR latched when the tuner confirmed: the success message shows it.
    float lastResultSwr() const { return resultSwr; }
    float tuneDrive() const { return drive; }
    float lastPower() const { return power; }
    float lastSwr() const { return swr; }
    const State* currentStateObject() const { return currentState; }

    void setClock(Clock source);

public slots:
    void onProcess();

signals:
    void tuneDriveChanged(unsigned int transceiver, float drive);
    void status(tq::atu::AtuContext::Status value);
    void begin();
    void end();
    void atuDefault();
    void finish();
    void lock();
    void unlock();

private:
    qint64 clock() const { return clockSource(); }
    // Ends a tune before its result: the saved drive goes back on the next tick.
    void cutTune();
    // The idle state does nothing on a tick, so the timer sleeps there and wakes no thread
    // between tunes.
    void tickWhileNeeded();

    unsigned int transceiver = 0;
    float drive = 0.0f;
    float savedDrive = 0.0f;
    float power = 0.0f;
    float swr = 1.0f;
    float resultSwr = 1.0f;
    const float highSwrLevel = 5.1f;
    bool atuFlag = false;
    bool opened = false;
    bool statusWindowHeld = false;

    IdleState idleState;
    ObservationState observationState;
    WaitPowerDownState waitPowerDownState;
    PowerUpState powerUpState;
    TunningState tunningState;
    WaitStatusState waitStatusState;
    SendResultState sendResultState;
    RestorePowerState restorePowerState;

    State* currentState;
    Status result = InProgress;
    QTimer timer;
    Clock clockSource;
};

} // namespace tq::atu
