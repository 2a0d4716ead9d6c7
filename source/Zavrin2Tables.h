#pragma once
#include <QStringList>
#include <QtGlobal>

#include <vector>

// Per-rate tables of the stream, all indexed by the sample-rate index 0..3 (39062.5, 78125,
// 156250, 312500 Hz): the order of the rate selector, the device menu and the start command.
// Read them with bounds checking (at()); one shared definition serves every source file.

inline const QStringList listSampleRate { "39062.5", "78125", "156250", "312500" };
inline const QStringList listCicGain { "0", "0", "0", "0" };
inline const QStringList listDecimate { "0", "1", "2", "3" };

inline const std::vector<double> sampleRateList { 39062.5, 78125.0, 156250.0, 312500.0 };
// Width of the panorama without the slopes of the decimation filters.
inline const std::vector<double> sampleRateSpList { 36000.0, 72000.0, 144000.0, 288000.0 };
inline const std::vector<quint64> cicGainList { 0, 0, 0, 0 };
inline const std::vector<quint64> decimateList { 0, 1, 2, 3 };

// Indexed by preamp step, not by rate.
inline const QStringList listPreamp { "-20dB", "-10dB", "0dB", "+10dB" };

// The start command sends one of these as a whole, picked by the rate index.
inline const std::vector<quint32> timeDelay39kHz { 4, 4, 4, 3, 3, 3, 3, 3 };
inline const std::vector<quint32> timeDelay78kHz { 4, 4, 3, 3, 3, 3, 3, 3 };
inline const std::vector<quint32> timeDelay156kHz { 8, 6, 6, 6, 3, 3, 3, 3 };
inline const std::vector<quint32> timeDelay312kHz { 9, 9, 9, 9, 9, 9, 9, 9 };
