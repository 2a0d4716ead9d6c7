/*
 * Turns impairment text into settings and back, and draws the seeded fate of each datagram for the
 * Impairment stage, which adds up the results in ImpairmentCounts. parseImpairment() splits the
 * text at commas and checks the values with the strict helpers above it. ImpairmentDice is reset
 * with the settings and then rolled once per datagram. Settings and counts are both written in a
 * form their parsers here read back, so writer and parser must change together.
 */
#include "Impairment.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace zvsim {

namespace {
constexpr int kMaxDepth = 64;
constexpr int kMaxDelayMs = 10000;
constexpr int kMaxBurstMs = 60000;

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    // getline() yields no part after a closing separator, so "loss=0.1," would pass as one item;
    // the empty part added here makes parseImpairment() refuse it.
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

// The conversions below pass over leading blanks, which the settings never hold: the text
// travels to the simulator inside a control request, whose words blanks separate.
bool startsBlank(const std::string& text)
{
    return !text.empty() && std::isspace(static_cast<unsigned char>(text[0]));
}

bool probability(const std::string& text, double& out)
{
    if (text.empty() || startsBlank(text))
        return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(out) && out >= 0.0 && out <= 1.0;
}

bool whole(const std::string& text, int low, int high, int& out)
{
    if (text.empty() || text[0] == '-' || text[0] == '+' || startsBlank(text))
        return false;
    char* end = nullptr;
    // strtol() sets errno on overflow but never clears it, so an old error would otherwise fail a
    // good number. The range is checked as a long, before the cast to int could cut it.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0' || v < low || v > high)
        return false;
    out = int(v);
    return true;
}

bool seedNumber(const std::string& text, std::uint64_t& out)
{
    // strtoull() accepts a minus sign and wraps, turning "-1" into 18446744073709551615, so signs
    // are refused before it runs.
    if (text.empty() || text[0] == '-' || text[0] == '+' || startsBlank(text))
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

// "A:B" of a pair value; a single value leaves second as it was when optional.
bool pair(const std::string& value, std::string& first, std::string& second, bool secondOptional)
{
    const std::size_t at = value.find(':');
    if (at == std::string::npos) {
        first = value;
        return secondOptional;
    }
    first = value.substr(0, at);
    second = value.substr(at + 1);
    return true;
}

// The shortest text that reads back as the same value: 0.05, not 0.050000000000000003.
std::string number(double v)
{
    // 0.05 already reads back from 15 digits; a value that does not gets 17, which is enough for
    // any double, so the loop ends by its second pass.
    for (int digits = 15; ; digits += 2) {
        std::ostringstream s;
        s.precision(digits);
        s << v;
        if (digits >= 17 || std::stod(s.str()) == v)
            return s.str();
    }
}
}

bool ImpairmentSettings::active() const
{
    return loss > 0.0 || duplicate > 0.0 || (reorder > 0.0 && reorderDepth > 0) || delayMs > 0 || jitterMs > 0
        || (burst > 0.0 && burstMs > 0);
}

bool parseImpairment(const std::string& text, ImpairmentSettings& out, std::string& why)
{
    // Filled in place of out, so a bad item late in the text leaves the caller's settings
    // untouched. A key given twice takes its last value.
    ImpairmentSettings s;
    if (text == "off") {
        out = s;
        return true;
    }
    if (text.empty()) {
        why = "no impairment given";
        return false;
    }
    for (const std::string& item : split(text, ',')) {
        const std::size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
        // The "0" serves for an omitted jitter: "delay=20" gives 20 ms and jitter 0, while
        // "delay=20:5" overwrites it.
        std::string a, b = "0";
        bool ok = eq != std::string::npos;
        if (!ok) {
            why = "\"" + item + "\" is no KEY=VALUE";
            return false;
        }
        if (key == "loss") {
            ok = probability(value, s.loss);
        } else if (key == "dup") {
            ok = probability(value, s.duplicate);
        } else if (key == "reorder") {
            ok = pair(value, a, b, false) && probability(a, s.reorder) && whole(b, 1, kMaxDepth, s.reorderDepth);
        } else if (key == "delay") {
            ok = pair(value, a, b, true) && whole(a, 0, kMaxDelayMs, s.delayMs) && whole(b, 0, kMaxDelayMs, s.jitterMs);
        } else if (key == "burst") {
            ok = pair(value, a, b, false) && probability(a, s.burst) && whole(b, 1, kMaxBurstMs, s.burstMs);
        } else if (key == "seed") {
            ok = seedNumber(value, s.seed);
        } else if (key == "only") {
            ok = value == "command" || value == "stream" || value == "discovery";
            s.only = value;
        } else {
            why = "unknown impairment \"" + key + "\" (loss, dup, reorder, delay, burst, seed, only)";
            return false;
        }
        if (!ok) {
            why = "bad value in \"" + item + "\" (loss=P dup=P reorder=P:1.." + std::to_string(kMaxDepth)
                + " delay=MS[:JITTER] up to " + std::to_string(kMaxDelayMs) + " burst=P:1.." + std::to_string(kMaxBurstMs)
                + " seed=N only=command|stream|discovery; P from 0 to 1)";
            return false;
        }
    }
    out = s;
    return true;
}

std::string formatImpairment(const ImpairmentSettings& s)
{
    // parseImpairment() takes no depth or burst length below 1, so the defaults come out as
    // "reorder=0:1" and "burst=0:1", which still do nothing when read back. An empty only is left
    // out because the parser refuses "only=".
    return "loss=" + number(s.loss) + ",dup=" + number(s.duplicate) + ",reorder=" + number(s.reorder) + ':'
        + std::to_string(std::max(s.reorderDepth, 1)) + ",delay=" + std::to_string(s.delayMs) + ':'
        + std::to_string(s.jitterMs) + ",burst=" + number(s.burst) + ':' + std::to_string(std::max(s.burstMs, 1))
        + ",seed=" + std::to_string(s.seed) + (s.only.empty() ? std::string() : ",only=" + s.only);
}

bool ImpairmentCounts::reconciles() const
{
    // With 10 offered, 2 lost, 1 silenced and 1 duplicated, 8 copies must be delivered or queued.
    // Reordered is left out because it does not change the number of copies.
    return offered - lost - silenced - overflow + duplicated == delivered + queued;
}

std::string ImpairmentCounts::format() const
{
    std::ostringstream s;
    s << "impairment offered " << offered << " delivered " << delivered << " lost " << lost << " silenced " << silenced
      << " duplicated " << duplicated << " reordered " << reordered << " overflow " << overflow << " queued " << queued;
    return s.str();
}

bool ImpairmentCounts::parse(const std::string& line, ImpairmentCounts& out)
{
    std::istringstream in(line);
    std::string word;
    if (!(in >> word) || word != "impairment")
        return false;
    ImpairmentCounts c;
    const std::pair<const char*, std::uint64_t*> fields[] = {{"offered", &c.offered}, {"delivered", &c.delivered},
        {"lost", &c.lost}, {"silenced", &c.silenced}, {"duplicated", &c.duplicated}, {"reordered", &c.reordered},
        {"overflow", &c.overflow}, {"queued", &c.queued}};
    for (const auto& [name, field] : fields)
        if (!(in >> word) || word != name || !(in >> *field))
            return false;
    out = c;
    return true;
}

void ImpairmentDice::reset(const ImpairmentSettings& s)
{
    m_settings = s;
    m_generator.seed(s.seed);
}

double ImpairmentDice::uniform()
{
    // 53 bits into [0, 1): the same on every platform, unlike the library's distributions.
    return double(m_generator() >> 11) * 0x1.0p-53;
}

ImpairmentFate ImpairmentDice::roll()
{
    // All six draws come before any is used, and in this order: skipping or moving one would shift
    // the later fates of a seed.
    const double lossDraw = uniform();
    const double burstDraw = uniform();
    const double duplicateDraw = uniform();
    const double reorderDraw = uniform();
    const double depthDraw = uniform();
    const double jitterDraw = uniform();
    const ImpairmentSettings& s = m_settings;
    ImpairmentFate f;
    f.lost = lossDraw < s.loss;
    f.burstStarts = s.burstMs > 0 && burstDraw < s.burst;
    f.copies = duplicateDraw < s.duplicate ? 2 : 1;
    // A depth of 3 and a draw of 0.5 give 1 + int(1.5) = 2 datagrams to wait for; the min keeps
    // the result at or below the depth.
    if (s.reorderDepth > 0 && reorderDraw < s.reorder)
        f.holdBehind = 1 + std::min(int(depthDraw * s.reorderDepth), s.reorderDepth - 1);
    // A delay of 20 ms, a jitter of 5 and a draw of 0.5 give 22500000 ns. The 64-bit cast comes
    // first because 10000 ms in ns overflows a 32-bit int.
    f.delayNs = std::int64_t(s.delayMs) * 1000000 + std::int64_t(jitterDraw * double(s.jitterMs) * 1e6);
    return f;
}

} // namespace zvsim
