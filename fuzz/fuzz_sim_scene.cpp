// Arbitrary bytes as the scene requests of the simulator's control channel, one a line: every
// line is answered "ok" or "err ..."; a signal word that parses formats back into a word that
// parses into the same text; whatever the scenes accept, every receiver then fills a packet
// with finite samples, tuned anywhere.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "sim/core/SceneSet.h"
#include "sim/core/SceneText.h"

namespace {
void check(bool cond)
{
    if (!cond)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 20000)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    zvsim::SceneSet scenes;
    scenes.start(39062.5, 2);
    std::istringstream lines(text);
    double centre = 0.0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        if (!words.empty()) {
            zvscene::SceneSignal signal;
            std::string error;
            if (zvsim::parseSignal(words.back(), signal, error)) {
                const std::string again = zvsim::formatSignal(signal);
                zvscene::SceneSignal second;
                check(zvsim::parseSignal(again, second, error) && zvsim::formatSignal(second) == again);
            } else {
                check(!error.empty());
            }
            double hz = 0.0;
            if (zvsim::readNumber(words.back(), hz))
                centre = hz;
        }
        std::string answer;
        if (scenes.control(words, answer))
            check(answer.rfind("ok\n") == answer.size() - 3 || answer.rfind("err ", 0) == 0);
        else
            check(words.empty() || words[0] != "scene");
    }
    double iq[400];
    for (int r = 0; r < zvsim::SceneSet::kReceivers; ++r) {
        scenes.fill(r, centre, iq, 200);
        for (double v : iq)
            check(std::isfinite(v));
    }
    return 0;
}
