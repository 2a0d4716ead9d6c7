#pragma once
// The library's fatal assertion: stays active in release builds, because a broken
// precondition here (an empty shared handle, a missing host object) must stop the
// process with a clear report rather than corrupt a transmitter's state.

namespace tq {
[[noreturn]] void assertFailed(const char* expression, const char* function, const char* file, int line);
}

#define TQ_ASSERT(cond) \
    ((cond) ? static_cast<void>(0) : ::tq::assertFailed(#cond, __PRETTY_FUNCTION__, __FILE__, __LINE__))
