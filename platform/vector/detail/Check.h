#pragma once
#include "vector/Status.h"

namespace tqv {
namespace detail {

// The argument check every primitive starts with: pointers first, then the length.
template <typename... P>
inline Status check(int len, const P*... ptrs)
{
    // A named result: with a single pointer the fold is one comparison in parentheses, which
    // clang would take for an assignment meant as a test.
    const bool anyNull = (... || (ptrs == nullptr));
    if (anyNull)
        return NullPtrErr;
    if (len <= 0)
        return SizeErr;
    return NoErr;
}

// dst[i] = f(src[i]) after the check.
template <typename S, typename D, typename F>
inline Status map(const S* src, D* dst, int len, F f)
{
    if (const Status s = check(len, src, dst))
        return s;
    for (int i = 0; i < len; ++i)
        dst[i] = f(src[i]);
    return NoErr;
}

// dst[i] = f(a[i], b[i]) after the check.
template <typename A, typename B, typename D, typename F>
inline Status zip(const A* a, const B* b, D* dst, int len, F f)
{
    if (const Status s = check(len, a, b, dst))
        return s;
    for (int i = 0; i < len; ++i)
        dst[i] = f(a[i], b[i]);
    return NoErr;
}

} // namespace detail
} // namespace tqv
