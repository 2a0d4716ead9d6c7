#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QSharedPointer>
#include <QVector>

class KeyControlItem;
class QSettings;

// Turns knob tick counts into step counts for the host's radio state; the frequency knobs
// accelerate while turned fast (step id 0) or pass raw counts with a fixed step (ids 1..4).
class KnobControl : public QObject
{
    Q_OBJECT
public:
    enum StepId { Step0 = 0, Step1 = 1, Step10 = 2, Step50 = 3, Step100 = 4 };

    // Acceleration state of one frequency knob of one transceiver, both channels.
    struct Averager
    {
        double gain[2] = {1.0, 1.0};
        QElapsedTimer timer[2];
        qint32 slowCount[2] = {0, 0};
    };

    static KnobControl* instance();
    explicit KnobControl(QObject* parent = nullptr);

    void writeSettings(QSettings* settings);
    void readSettings(QSettings* settings);
    int getStepHz(StepId id) const;
    // Observers of the VOX, COMP, NB1 and NB2 knobs; not owned, null ignored.
    void addControlItem(KeyControlItem* item);

signals:
    void vfoChanged(uint transceiver, uint channels, int steps);
    void ifChanged(uint transceiver, uint channels, int steps);
    void vfoChanged2(uint transceiver, uint channels, int steps);
    void ifChanged2(uint transceiver, uint channels, int steps);
    void stepsMicChanged(int value);
    void stepsCWChanged(int value);
    void stepsVOXChanged(int value);
    void stepsCOMPChanged(int value);
    void stepsMONChanged(int value);
    void stepsNB1Changed(int value);
    void stepsNB2Changed(int value);
    void stepsPwrChanged(int value);
    void stepsAFChanged(uint transceiver, int value);
    void stepsRFChanged(uint transceiver, int value);
    void stepsSQLChanged(uint transceiver, int value);
    void stepsSHIFTChanged(uint transceiver, int value);
    void stepsWIDTHChanged(uint transceiver, int value);
    void stepsTNFPChanged(uint transceiver, int value);
    void stepsTNFWChanged(uint transceiver, int value);
    void multiStep(uint index, int value);
    void stepChanged(int);
    void stepsRitChanged(uint transceiver, int value);
    void stepsXitChanged(uint transceiver, int value);

public slots:
    void setStepsVFO(uint transceiver, uint channels, int value);
    void setStepsIF(uint transceiver, uint channels, int value);
    void setStepsMic(int value);
    void setStepsCW(int value);
    void setStepsVOX(int value);
    void setStepsCOMP(int value);
    void setStepsMON(int value);
    void setStepsNB1(int value);
    void setStepsNB2(int value);
    void setStepsPower(int value);
    void setStepsAF(uint transceiver, int value);
    void setStepsRF(uint transceiver, int value);
    void setStepsSQL(uint transceiver, int value);
    void setStepsSHIFT(uint transceiver, int value);
    void setStepsWIDTH(uint transceiver, int value);
    void setStepsTNFP(uint transceiver, int value);
    void setStepsTNFW(uint transceiver, int value);
    void setStepsRit(uint transceiver, int value);
    void setStepsXit(uint transceiver, int value);
    void setMultiStep(uint index, int value);
    void setShowSettings(bool state);
    bool showSettings();
    void switchStep();
    void setCurrentStepId(int index);
    int currentStep();

private:
    // Accelerated count for one event, or false when nothing is to be emitted.
    bool accelerate(QVector<QSharedPointer<Averager>>& averagers, uint transceiver, uint channels, int value,
                    int& steps);
    template <typename Call>
    void forEachObserver(Call call);

    QVector<QSharedPointer<Averager>> m_vfoAveragers;
    QVector<QSharedPointer<Averager>> m_ifAveragers;
    QVector<KeyControlItem*> m_observers;
    bool m_showSettings = false;
    int m_stepId = Step0;
};

// Turns tick counts into a fractional offset whose speed adapts to how fast the knob turns.
class KnobAdaptiveValue
{
public:
    KnobAdaptiveValue();
    void setSteps(int steps);
    float calkGain(int n, int ms) const;
    float averaging(float x) const;
    float value() const;
    float getOffset();
    bool ready() const;
    float speed() const { return m_speed; }
    float offset() const { return m_offset; }

private:
    float m_speed = 0.0f;
    float m_offset = 0.0f;
    qint32 m_direction = 1;
    QElapsedTimer m_timer;
};

// Accumulates tick counts into a value that grows faster the longer the knob keeps turning.
class KnobFixedValue
{
public:
    KnobFixedValue();
    void setSteps(int steps);
    float averaging(float x) const;
    float getOffset();
    bool ready() const;
    float value() const { return m_value; }

private:
    float m_value = 0.0f;
    qint32 m_direction = 1;
    QElapsedTimer m_timer;
};
