#pragma once
#include <QBasicTimer>
#include <QObject>

#include <memory>

struct SensorProc;

// Smooths the peak and RMS readings of a power meter every 10 ms and adds a slowly
// decaying hold to each, so that short peaks stay visible.
class PowerMeterProc : public QObject
{
    Q_OBJECT
public:
    static PowerMeterProc* instance();

    explicit PowerMeterProc(QObject* parent = nullptr);
    ~PowerMeterProc() override;

    float peak() const { return m_peakInput; }
    float rms() const { return m_rmsInput; }
    float peakValue() const;
    float rmsValue() const;
    float currentValue() const { return m_peakMode ? peakValue() : rmsValue(); }
    void setMode(bool peak) { m_peakMode = peak; }
    bool isPeakMeter() const { return m_peakMode; }
    void setValue(float value) { Q_UNUSED(value); }

public slots:
    void setPeak(float value);
    void setRms(float value);

protected:
    void timerEvent(QTimerEvent* event) override;
    // One filter and hold step of both readings; the timer calls it every 10 ms.
    void tick();

private:
    static constexpr int kPeriodMs = 10;
    static constexpr float kMaxReading = 300.0f;

    QBasicTimer m_timer;
    bool m_peakMode = false;
    float m_peakInput = 0.0f;
    float m_rmsInput = 0.0f;
    float m_peakFiltered = 0.0f;
    float m_rmsFiltered = 0.0f;
    float m_peakOutput = 0.0f;
    float m_rmsOutput = 0.0f;
    std::unique_ptr<SensorProc> m_peakFilter;
    std::unique_ptr<SensorProc> m_rmsFilter;
    std::unique_ptr<float> m_peakHold;
    std::unique_ptr<float> m_rmsHold;
};
