/*
 * Predicts state and variance from the previous step, then corrects both by gain K; without init,
 * filtering starts from state 0 and variance 0.1.
 */
#include "Kalman1D.h"

Kalman1D::Kalman1D(double Q, double R, double F, double H) : m_F(F), m_Q(Q), m_H(H), m_R(R) { }

void Kalman1D::init(double x, double P)
{
    m_x = x;
    m_P = P;
}

double Kalman1D::filtering(double z)
{
    m_xp = m_F * m_x;
    m_Pp = m_F * m_F * m_P + m_Q;
    const double K = m_H * m_Pp / (m_H * m_H * m_Pp + m_R);
    m_x = m_xp + K * (z - m_H * m_xp);
    m_P = (1.0 - K * m_H) * m_Pp;
    return m_x;
}
