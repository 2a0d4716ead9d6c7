#pragma once
// Reads an IQ recording in the plain WAVE layout (24-bit stereo, I then Q) for the demo's
// tools; samples come back scaled to -1..1.
#include <QString>

#include <vector>

#include "Dsp/DspTypes.h"

namespace zvbench
{
// False, with the reason on standard error, for a file that is not such a recording.
bool readIqRecording(const QString& path, std::vector<COMPLEX>& iq, double& rate);
} // namespace zvbench
