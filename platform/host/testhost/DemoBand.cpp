#include "host/testhost/DemoBand.h"

#include <algorithm>
#include <cmath>

namespace zvroad {

namespace
{
// How far below a station's strongest line its weakest still shows in a panorama: the
// demo's stations stand about 80 dB above its floor.
constexpr double kVisibleDb = 80.0;
} // namespace

const std::vector<DemoStation>& demoBand()
{
    using S = zvscene::SceneSignal;
    static const std::vector<DemoStation> band {
        { 0, "AM", S::am(-6000.0, -40.0) },
        { 0, "USB", S::ssb(2000.0, -50.0, true) },
        { 0, "LSB", S::ssb(-14000.0, -50.0, false) },
        { 0, "CW", S::cw(8000.0, -55.0) },
        { 0, "NFM", S::nfm(15000.0, -45.0, 1000.0, 2500.0) },
        { 1, "NFM", S::nfm(-9000.0, -45.0, 1000.0, 2500.0) },
        { 1, "AM", S::am(5000.0, -45.0, 400.0) },
        { 1, "carrier", S::tone(14000.0, -60.0) },
    };
    return band;
}

double roadFrequencyHz(int receiver)
{
    return receiver == 0 ? 14200000.0 : 7100000.0;
}

Reach stationReach(const zvscene::SceneSignal& s)
{
    using K = zvscene::SceneSignal::Kind;
    switch (s.kind) {
    case K::Am:
        return { -s.toneHz, s.toneHz };
    case K::Usb:
        return { 0.0, s.toneHz };
    case K::Lsb:
        return { -s.toneHz, 0.0 };
    case K::Nfm: {
        // A tone's FM sends a line at each multiple n of the tone, of the Bessel function
        // J_n(deviation / tone): as far out as the lines stand within kVisibleDb of the
        // strongest, what a panorama's floor leaves in sight.
        const double beta = s.deviationHz / s.toneHz;
        const int orders = int(beta) + 30;
        double strongest = 0.0;
        for (int n = 0; n <= orders; ++n)
            strongest = std::max(strongest, std::abs(std::cyl_bessel_j(double(n), beta)));
        int reach = 0;
        for (int n = 0; n <= orders; ++n)
            if (20.0 * std::log10(std::abs(std::cyl_bessel_j(double(n), beta)) / strongest) >= -kVisibleDb)
                reach = n;
        return { -reach * s.toneHz, reach * s.toneHz };
    }
    default:
        return {};
    }
}

std::vector<PanoramaMark> demoMarks(int receiver, double centreHz, double spanHz)
{
    std::vector<PanoramaMark> marks;
    const double edge = spanHz / 2.0;
    for (const DemoStation& station : demoBand()) {
        if (station.receiver != receiver)
            continue;
        const double at = station.signal.offsetHz;
        const QString name = QStringLiteral("%1 %2 MHz")
                                 .arg(QString::fromLatin1(station.name))
                                 .arg((centreHz + at) / 1e6, 0, 'f', 3);
        marks.push_back({ at, name });
        // The stretch past an edge comes in at the other one: marked in its middle.
        const Reach r = stationReach(station.signal);
        if (at + r.high > edge)
            marks.push_back({ (-edge + (at + r.high - spanHz)) / 2.0, name + QStringLiteral(": sidebands past the right edge, folded in") });
        if (at + r.low < -edge)
            marks.push_back({ (edge + (at + r.low + spanHz)) / 2.0, name + QStringLiteral(": sidebands past the left edge, folded in") });
    }
    return marks;
}

} // namespace zvroad
