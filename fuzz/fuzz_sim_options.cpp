// Arbitrary bytes as the simulator program's command line, the arguments separated by zero
// bytes: parsing either refuses with a message or gives settings inside their ranges and
// requests the simulator takes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/app/Options.h"
#include "sim/core/ControlServer.h"
#include "sim/core/Simulator.h"
#include "sim/core/StreamResponder.h"

namespace {
void check(bool cond)
{
    if (!cond)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> words{"zavrin2-sim"};
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(char(data[i]));
        }
    }
    if (size > 0)
        words.push_back(word);
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);

    zvsim::SimOptions options;
    std::string error;
    bool help = false;
    const bool ok = zvsim::parseOptions(int(words.size()), argv.data(), options, error, help);
    if (!ok) {
        check(!help && !error.empty());
        return 0;
    }
    check(error.empty());
    if (help)
        return 0;
    check(options.port > 0);
    // Every number fits the field the simulator puts it in.
    check(options.serial >= -1 && options.serial <= 0xFFFFFFFFL);
    check(options.versionMajor >= 0 && options.versionMajor <= 0xFFFF);
    check(options.versionMinor >= 0 && options.versionMinor <= 0xFFFF);
    check(options.delayMs >= 0 && options.maxSeconds > 0 && options.controlFd >= -1);
    for (const auto& [code, n] : options.drops)
        check(code >= -1 && code <= 0xFFFF && (void(n), true));
    for (const auto& [code, n] : options.shorts)
        check(code >= -1 && code <= 0xFFFF && (void(n), true));
    // The scene, microphone and impairment options are requests the simulator takes as they
    // stand.
    zvsim::StreamResponder stream;
    zvsim::Simulator sim("127.0.0.1");
    zvsim::ControlServer control(sim);
    for (const std::string& request : options.startRequests) {
        if (request.rfind("impair ", 0) == 0) {
            check(control.execute(request) == "ok\n");
            continue;
        }
        std::vector<std::string> words;
        std::size_t from = 0;
        while (from < request.size()) {
            const std::size_t space = request.find(' ', from);
            words.push_back(request.substr(from, space == std::string::npos ? std::string::npos : space - from));
            from = space == std::string::npos ? request.size() : space + 1;
        }
        std::string answer;
        check(stream.control(words, answer) && answer == "ok\n");
    }
    return 0;
}
