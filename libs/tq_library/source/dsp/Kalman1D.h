#pragma once

// Scalar Kalman filter: one state, one measurement per step.
class Kalman1D
{
public:
    // Process noise, measurement noise, transition, observation.
    Kalman1D(double Q, double R, double F, double H);

    void init(double x, double P);
    // One predict-and-update step on the measurement z; returns the new state.
    double filtering(double z);

    double state() const { return m_x; }
    double variance() const { return m_P; }
    double predictedState() const { return m_xp; }
    double predictedVariance() const { return m_Pp; }

private:
    double m_F;
    double m_Q;
    double m_H;
    double m_R;
    double m_x = 0.0;
    double m_P = 0.1;
    double m_xp = 0.0;
    double m_Pp = 0.0;
};
