#include "RuntimeFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zvcli
{

void provideRuntimeFolder()
{
    const char* set = std::getenv("XDG_RUNTIME_DIR");
    if (set && *set)
        return;
    const char* temp = std::getenv("TMPDIR");
    const passwd* user = ::getpwuid(::geteuid());
    const std::string folder = std::string(temp && *temp ? temp : "/tmp") + "/runtime-"
        + (user && user->pw_name ? std::string(user->pw_name) : std::to_string(::geteuid()));
    struct stat st {
    };
    // A folder that is not ours, or not a folder, is left to Qt and its own message.
    if (::stat(folder.c_str(), &st) != 0) {
        if (::mkdir(folder.c_str(), 0700) != 0)
            return;
    } else if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return;
    }
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

} // namespace zvcli
