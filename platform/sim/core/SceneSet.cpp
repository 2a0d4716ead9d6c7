/*
 * Keeps a description per receiver of what it should hear and turns it into a running sample
 * source. The description in m_settings outlives the sources: control, setTone and clear edit it,
 * and rebuild makes either the synthetic band or a scene from it. No source exists until start has
 * supplied a rate, so changes made earlier are just stored and take effect then. fill draws
 * samples from whichever source the receiver has.
 */
#include "SceneSet.h"

#include "SceneText.h"

namespace zvsim {

namespace {
constexpr double kMinLevelDbfs = -200.0;
}

SceneSet::SceneSet()
{
    for (int r = 0; r < kReceivers; ++r)
        clear(r);
}

// Dropping the whole setting also drops the added signals, the noise and a seed set by request, so
// receiver 0 is back at seed 1 and receiver 1 at seed 2.
void SceneSet::clear(int receiver)
{
    Setting& s = setting(receiver);
    s = Setting{};
    s.seed = unsigned(receiver) + 1;
    rebuild(receiver);
}

void SceneSet::setTone(int receiver, double offsetHz, double levelDbfs, double noiseDbfs)
{
    Setting& s = setting(receiver);
    s.own = true;
    s.added = {zvscene::SceneSignal::tone(offsetHz, levelDbfs)};
    s.noiseDbfs = noiseDbfs;
    s.seed = unsigned(receiver) + 1;
    rebuild(receiver);
}

void SceneSet::start(double rate, int receivers)
{
    m_rate = rate;
    m_receivers = receivers;
    for (int r = 0; r < kReceivers; ++r)
        rebuild(r);
}

// Leaves at most one of m_band and m_scene set, which fill and the live test in control rely on.
// Both stay null before start and for a receiver beyond the stream's count: with one receiver,
// receiver 1 gets none.
void SceneSet::rebuild(int receiver)
{
    const auto r = std::size_t(receiver);
    m_band[r].reset();
    m_scene[r].reset();
    if (m_rate <= 0.0 || receiver >= m_receivers)
        return;
    const Setting& s = m_settings[r];
    if (!s.own) {
        m_band[r] = std::make_unique<RfScene>(m_rate, receiver);
        return;
    }
    m_scene[r] = std::make_unique<zvscene::Scene>(m_rate, s.seed);
    for (const zvscene::SceneSignal& signal : s.added)
        m_scene[r]->add(signal);
    m_scene[r]->setNoiseDbfs(s.noiseDbfs);
}

void SceneSet::fill(int receiver, double centreHz, double* iq, int pairs)
{
    const auto r = std::size_t(receiver);
    if (m_scene[r]) {
        m_scene[r]->setCentreHz(centreHz);
        m_scene[r]->generate(iq, pairs);
    } else if (m_band[r]) {
        m_band[r]->fill(iq, pairs);
    } else {
        for (int i = 0; i < 2 * pairs; ++i)
            iq[i] = 0.0;
    }
}

std::string SceneSet::show(int receiver) const
{
    const Setting& s = m_settings[std::size_t(receiver)];
    std::string lines = std::string("source ") + (s.own ? "scene" : "band") + "\n";
    for (std::size_t i = 0; i < s.added.size(); ++i)
        lines += "signal " + std::to_string(i) + ' ' + formatSignal(s.added[i]) + '\n';
    lines += "noise " + (s.noiseDbfs <= zvscene::Scene::kNoNoise ? std::string("off") : shortest(s.noiseDbfs)) + '\n';
    lines += "seed " + std::to_string(s.seed) + '\n';
    return lines;
}

bool SceneSet::control(const std::vector<std::string>& w, std::string& answer)
{
    if (w.empty() || w[0] != "scene")
        return false;
    const auto ok = [&](const std::string& data = {}) {
        answer = data + "ok\n";
        return true;
    };
    const auto err = [&](const std::string& why) {
        answer = "err " + why + "\n";
        return true;
    };
    const std::string usage = "scene add|level|noise|seed|clear|show <receiver 0|1> ...";
    long receiver = 0;
    if (w.size() < 3 || !readWhole(w[2], 0, kReceivers - 1, receiver))
        return err(usage);
    const int r = int(receiver);
    Setting& s = setting(r);
    const std::string& verb = w[1];
    // Taken before the setting changes: a receiver on the band or without a stream has no scene to
    // patch, so add and noise must call rebuild for it.
    const bool live = m_scene[std::size_t(r)] != nullptr;
    if (verb == "add" && w.size() == 4) {
        zvscene::SceneSignal signal;
        std::string why;
        if (!parseSignal(w[3], signal, why))
            return err(why);
        if (s.added.size() >= kMaxSignals)
            return err("a receiver holds at most " + std::to_string(kMaxSignals) + " signals");
        s.own = true;
        s.added.push_back(signal);
        // A scene in place takes the signal and keeps running. After rebuild no add is needed, as
        // it reads s.added, which already holds the signal.
        if (live)
            m_scene[std::size_t(r)]->add(signal);
        else
            rebuild(r);
        return ok();
    }
    if (verb == "level" && w.size() == 5) {
        long index = 0;
        double level = 0.0;
        if (!readWhole(w[3], 0, double(kMaxSignals), index) || std::size_t(index) >= s.added.size())
            return err("no signal " + w[3] + " at receiver " + w[2]);
        if (!readNumber(w[4], level) || level > 0.0 || level < kMinLevelDbfs)
            return err("level " + w[4] + " is not a dBFS value from -200 to 0");
        s.added[std::size_t(index)].levelDbfs = level;
        // No rebuild is needed otherwise: a stored signal implies that own is set, so a missing
        // scene means no stream for this receiver, and start will pick up the level.
        if (live)
            m_scene[std::size_t(r)]->setLevel(std::size_t(index), level);
        return ok();
    }
    if (verb == "noise" && w.size() == 4) {
        double level = kNoNoise;
        if (w[3] != "off" && (!readNumber(w[3], level) || level > 0.0 || level < kMinLevelDbfs))
            return err("noise " + w[3] + " is neither off nor a dBFS value from -200 to 0");
        s.own = true;
        s.noiseDbfs = level;
        if (live)
            m_scene[std::size_t(r)]->setNoiseDbfs(level);
        else
            rebuild(r);
        return ok();
    }
    if (verb == "seed" && w.size() == 4) {
        long seed = 0;
        if (!readWhole(w[3], 0, 4294967295.0, seed))
            return err("seed " + w[3] + " is not a whole number from 0 to 4294967295");
        s.seed = unsigned(seed);
        // The scene takes its seed on construction, so a new seed needs a new scene. own stays as
        // it is: on the band the seed is merely kept for a later add or noise.
        rebuild(r);
        return ok();
    }
    if (verb == "clear" && w.size() == 3) {
        clear(r);
        return ok();
    }
    if (verb == "show" && w.size() == 3)
        return ok(show(r));
    return err(usage);
}

} // namespace zvsim
