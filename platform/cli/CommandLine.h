#pragma once
// What every program a person runs does with its command line: --help answers with the
// usage and exit status 0; a missing, unreadable or out-of-range argument gets one line that
// names the argument, the value given and what is allowed, then the usage, and status 2.
// Every message starts with the program's name. Plain C++, so that the simulator can use it.
#include <cstdint>
#include <string>
#include <vector>

namespace zvcli
{

// The status of a refused command line, as getopt-based tools answer.
constexpr int kUsageError = 2;

// One argument as the messages name it ("--port", "rate exponent") and the values it takes,
// worded to follow "is not" ("a port number (1-65535)").
struct Arg {
    std::string name;
    std::string allowed;
};

class CommandLine
{
public:
    CommandLine(std::string program, std::string usage);

    const std::string& program() const { return m_program; }
    const std::string& usage() const { return m_usage; }

    // The usage on standard output; returns 0.
    int help() const;
    // "<program>: <problem>" and the usage on standard error; returns kUsageError.
    int refuse(const std::string& problem) const;
    // "<program>: <text>" on standard error, for failures after the arguments were taken.
    void error(const std::string& text) const;

    // The words of a program that takes only positional arguments, between min and max of
    // them. help is set for --help or -h. A word that starts with '-' is an option and is
    // refused unless it is a negative number or follows "--".
    bool positionals(int argc, char** argv, const std::vector<Arg>& args, std::size_t min,
        std::vector<std::string>& out, bool& help, std::string& problem) const;

private:
    std::string m_program;
    std::string m_usage;
};

// "<name>: missing; expected <allowed>"
std::string missing(const Arg& arg);
// "<name>: \"<text>\" is not <allowed>"
std::string notAllowed(const Arg& arg, const std::string& text);
// "\"<text>\" is not an option of <program> (see the usage below)"
std::string unknownOption(const std::string& program, const std::string& text);

// True for an option word: "-x", "--x"; false for "-" and for negative numbers.
bool isOption(const std::string& word);

// Value parsers: true with the value, or false with the problem (notAllowed) set. A null
// text is a missing value. None of them clamps, rounds or defaults.
// A decimal integer, or hexadecimal after 0x, within [low, high].
bool integer(
    const Arg& arg, const char* text, long long low, long long high, long long& out, std::string& problem);
// A finite decimal number within [low, high].
bool number(const Arg& arg, const char* text, double low, double high, double& out, std::string& problem);
// One of the words, given back as its index.
bool oneOf(const Arg& arg, const char* text, const std::vector<std::string>& words, std::size_t& index,
    std::string& problem);
// A dotted-quad IPv4 address (no host names).
bool ipv4(const Arg& arg, const char* text, std::string& out, std::string& problem);
// A file or folder name: not empty and not an option word.
bool path(const Arg& arg, const char* text, std::string& out, std::string& problem);

} // namespace zvcli
