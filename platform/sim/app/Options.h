#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zvsim {

struct SimOptions
{
    std::string address = "127.0.0.1";
    std::string secondAddress;
    std::uint16_t port = 50001;
    int versionMajor = 72;
    int versionMinor = 8;
    long serial = -1;
    bool boot = false;
    std::vector<std::pair<int, int>> drops;  // code (-1 any), count
    std::vector<std::pair<int, int>> shorts; // code (-1 any), size
    int delayMs = 0;
    bool otherPort = false;
    bool secondAddressReplies = false;
    bool doubleReply = false;
    int controlFd = -1;
    int maxSeconds = 600;
    // The scene, microphone and impairment options as the control requests that set them
    // ("scene add 0 am,f=-6000", "stream mic silence", "impair in loss=0.01"), in the order given.
    std::vector<std::string> startRequests;
};

// Parses the command line; false with a message in error for a bad option. help is set
// for --help.
bool parseOptions(int argc, char** argv, SimOptions& out, std::string& error, bool& help);
const char* usage();

} // namespace zvsim
