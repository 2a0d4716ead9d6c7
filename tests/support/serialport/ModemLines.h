#pragma once

namespace zvtest
{

// A pty has no modem lines: the kernel refuses its modem-status query (TIOCMGET). While armed,
// this stand-in answers that query itself, for every descriptor of the process, with the
// given TIOCM_* bits and counts the queries; every other ioctl, and every query while
// disarmed, goes to the C library. Linking it replaces the process's ioctl, so only the tests
// that use it link this object (the linker takes it in only when a test calls it).
class ModemLines
{
public:
    // Arms with these TIOCM_* bits (TIOCM_CTS, TIOCM_DSR, ...).
    static void arm(int tiocmBits);
    static void disarm();
    // Modem-status queries answered since the last arm().
    static long queries();
};

// Arms for the life of the object.
class ModemLinesArmed
{
public:
    explicit ModemLinesArmed(int tiocmBits) { ModemLines::arm(tiocmBits); }
    ~ModemLinesArmed() { ModemLines::disarm(); }
    ModemLinesArmed(const ModemLinesArmed&) = delete;
    ModemLinesArmed& operator=(const ModemLinesArmed&) = delete;
};

} // namespace zvtest
