/*
 * Interposes the process's ioctl: armed TIOCMGET queries are answered from shared atomics, and
 * other requests pass to the next definition in lookup order.
 */
#include "support/serialport/ModemLines.h"

#include <atomic>
#include <cstdarg>
#include <dlfcn.h>
#include <sys/ioctl.h>

namespace
{

std::atomic<bool> g_armed { false };
std::atomic<int> g_bits { 0 };
std::atomic<long> g_queries { 0 };

using IoctlFn = int (*)(int, unsigned long, ...);

IoctlFn realIoctl()
{
    // RTLD_NEXT skips the ioctl defined below; finding that one would recurse without end.
    static const IoctlFn fn = reinterpret_cast<IoctlFn>(::dlsym(RTLD_NEXT, "ioctl"));
    return fn;
}

} // namespace

namespace zvtest
{

void ModemLines::arm(int tiocmBits)
{
    g_bits.store(tiocmBits);
    g_queries.store(0);
    // Set last, so a query that sees it newly set gets these bits.
    g_armed.store(true);
}

void ModemLines::disarm()
{
    g_armed.store(false);
}

long ModemLines::queries()
{
    return g_queries.load();
}

} // namespace zvtest

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (request == TIOCMGET && g_armed.load()) {
        g_queries.fetch_add(1);
        *static_cast<int*>(arg) = g_bits.load();
        return 0;
    }
    return realIoctl()(fd, request, arg);
}
