#pragma once
// A check of a time the test measured (a reply window, a timer's period, how soon something
// happened): its failure line carries a tag, and cmake/run-test.sh runs a test labelled
// "timing", or one whose rigs watch the GUI thread (support/GuiWatch.h, which tags its own
// failures), again only when every failure line of the run carries it, since a busy machine can
// stretch what such a check measured. Any other check of the same test (a count, a payload, a
// box's text) fails it at once. The explanation says what was measured and the bound.
#include <QByteArray>
#include <QtTest>

namespace zvtest
{
// What the failure line says right after "'<condition>' returned FALSE. (": the runner's rule
// matches exactly this.
inline constexpr char kTimingTag[] = "[timing] ";
} // namespace zvtest

#define ZV_TIMING_VERIFY(condition, explanation)                                                             \
    do {                                                                                                     \
        if (!QTest::qVerify(static_cast<bool>(condition), #condition,                                        \
                (QByteArray(zvtest::kTimingTag) + QByteArray(explanation)).constData(), __FILE__, __LINE__)) \
            return;                                                                                          \
    } while (false)
