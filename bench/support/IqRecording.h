#pragma once
// Reads an IQ recording (24-bit stereo, I then Q) for the demo's tools, in the plain WAVE
// layout, with an "auxi" chunk or in the recorder's own layout, whose data tag has no size;
// samples come back scaled to -1..1.
#include <QByteArray>
#include <QString>

#include <vector>

#include "Dsp/blocks/DspTypes.h"

namespace zvbench
{
// The file's bytes as a recording. False, with the reason in error, for bytes that are not
// such a recording: every chunk must lie inside the file. A stream rate, which the file can
// only hold in whole hertz, comes back exact (39062 as 39062.5).
bool parseIqRecording(const QByteArray& bytes, std::vector<COMPLEX>& iq, double& rate, QString& error);
// The same for a file; the reason names the file.
bool readIqRecording(const QString& path, std::vector<COMPLEX>& iq, double& rate, QString& error);
// The share of the samples (0-1) with I or Q at full scale, where a recording that clipped
// holds its clipped samples: such a recording distorts every station in it.
double fullScaleShare(const std::vector<COMPLEX>& iq);
} // namespace zvbench
