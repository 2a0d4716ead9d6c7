/*
 * Sorts a program's arguments into positional words and checks them, with messages that name the
 * argument and what it allows. positionals() collects the words first; the free functions then
 * parse one word each, and on a bad one they return false, fill problem and leave the result
 * untouched. Nothing here ends the process: help() and refuse() print the usage and return a
 * status for the caller to pass on.
 */
#include "CommandLine.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zvcli
{

CommandLine::CommandLine(std::string program, std::string usage)
    : m_program(std::move(program))
    , m_usage(std::move(usage))
{
}

int CommandLine::help() const
{
    std::fputs(m_usage.c_str(), stdout);
    return 0;
}

int CommandLine::refuse(const std::string& problem) const
{
    std::fprintf(stderr, "%s: %s\n%s", m_program.c_str(), problem.c_str(), m_usage.c_str());
    return kUsageError;
}

void CommandLine::error(const std::string& text) const
{
    std::fprintf(stderr, "%s: %s\n", m_program.c_str(), text.c_str());
}

// A help option gives true at once, without the check against min, so callers must look at help
// before they use out. min must not exceed args.size(), or the look-up of the first missing
// argument would read past the end of args.
bool CommandLine::positionals(int argc, char** argv, const std::vector<Arg>& args, std::size_t min,
    std::vector<std::string>& out, bool& help, std::string& problem) const
{
    out.clear();
    help = false;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Only the first "--" is dropped; after it even "-x" or "--help" is taken as a plain word.
        if (!optionsEnd && word == "--") {
            optionsEnd = true;
            continue;
        }
        if (!optionsEnd && (word == "--help" || word == "-h")) {
            help = true;
            return true;
        }
        if (!optionsEnd && isOption(word)) {
            problem = unknownOption(m_program, word);
            return false;
        }
        // Tested before the word is stored, which also keeps args[out.size()] below within range.
        if (out.size() == args.size()) {
            problem
                = "\"" + word + "\" is one argument too many (" + std::to_string(args.size()) + " at most)";
            return false;
        }
        if (word.empty()) {
            problem = notAllowed(args[out.size()], word);
            return false;
        }
        out.push_back(word);
    }
    if (out.size() < min) {
        problem = missing(args[out.size()]);
        return false;
    }
    return true;
}

std::string missing(const Arg& arg)
{
    return arg.name + ": missing; expected " + arg.allowed;
}

std::string notAllowed(const Arg& arg, const std::string& text)
{
    return arg.name + ": \"" + text + "\" is not " + arg.allowed;
}

std::string unknownOption(const std::string& program, const std::string& text)
{
    return "\"" + text + "\" is not an option of " + program + " (see the usage below)";
}

bool isOption(const std::string& word)
{
    if (word.size() < 2 || word[0] != '-')
        return false;
    // "-5" and "-.5" are negative numbers and so count as values, as does a lone "-".
    const char c = word[1];
    return !((c >= '0' && c <= '9') || c == '.');
}

bool integer(
    const Arg& arg, const char* text, long long low, long long high, long long& out, std::string& problem)
{
    if (!text) {
        problem = missing(arg);
        return false;
    }
    const std::string t = text;
    const bool negative = !t.empty() && t[0] == '-';
    const std::string digits = negative ? t.substr(1) : t;
    const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    // "-0x1F" leaves the body "1F" and gives -31. A bare "0x" is not taken as hexadecimal and
    // fails on its x. The digit check also refuses the leading blanks and plus sign that strtoll
    // would accept.
    const std::string body = hex ? digits.substr(2) : digits;
    bool ok = !body.empty();
    for (char c : body)
        ok = ok
            && (hex ? std::isxdigit(static_cast<unsigned char>(c))
                    : std::isdigit(static_cast<unsigned char>(c)));
    if (ok) {
        // strtoll reports overflow through errno but never clears it: an old error would refuse a
        // good number, and without the test an overflow would pass as the largest value.
        errno = 0;
        char* end = nullptr;
        const long long v = std::strtoll(text, &end, hex ? 16 : 10);
        ok = errno == 0 && end && *end == '\0' && v >= low && v <= high;
        if (ok)
            out = v;
    }
    if (!ok)
        problem = notAllowed(arg, t);
    return ok;
}

bool number(const Arg& arg, const char* text, double low, double high, double& out, std::string& problem)
{
    if (!text) {
        problem = missing(arg);
        return false;
    }
    const std::string t = text;
    // strtod would also take leading blanks, hexadecimal, "inf" and "nan".
    bool ok = !t.empty();
    for (char c : t)
        ok = ok
            && (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.' || c == 'e'
                || c == 'E');
    if (ok) {
        char* end = nullptr;
        const double v = std::strtod(text, &end);
        // The end test refuses words made of allowed characters that are no number, such as "1-2";
        // isfinite() refuses "1e999", which overflows to infinity.
        ok = end && *end == '\0' && std::isfinite(v) && v >= low && v <= high;
        if (ok)
            out = v;
    }
    if (!ok)
        problem = notAllowed(arg, t);
    return ok;
}

bool oneOf(const Arg& arg, const char* text, const std::vector<std::string>& words, std::size_t& index,
    std::string& problem)
{
    if (!text) {
        problem = missing(arg);
        return false;
    }
    // The comparison is exact, including case, and index is the position in words.
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == text) {
            index = i;
            return true;
        }
    }
    problem = notAllowed(arg, text);
    return false;
}

bool ipv4(const Arg& arg, const char* text, std::string& out, std::string& problem)
{
    if (!text) {
        problem = missing(arg);
        return false;
    }
    // inet_pton takes exactly four decimal numbers 0-255 with dots: no host names, no
    // shortened or octal forms.
    in_addr a {};
    if (::inet_pton(AF_INET, text, &a) != 1) {
        problem = notAllowed(arg, text);
        return false;
    }
    out = text;
    return true;
}

bool path(const Arg& arg, const char* text, std::string& out, std::string& problem)
{
    if (!text) {
        problem = missing(arg);
        return false;
    }
    // A file named "-x" is refused even after "--" and has to be given as "./-x". Whether the path
    // exists is not checked.
    if (!*text || isOption(text)) {
        problem = notAllowed(arg, text);
        return false;
    }
    out = text;
    return true;
}

} // namespace zvcli
