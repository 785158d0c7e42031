#pragma once
// The words the firmware download wizard shows that vqctl reads to tell what the wizard did: one place,
// so the two can never disagree.

#include "res/link_texts.h"  // the link list, the search's animation and the version prefix

namespace vq::res {

// The wizard's status once the unit stopped answering.
inline constexpr const char* kDownloadLinkLostText = "Disconnected!!! Check the Cable Connection";

// Page 3's log at the download's end: the image is in, or the watchdog found the unit silent (two lines).
inline constexpr const char* kDownloadCompletedText = "Firmware Download Completed!!!";
inline constexpr const char* kDownloadSilentText = "Disconnected!!!";
inline constexpr const char* kDownloadRestartText = "Restart Firmware Download Wizard";
// The first word of page 3's log line for each block: "Progress = 50%,  Block128".
inline constexpr const char* kProgressLineText = "Progress";

// Page 1 and page 2 before a unit or an image is there, and once the unit is lost; a version is shown
// behind kVersionPrefix.
inline constexpr const char* kNoDeviceText = "DEVICE NOT DETECTED";
inline constexpr const char* kDeviceLostText = "DISCONNECTED";
inline constexpr const char* kNoneText = "NONE";

}  // namespace vq::res
