/*
 * Reports the failed expression and its place on stderr, flushed because abort() need not do so.
 */
#include "tq_assert.h"

#include <cstdio>
#include <cstdlib>

namespace tq {
void assertFailed(const char* expression, const char* function, const char* file, int line)
{
    std::fprintf(stderr, "ASSERT: \"%s\" in function %s, file %s, line %d\n", expression, function, file, line);
    std::fflush(stderr);
    std::abort();
}
}
