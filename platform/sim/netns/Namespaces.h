#pragma once
#include <string>
#include <vector>

namespace zvsim {
namespace netns {

// Moves the calling (single-threaded) process into a new user namespace in which it is root,
// and a new network namespace owned by it. false with a reason when the kernel refuses.
bool enterUserAndNetwork(std::string& error);
// A further network namespace inside the current user namespace.
bool enterNetwork(std::string& error);
// Runs iproute2's ip with the arguments and waits for it; true when it exits with 0.
bool ip(const std::vector<std::string>& args);
// Waits until the interface reports a running link (carrier), at most timeoutMs.
bool waitRunning(const std::string& interface, int timeoutMs);

} // namespace netns
} // namespace zvsim
