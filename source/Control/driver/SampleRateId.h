#pragma once
#include <QMetaType>

/// Index of the stream sample rate, the same as the rate selectors and the per-rate tables.
enum SampleRateId : int {
    SampleRate39kHz = 0, // 39062.5 Hz
    SampleRate78kHz = 1, // 78125 Hz
    SampleRate156kHz = 2, // 156250 Hz
    SampleRate312kHz = 3, // 312500 Hz
};

/// Clamps any index, such as the -1 of an emptied combo box, to a rate.
constexpr SampleRateId toSampleRateId(int index)
{
    return index < SampleRate39kHz ? SampleRate39kHz
        : index > SampleRate312kHz ? SampleRate312kHz
                                   : static_cast<SampleRateId>(index);
}

Q_DECLARE_METATYPE(SampleRateId)
