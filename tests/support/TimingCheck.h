#pragma once
// A check of a time the test measured (a reply window, a timer's period, how soon something
// happened): its failure line carries a tag, and cmake/run-test.sh runs a test labelled
// "timing", or one whose rigs watch the GUI thread (support/GuiWatch.h, which tags the failures
// load explains), again only when every failure line of the run carries it, since a busy machine
// can stretch what such a check measured. Only an upper bound on a time is such a check: a lower
// bound on one whose clock starts before the call, a count, a payload, a state, a box's text, a
// thread's own time on a processor fail the test at once, whatever the load, since load only
// ever delays. The explanation says what was measured and the bound.
#include <QByteArray>
#include <QtTest>

namespace zvtest
{
// What the failure line says right after "'<condition>' returned FALSE. (": the runner's rule
// matches exactly this.
inline constexpr char kTimingTag[] = "[timing] ";
} // namespace zvtest

// A check of a count, a state or a payload whose outcome needs the test's own pace to have held
// (a release before a timer was due, changes inside a window), where paced says by the test's
// clock whether it held: a failure then is the plug-in's, at once; one where the machine broke
// the pace is a time it stretched, tagged. The explanation says both what failed and the pace.
#define ZV_VERIFY_PACED(condition, paced, explanation)                                                       \
    do {                                                                                                     \
        const bool zvHeld_ = static_cast<bool>(condition);                                                   \
        const QByteArray zvWhy_                                                                              \
            = (paced) ? QByteArray(explanation) : QByteArray(zvtest::kTimingTag) + QByteArray(explanation);  \
        if (!QTest::qVerify(zvHeld_, #condition, zvWhy_.constData(), __FILE__, __LINE__))                    \
            return;                                                                                          \
    } while (false)

#define ZV_TIMING_VERIFY(condition, explanation)                                                             \
    do {                                                                                                     \
        if (!QTest::qVerify(static_cast<bool>(condition), #condition,                                        \
                (QByteArray(zvtest::kTimingTag) + QByteArray(explanation)).constData(), __FILE__, __LINE__)) \
            return;                                                                                          \
    } while (false)
