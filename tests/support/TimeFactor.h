#pragma once
// How much longer the same code takes in this build than in the sanitized one that the time
// bounds of the tests were set in. ThreadSanitizer checks every memory access and every lock
// against the history of all threads, which makes the plug-in's threads several times slower;
// a bound on how soon something happens is widened by this factor there, never elsewhere,
// and a check that needs real-time speed (a stream kept up with, audio without a gap) is
// skipped there with the reason, after the path it measures has run.
namespace zvtest {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
inline constexpr double kTimeFactor = 5.0;
#else
inline constexpr bool kThreadSanitizer = false;
inline constexpr double kTimeFactor = 1.0;
#endif

// Why a check of what a listener hears is skipped there, after the road to it has run: the
// receive chain runs several times slower than the stream, so its audio has gaps.
inline constexpr char kTooSlowToHear[] = "under ThreadSanitizer the receive chain runs several times slower than the "
                                         "stream, so the audio has gaps";
// Why a check of a tone the plug-in transmits is skipped there, after the round has run.
inline constexpr char kTooSlowToSpeak[]
    = "under ThreadSanitizer the transmit chain falls behind the stream on a busy "
      "machine: pieces of the microphone's audio come late or are lost, and a tone "
      "fitted over the round loses its phase";

// A bound in milliseconds, widened in the slower build.
inline constexpr int scaledMs(int ms)
{
    return static_cast<int>(ms * kTimeFactor);
}

} // namespace zvtest

// Skips the rest of a test function in the ThreadSanitizer build, where a real-time check
// cannot hold; what ran before it has still been checked for races.
#define ZV_SKIP_UNDER_TSAN(why) \
    do { \
        if (zvtest::kThreadSanitizer) \
            QSKIP(why); \
    } while (false)
