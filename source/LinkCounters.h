#pragma once
// The plug-in's running totals of its link and its audio, for a long run's report: the stream
// channel's "received", "answered", "queueDrops", "rejected", "misses" and "jumps", the sound
// card's "soundCardBlocks" and "soundCardUnderruns". The host's interface has no place for
// them and the root's meta-object is the host's contract, so a test host that loads the
// plug-in resolves this C entry point in the library instead.
#include <QVariantMap>

class QObject;

namespace zavrin2dx
{
// The entry point's name in the library and its type: it fills counts from the root object
// device, and answers false (counts untouched) for any other object or a null counts.
constexpr const char* kLinkCountersEntry = "zavrin2dx_link_counters";
using LinkCountersEntry = bool (*)(const QObject* device, QVariantMap* counts);
} // namespace zavrin2dx
