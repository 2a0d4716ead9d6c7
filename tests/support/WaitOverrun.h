#pragma once
// Says, when the test program ends, how far past its deadline the latest-ending wait for a
// reply of the command channel ran in it: the waits run on the host's GUI thread, and a wait
// that ends late holds the host's window.
#include <cstdio>
#include <cstdlib>

#include "Control/driver/UdpCmd2.h"

namespace zvtest
{
inline void reportWaitOverrunAtExit()
{
    static const bool registered = [] {
        std::atexit([] {
            const qint64 ns = UdpCmd2::longestOverrunNs();
            if (ns > 0)
                std::fprintf(stderr, "command channel: the latest-ending wait ended %.1f ms past its deadline\n",
                    double(ns) / 1e6);
        });
        return true;
    }();
    (void)registered;
}
} // namespace zvtest
