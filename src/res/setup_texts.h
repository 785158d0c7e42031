#pragma once
// The words the setup wizard shows that vqctl reads to tell what the wizard found: one place, so the
// two can never disagree.

namespace vq::res {

// The wizard's status when no port answered, and once the unit stopped answering.
inline constexpr const char* kSetupNotDetectedText = "Not Detected Device!";
inline constexpr const char* kSetupLinkLostText = "Disconnected!!! Check the Cable Connection";

}  // namespace vq::res
