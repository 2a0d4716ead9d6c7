#pragma once
#include <chrono>

// Runs a local event loop on the calling thread for the interval, so the thread keeps
// handling its timers, queued signals and input meanwhile. Callers must expect re-entry
// from those events, nested waits included.
void qwait(std::chrono::milliseconds interval);
