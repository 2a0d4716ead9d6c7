// Linked into every program of the sanitized builds that runs as a test (cmake/ZvHelpers.cmake,
// the test host) and into every fuzz target, replayed or under libFuzzer (fuzz/CMakeLists.txt).
// Qt's offscreen platform keeps its screen, with the QScreen and the cursor that hang off it,
// for the process's life and never frees them: at exit the leak checker would report each of
// them, from frames of Qt's libraries that partly carry no names. The screens are made known to
// it as kept on purpose, which keeps everything they hold, and nothing else: a leak of ours, in
// a Qt library or not, is still reported.
// Only the sanitized builds compile it (tests/support/CMakeLists.txt), so no compiler's macro
// decides whether it does anything: GCC says AddressSanitizer with __SANITIZE_ADDRESS__, the
// clang of the libFuzzer build only with __has_feature(address_sanitizer), and a test of the
// first alone had left this file empty in every fuzz target of that build.

#include <QGuiApplication>
#include <QScreen>

#include <sanitizer/lsan_interface.h>

namespace {

void keepScreens()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    for (QScreen* screen : QGuiApplication::screens())
        __lsan_ignore_object(screen->handle());
}

} // namespace

// Run once the application has made its platform integration, with its screens.
Q_COREAPP_STARTUP_FUNCTION(keepScreens)
