/*
 * Measures the time since construction or the latest start().
 */
#pragma once
#include <QElapsedTimer>

// Stopwatch; every command-channel request carries one for its time-outs.
class orvxTimer
{
public:
    orvxTimer() { m_timer.start(); }
    void start() { m_timer.restart(); }
    double getMicroSeconds() const { return static_cast<double>(m_timer.nsecsElapsed()) / 1000.0; }
    // Whole milliseconds, unlike getMicroSeconds(): after 2.7 ms this gives 2.0, and getSeconds()
    // 0.002.
    double getMilliSeconds() const { return static_cast<double>(m_timer.elapsed()); }
    double getSeconds() const { return static_cast<double>(m_timer.elapsed()) / 1000.0; }

private:
    QElapsedTimer m_timer;
};
