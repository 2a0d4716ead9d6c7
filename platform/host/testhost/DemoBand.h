#pragma once
// The demo's band of stations and the dial frequencies the road tunes its receivers to: the
// road puts the stations into the simulator and marks them in its panoramas, and the picture
// of the road's IQ recording marks them too.
#include <vector>

#include "host/testhost/PanoramaPicture.h"
#include "scene/SceneSignal.h"

namespace zvroad {

// One station of the demo's band: on receiver 0 or 1 at the signal's offset from its centre.
struct DemoStation
{
    int receiver;
    const char* name;
    zvscene::SceneSignal signal;
};
const std::vector<DemoStation>& demoBand();

// Where the road's setters tune receiver 0 or 1, in Hz; the recording is made there.
double roadFrequencyHz(int receiver);

// The stations of one receiver as marks of a panorama of spanHz centred on centreHz, each
// with its name and dial frequency. The simulated transceiver samples its band with no filter
// before the rate, so what a station sends past one edge of the span comes back in at the
// other: such a stretch is marked too, where it comes in.
std::vector<PanoramaMark> demoMarks(int receiver, double centreHz, double spanHz);

// How far a station's spectrum reaches below and above its dial frequency in a panorama, in
// Hz (low <= 0 <= high).
struct Reach
{
    double low = 0.0;
    double high = 0.0;
};
Reach stationReach(const zvscene::SceneSignal& signal);

} // namespace zvroad
