#pragma once
#include <string>

#include "scene/SceneSignal.h"

namespace zvsim {

// A scene signal as one word of the control channel and the command line:
//   KIND[,KEY=VALUE]...
// Every kind takes f=<offset Hz from the receiver's centre, |f| <= 156250> or
// at=<absolute Hz, 0-500000000> (the station stays there when the receiver is retuned) and
// l=<level dBFS, -200-0>; the defaults are f=0 and l=-20. The kinds and their own keys:
//   tone                          one complex tone (a carrier)
//   am        tone=1000 depth=0.5 carrier level, tone Hz, modulation depth 0-1
//   usb | lsb tone=1000           suppressed carrier at f, the tone above (usb) or below (lsb)
//   cw        on=60 off=60 rise=5 fall=5
//                                 keyed carrier, ms: key down for on, up for off; raised-cosine
//                                 edges of rise (<= on) and fall (<= off)
//   nfm       tone=1000 dev=2500 ctcss=0 ctcssdev=375
//                                 peak deviation Hz; a subaudible tone (Hz, 0 none) and its deviation
//   wfm       left=1000 right=2500 la=1 ra=1 pilot=0.1 dev=75000
//                                 stereo broadcast: each channel's tone Hz and amplitude 0-1, the
//                                 19 kHz pilot as a share of the deviation, full-scale deviation Hz
//   impulses  rate=100 width=10   bursts a second, each width us long at level l (its peak)
// Numbers are decimal (a sign, a point and an exponent allowed). Tone frequencies are above 0
// and at most 50000 Hz, deviations above 0 and at most 100000 Hz.
bool parseSignal(const std::string& text, zvscene::SceneSignal& out, std::string& error);
// The word that parseSignal reads back into the same signal.
std::string formatSignal(const zvscene::SceneSignal& s);
// A finite decimal number that is the whole text; a whole number within [low, high] for
// readWhole.
bool readNumber(const std::string& text, double& out);
bool readWhole(const std::string& text, double low, double high, long& out);
// The shortest decimal text that reads back as the same double (whole numbers in full).
std::string shortest(double v);

} // namespace zvsim
