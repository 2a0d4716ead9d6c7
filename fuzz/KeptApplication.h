#pragma once
// The application of a fuzz target and the widgets it keeps for the whole run, ended at exit
// before Qt's own static objects.
#include <QApplication>

#include <cstdlib>

namespace fuzzsupport
{

// Makes the application, then Kept, once, and returns the kept objects.
// Qt's GUI library holds its font cache in per-thread storage of its own, made at the first
// text laid out, after the application. Left to the static objects' destructors, that storage
// went before the application, whose end then could no longer free the cache with every font
// engine in it, and the leak checker reported them all. A function registered at exit once the
// kept objects exist runs before that storage goes: it ends them, then the application.
template <typename Kept>
Kept& keptWithApplication(char* name)
{
    static int argc = 1;
    static char* argv[] = { name, nullptr };
    static QApplication* app = new QApplication(argc, argv);
    static Kept* kept = [] {
        auto* made = new Kept;
        std::atexit([] {
            delete kept;
            delete app;
        });
        return made;
    }();
    return *kept;
}

} // namespace fuzzsupport
