#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zvsim
{

// A control answer that may run to megabytes (a capture, the log, the payload sums), made a
// slice at a time: the loop that makes it also streams, and a sanitizer's build of such an
// answer in one go held the stream past a plug-in's watchdog. Each call appends at least one
// line and none after out grew by budget bytes; true once the answer, its closing "ok" or
// "err" line included, is whole.
using AnswerSlices = std::function<bool(std::string& out, std::size_t budget)>;

// A short answer, whole in its first slice.
inline AnswerSlices wholeAnswer(std::string answer)
{
    return [answer = std::move(answer)](std::string& out, std::size_t) {
        out += answer;
        return true;
    };
}

// The lines of the items numbered next.. to-1 of a list that numbers its items from 0 since it
// began, drops them only from its front (removed of them so far) and adds them at its back:
// line(out, item) for each, until out grew by budget bytes; next moves past them. False when
// the item numbered next was dropped before it was read.
template <typename List, typename Line>
bool appendNumbered(const List& list, std::uint64_t removed, std::uint64_t& next, std::uint64_t to,
    std::string& out, std::size_t budget, const Line& line)
{
    if (next < removed)
        return false;
    const std::size_t start = out.size();
    for (std::uint64_t i = next - removed; next < to && i < list.size() && out.size() - start < budget;
         ++i, ++next)
        line(out, list[std::size_t(i)]);
    return true;
}

// The answer of one line per item numbered from.. to-1 of such a list, read as the list goes
// on changing: visit(next, to, out, budget) writes the next slice as appendNumbered does. It
// ends with "ok", or with an error naming the list when lines were lost before they were read.
template <typename Visit>
AnswerSlices numberedAnswer(std::uint64_t from, std::uint64_t to, const char* list, Visit visit)
{
    return [=, next = from](std::string& out, std::size_t budget) mutable {
        if (next < to && !visit(next, to, out, budget)) {
            out += std::string("err ") + list + " dropped what this answer had still to send\n";
            return true;
        }
        if (next < to)
            return false;
        out += "ok\n";
        return true;
    };
}

} // namespace zvsim
