#pragma once

// Counts the calls of the global operator new made by the current thread between start()
// and stop(); this test binary replaces operator new and delete for that.
namespace zvtest_alloc {
void start();
int stop();
}
