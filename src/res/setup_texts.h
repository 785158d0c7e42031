#pragma once
// The words the setup wizard shows that vqctl reads to tell what the wizard found: one place, so the
// two can never disagree.

namespace vq::res {

// The wizard's status when no port answered, and once the unit stopped answering.
inline constexpr const char* kSetupNotDetectedText = "Not Detected Device!";
inline constexpr const char* kSetupLinkLostText = "Disconnected!!! Check the Cable Connection";
// The wizard's status once the unit took new network settings over TCP/IP: it restarts its network,
// and the connection in use is gone.
inline constexpr const char* kSetupNetRebootText = "Rebooting... Please reconnect TCP/IP after 10 seconds later!!! ";

}  // namespace vq::res
