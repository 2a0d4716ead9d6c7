/*
 * Puts the calling process into new user and network namespaces, and configures and watches
 * interfaces there. enterUserAndNetwork comes first for an unprivileged caller, since the root
 * identity it maps is what permits a later enterNetwork and the changes ip makes. ip runs an
 * external program in a child, which inherits the namespaces current at the fork. waitRunning
 * polls the kernel directly instead.
 */
#include "Namespaces.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace zvsim {
namespace netns {

namespace {
bool writeFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

const char* ipBinary()
{
    for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (::access(p, X_OK) == 0)
            return p;
    return "ip";
}
}

bool enterUserAndNetwork(std::string& error)
{
    // Read before unshare: inside the new user namespace the ids show as the overflow id until the
    // maps are written.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        error = std::string("unshare(user, network): ") + std::strerror(errno);
        return false;
    }
    // setgroups must be denied before an unprivileged process may write its gid map.
    writeFile("/proc/self/setgroups", "deny");
    // A map line reads inside id, outside id, count: for uid 1000, "0 1000 1" makes that one user
    // root inside and maps nobody else.
    if (!writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n")
        || !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
        error = std::string("writing the id maps: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool enterNetwork(std::string& error)
{
    if (::unshare(CLONE_NEWNET) != 0) {
        error = std::string("unshare(network): ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool ip(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    const char* binary = ipBinary();
    argv.push_back(const_cast<char*>(binary));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // execvp finds the end of the list by this null. The other entries borrow the strings in args,
    // which outlive the call.
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        ::execvp(binary, argv.data());
        std::fprintf(stderr, "zv_netns_run: cannot run %s: %s\n", binary, std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait; without the retry, status would still be 0 and read as
    // success.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string line;
        for (const std::string& a : args)
            line += ' ' + a;
        std::fprintf(stderr, "zv_netns_run: ip%s failed\n", line.c_str());
        return false;
    }
    return true;
}

bool waitRunning(const std::string& interface, int timeoutMs)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool running = false;
    while (!running && std::chrono::steady_clock::now() < deadline) {
        ifreq req{};
        // req starts zeroed and at most IFNAMSIZ - 1 characters are copied, so the name stays
        // terminated.
        std::strncpy(req.ifr_name, interface.c_str(), IFNAMSIZ - 1);
        if (::ioctl(fd, SIOCGIFFLAGS, &req) == 0 && (req.ifr_flags & IFF_RUNNING))
            running = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(fd);
    return running;
}

} // namespace netns
} // namespace zvsim
