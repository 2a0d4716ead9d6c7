#pragma once
// What the loaded plug-in's real-time threads spend per event, seen from outside: a program
// that loads the library as the host does cannot reach into it, so it watches the calls those
// threads make into the C library, which this file interposes: the program exports these
// calls (zv_threadprobes does it), so that the plug-in's calls land here first and go on to
// the C library's own (or the sanitizer's).
// - The stream socket thread (Qt names it after its class, "StreamZavrin2"): one event from
//   a recvmsg() that returned a datagram to its next recvmsg(), that is the datagram's
//   whole handling, reply included.
// - The receiver threads ("orvxReceiverZav", the class name cut to 15 characters): one
//   event from the return of its wake event's futex sleep (a block arrived) to the next
//   sleep: the passes that the blocks waiting allow.
// Each event's wall time goes into a histogram and the allocations the thread made in it
// are counted (AllocationCounter: every allocation under AddressSanitizer, operator new in
// plain builds). Nothing is counted until measure(true), and a window counts only the events
// that began and ended in it: one that began before holds what the thread did before.
#include "bench/support/Histogram.h"

namespace zvtest::probes {

struct ProbeFigures
{
    long long events = 0;
    long long allocations = 0;
    double p50Us = 0.0;
    double p999Us = 0.0;
    double maxUs = 0.0;
    // The longest time between two events of one thread: waiting for work, or not running.
    double maxGapUs = 0.0;
};

enum class Probe { Stream, Receiver };

// The kernel's names of the threads watched (at most 15 characters).
inline constexpr const char* kStreamThread = "StreamZavrin2";
inline constexpr const char* kReceiverThread = "orvxReceiverZav";

// Starts or ends a measurement window; starting clears what the last window gathered.
void measure(bool on);
ProbeFigures figures(Probe probe);
// Whether the interposed calls were reached at all (false: the plug-in's threads were not
// seen, and the figures say nothing).
bool seen(Probe probe);

} // namespace zvtest::probes
