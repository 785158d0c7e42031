#pragma once
// The words both wizards show while they find a unit.

namespace vq::res {

// The status once a port's unit answered the open request.
inline constexpr const char* kConnectedText = "Connected Successfully!!!";

}  // namespace vq::res
