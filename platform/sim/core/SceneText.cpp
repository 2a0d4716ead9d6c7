/*
 * Translates between one-word signal descriptions and SceneSignal values. Two tables drive both
 * directions: kKinds maps the kind's name, and kKeys ties a key to the field it sets, its range
 * and the kinds that accept it. parseSignal starts from the kind's defaults, overwrites the given
 * fields and then checks combinations; formatSignal walks the same keys to write them back. The
 * number helpers also serve the control requests and their answers.
 */
#include "SceneText.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace zvsim {

namespace {
using zvscene::SceneSignal;
using Kind = SceneSignal::Kind;

constexpr unsigned bit(Kind k)
{
    return 1u << unsigned(k);
}
// Covers bits 0 to 7, so a Kind numbered 8 or higher would be refused f, at and l until this mask
// is widened.
constexpr unsigned kAll = 0xFFu;
constexpr unsigned kToneKinds = bit(Kind::Am) | bit(Kind::Usb) | bit(Kind::Lsb) | bit(Kind::Nfm);
constexpr double kMaxToneHz = 50000.0;
constexpr double kMaxDeviationHz = 100000.0;
constexpr double kMaxKeyMs = 60000.0;

struct KindName
{
    const char* name;
    Kind kind;
};
const KindName kKinds[] = {{"tone", Kind::Tone}, {"am", Kind::Am}, {"usb", Kind::Usb}, {"lsb", Kind::Lsb},
    {"cw", Kind::Cw}, {"nfm", Kind::Nfm}, {"wfm", Kind::Wfm}, {"impulses", Kind::Impulses}};

// One key of the word: the field it sets, its range (low excluded when lowOpen) and the
// kinds that take it.
struct Key
{
    const char* name;
    double SceneSignal::*field;
    double low;
    bool lowOpen;
    double high;
    unsigned kinds;
};
// Row order is the order in which formatSignal writes. tone and left both set toneHz, which works
// because no kind takes both; one field under two keys of the same kind would be written twice.
const Key kKeys[] = {
    {"f", &SceneSignal::offsetHz, -156250.0, false, 156250.0, kAll},
    {"at", &SceneSignal::absoluteHz, 0.0, false, 500e6, kAll},
    {"l", &SceneSignal::levelDbfs, -200.0, false, 0.0, kAll},
    {"tone", &SceneSignal::toneHz, 0.0, true, kMaxToneHz, kToneKinds},
    {"depth", &SceneSignal::depth, 0.0, false, 1.0, bit(Kind::Am)},
    {"on", &SceneSignal::onMs, 0.0, true, kMaxKeyMs, bit(Kind::Cw)},
    {"off", &SceneSignal::offMs, 0.0, true, kMaxKeyMs, bit(Kind::Cw)},
    {"rise", &SceneSignal::riseMs, 0.0, false, kMaxKeyMs, bit(Kind::Cw)},
    {"fall", &SceneSignal::fallMs, 0.0, false, kMaxKeyMs, bit(Kind::Cw)},
    {"left", &SceneSignal::toneHz, 0.0, true, kMaxToneHz, bit(Kind::Wfm)},
    {"right", &SceneSignal::rightToneHz, 0.0, true, kMaxToneHz, bit(Kind::Wfm)},
    {"la", &SceneSignal::left, 0.0, false, 1.0, bit(Kind::Wfm)},
    {"ra", &SceneSignal::right, 0.0, false, 1.0, bit(Kind::Wfm)},
    {"pilot", &SceneSignal::pilot, 0.0, false, 1.0, bit(Kind::Wfm)},
    {"dev", &SceneSignal::deviationHz, 0.0, true, kMaxDeviationHz, bit(Kind::Nfm) | bit(Kind::Wfm)},
    {"ctcss", &SceneSignal::ctcssHz, 0.0, false, 300.0, bit(Kind::Nfm)},
    {"ctcssdev", &SceneSignal::ctcssDeviationHz, 0.0, false, kMaxDeviationHz, bit(Kind::Nfm)},
    {"rate", &SceneSignal::burstRateHz, 0.0, true, 10000.0, bit(Kind::Impulses)},
    {"width", &SceneSignal::burstWidthUs, 0.0, true, 1e6, bit(Kind::Impulses)},
};

SceneSignal defaults(Kind kind)
{
    constexpr double kLevel = -20.0;
    switch (kind) {
    case Kind::Am:
        return SceneSignal::am(0.0, kLevel, 1000.0, 0.5);
    case Kind::Usb:
    case Kind::Lsb:
        return SceneSignal::ssb(0.0, kLevel, kind == Kind::Usb, 1000.0);
    case Kind::Cw:
        return SceneSignal::cw(0.0, kLevel, 60.0, 60.0, 5.0, 5.0);
    case Kind::Nfm: {
        SceneSignal s = SceneSignal::nfm(0.0, kLevel, 1000.0, 2500.0);
        // Set up front so that giving ctcss alone is enough: nfm,ctcss=88.5 gets a deviation of
        // 375 Hz.
        s.ctcssDeviationHz = 375.0;
        return s;
    }
    case Kind::Wfm:
        return SceneSignal::wfmStereo(0.0, kLevel, 1000.0, 2500.0);
    case Kind::Impulses:
        return SceneSignal::impulses(kLevel, 100.0, 10.0);
    default:
        return SceneSignal::tone(0.0, kLevel);
    }
}

const Key* findKey(const std::string& name)
{
    for (const Key& k : kKeys)
        if (name == k.name)
            return &k;
    return nullptr;
}

// Runs after the defaults are merged, so an unstated value counts too: cw,on=3 fails because rise
// is still 5 ms.
bool checkTogether(const SceneSignal& s, std::string& error)
{
    if (s.kind == Kind::Cw && (s.riseMs > s.onMs || s.fallMs > s.offMs)) {
        error = "cw: rise must not exceed on, fall must not exceed off";
        return false;
    }
    // Width is in microseconds, so width * rate is the busy time per second in that unit: 10 * 100
    // = 1000 passes, while 10000 * 100 reaches 1e6 and is refused.
    if (s.kind == Kind::Impulses && s.burstWidthUs * s.burstRateHz >= 1e6) {
        error = "impulses: each burst must end before the next (width * rate < 1 s)";
        return false;
    }
    return true;
}
}

bool readNumber(const std::string& text, double& out)
{
    // strtod passes over leading blanks, which split the control request a value travels in.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    // The end test refuses trailing text such as 5x, and isfinite refuses inf, nan and an overflow
    // such as 1e999. By now out has been written even if the result is false.
    return end && *end == '\0' && std::isfinite(out);
}

bool readWhole(const std::string& text, double low, double high, long& out)
{
    double v = 0.0;
    // The range is checked on the double, before the cast, so a huge value is refused rather than
    // cast; low and high must themselves fit in long. 1e3 counts as whole and gives 1000.
    if (!readNumber(text, v) || v != std::floor(v) || v < low || v > high)
        return false;
    out = long(v);
    return true;
}

std::string shortest(double v)
{
    char buffer[40];
    // Frequencies on the dial read as they are written: 7074000, not 7.074e+06.
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        std::snprintf(buffer, sizeof buffer, "%.0f", v);
        return buffer;
    }
    // Seventeen significant digits bring back a double exactly, so the loop ends with a matching
    // text. Starting at six costs no length, since %g drops trailing zeros: 0.1 comes out as 0.1.
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
        if (std::strtod(buffer, nullptr) == v)
            break;
    }
    return buffer;
}

bool parseSignal(const std::string& text, SceneSignal& out, std::string& error)
{
    const std::size_t comma = text.find(',');
    const std::string kindName = text.substr(0, comma);
    const KindName* kind = nullptr;
    for (const KindName& k : kKinds)
        if (kindName == k.name)
            kind = &k;
    if (!kind) {
        error = "\"" + kindName + "\" is no signal kind (tone, am, usb, lsb, cw, nfm, wfm, impulses)";
        return false;
    }
    SceneSignal s = defaults(kind->kind);
    std::set<std::string> seen;
    // from rests on the comma before the next item. In am,f=5,depth=0.3 it is 2, next is 6 and the
    // item is f=5; then from is 6, next is npos and the item is the rest. A word without a comma
    // skips the loop and keeps the defaults, and a trailing comma yields an empty name, which
    // findKey refuses.
    std::size_t from = comma;
    while (from != std::string::npos) {
        const std::size_t next = text.find(',', from + 1);
        const std::string item = text.substr(from + 1, next == std::string::npos ? std::string::npos : next - from - 1);
        from = next;
        const std::size_t eq = item.find('=');
        const std::string name = item.substr(0, eq);
        const Key* key = findKey(name);
        if (!key || !(key->kinds & bit(kind->kind))) {
            error = "\"" + name + "\" is no key of " + kindName;
            return false;
        }
        double v = 0.0;
        if (eq == std::string::npos || !readNumber(item.substr(eq + 1), v)) {
            error = name + " needs a number: \"" + item + "\"";
            return false;
        }
        if (v > key->high || v < key->low || (key->lowOpen && v == key->low)) {
            error = name + "=" + item.substr(eq + 1) + " is out of range (" + (key->lowOpen ? "above " : "")
                + shortest(key->low) + " to " + shortest(key->high) + ")";
            return false;
        }
        if (!seen.insert(name).second) {
            error = name + " is given twice";
            return false;
        }
        s.*(key->field) = v;
    }
    if (seen.count("f") && seen.count("at")) {
        error = "a signal sits at f (an offset) or at (the dial), not both";
        return false;
    }
    s.absolute = seen.count("at") > 0;
    if (!checkTogether(s, error))
        return false;
    // Written at the very end, so a refused word leaves the caller's signal as it was.
    out = s;
    return true;
}

std::string formatSignal(const SceneSignal& s)
{
    std::string text;
    for (const KindName& k : kKinds)
        if (k.kind == s.kind)
            text = k.name;
    for (const Key& key : kKeys) {
        if (!(key.kinds & bit(s.kind)))
            continue;
        // The table lists f and at for the same kinds, but parseSignal refuses the pair, so just
        // the one that absolute selects is written.
        const bool place = key.field == &SceneSignal::offsetHz || key.field == &SceneSignal::absoluteHz;
        if (place && (key.field == &SceneSignal::absoluteHz) != s.absolute)
            continue;
        text += std::string(",") + key.name + "=" + shortest(s.*(key.field));
    }
    return text;
}

} // namespace zvsim
