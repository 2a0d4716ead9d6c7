#pragma once
// A try that a test's helper made again (a device started again after a reply that left late,
// support/LateStart.h; an updater's run made again after one, Control/Updater2): each goes into
// the list of second tries that scripts/test shows after ctest's summary (ZV_RERUN_LOG), beside
// the test runs that cmake/run-test.sh made again, so that the summary counts every second try
// the suite needed, not only the whole runs.
#include <QString>

namespace zvtest
{

// One line for the try made again, naming the test (as ctest names it, ZV_TEST_NAME), the test
// function and its row where QtTest runs one, and what; nothing where no list is kept, or while
// a test makes its replies late on purpose.
void noteTryAgain(const QString& what);

// Held by a test that makes replies late on purpose, to see the start made again: those tries
// are its subject, not a second try the machine forced.
class TriesAgainOnPurpose
{
public:
    TriesAgainOnPurpose();
    ~TriesAgainOnPurpose();
    TriesAgainOnPurpose(const TriesAgainOnPurpose&) = delete;
    TriesAgainOnPurpose& operator=(const TriesAgainOnPurpose&) = delete;
};

} // namespace zvtest
