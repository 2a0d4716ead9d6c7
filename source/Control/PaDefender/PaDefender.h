#pragma once
#include <QObject>
#include <QString>
#include <QTimer>

/// Protects the power amplifier against a bad antenna: while the forward power is above a
/// floor and the SWR above the user's threshold it tells the host once and lowers the drive
/// step by step; at the return to receive it gives the drive back. Transmit (MOX) and tune
/// are watched apart, each with its own floor and its own drive. GUI thread only.
class PaDefenderContext : public QObject
{
    Q_OBJECT
public:
    enum Mode { Receive = 0, Mox = 1, Tune = 2 };
    Q_ENUM(Mode)

    // What tells the transmit path from the tune path: its floor, its drive, its signal and
    // its states.
    struct Path;

    class State
    {
    public:
        explicit State(PaDefenderContext& context)
            : ctx(context)
        {
        }
        virtual ~State() = default;
        virtual void initialize(float power, float swr)
        {
            Q_UNUSED(power)
            Q_UNUSED(swr)
        }
        virtual void finalize() { }
        virtual void process() { }
        virtual void setPower(float watts) { Q_UNUSED(watts) }
        virtual void setSwr(float value) { Q_UNUSED(value) }
        virtual void setMode(Mode mode) { Q_UNUSED(mode) }
        virtual void setDrive(float value) { Q_UNUSED(value) }
        virtual void setTuneDrive(float value) { Q_UNUSED(value) }

        float swrThreshold = 3.5f;

    protected:
        PaDefenderContext& ctx;
    };

    class IdleState final : public State
    {
    public:
        using State::State;
        void setMode(Mode mode) override;
    };

    // The observing and protecting states judge their own copies of the readings.
    class WatchState : public State
    {
    public:
        WatchState(PaDefenderContext& context, const Path& path)
            : State(context)
            , path(path)
        {
        }
        void initialize(float power, float swr) override;
        void setPower(float watts) override { power = watts; }
        void setSwr(float value) override { swr = value; }

    protected:
        bool tooHigh() const;

        const Path& path;
        float power = 0.0f;
        float swr = 1.0f;
    };

    class Observation : public WatchState
    {
    public:
        using WatchState::WatchState;
        void process() override;
        void setMode(Mode mode) override;
    };

    class Protection : public WatchState
    {
    public:
        using WatchState::WatchState;
        void initialize(float power, float swr) override;
        void process() override;
        void setMode(Mode mode) override;
    };

    class RestoreDrive : public State
    {
    public:
        RestoreDrive(PaDefenderContext& context, const Path& path)
            : State(context)
            , path(path)
        {
        }
        void initialize(float power, float swr) override;
        void process() override;
        void setMode(Mode mode) override;

    private:
        const Path& path;
        // A transmission keyed between the return to receive and this state's tick.
        Mode pending = Receive;
    };

    class ObservationState final : public Observation
    {
    public:
        explicit ObservationState(PaDefenderContext& context);
    };
    class ObservationTuneState final : public Observation
    {
    public:
        explicit ObservationTuneState(PaDefenderContext& context);
    };
    class ProtectionState final : public Protection
    {
    public:
        explicit ProtectionState(PaDefenderContext& context);
    };
    class ProtectionTuneState final : public Protection
    {
    public:
        explicit ProtectionTuneState(PaDefenderContext& context);
    };
    class RestoreDriveState final : public RestoreDrive
    {
    public:
        explicit RestoreDriveState(PaDefenderContext& context);
    };
    class RestoreTuneDriveState final : public RestoreDrive
    {
    public:
        explicit RestoreTuneDriveState(PaDefenderContext& context);
    };

    explicit PaDefenderContext(QObject* parent = nullptr);
    ~PaDefenderContext() override;

    void open();
    void close();
    bool isOpen() const { return opened; }
    // Whether the 20 ms tick runs: while open, in every state but the idle one.
    bool isTicking() const { return timer.isActive(); }

    void setPower(float watts);
    void setSwr(float value);
    void setMode(unsigned int transceiver, Mode mode);
    void setMode(Mode mode);
    void setDrive(float value);
    void setTuneDrive(float value);
    void setSwrThreshold(float value);

    void switchState(State* p);
    void restoreDrive(float value);
    void restoreTuneDrive(float value);
    void sendAlert(const QString& text);

    float transmitDrive() const { return drive; }
    float tuneDriveValue() const { return tuneDrive; }
    float lastPower() const { return power; }
    float lastSwr() const { return swr; }
    unsigned int currentTransceiver() const { return transceiver; }
    // The SWR above which a transmission is protected.
    float swrThreshold() const { return observationState.swrThreshold; }
    const State* currentStateObject() const { return currentState; }

public slots:
    void onProcess();

signals:
    void driveChanged(unsigned int transceiver, float drive);
    void tuneDriveChanged(unsigned int transceiver, float drive);
    void alert(QString text);

private:
    void restore(const Path& path, float value);
    // The idle state does nothing on a tick, so the timer sleeps there and wakes no thread
    // for hours of receiving.
    void tickWhileNeeded();
    // Tells the host the path's drive.
    void announce(const Path& path);

    IdleState idleState;
    ProtectionState protectionState;
    ProtectionTuneState protectionTuneState;
    ObservationState observationState;
    ObservationTuneState observationTuneState;
    RestoreDriveState restoreDriveState;
    RestoreTuneDriveState restoreTuneDriveState;

    State* currentState;
    float drive = 0.0f;
    float tuneDrive = 0.0f;
    float savedDrive = 0.0f;
    float power = 0.0f;
    float swr = 1.0f;
    unsigned int transceiver = 0;
    bool opened = false;
    QTimer timer;
};
