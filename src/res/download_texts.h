#pragma once
// The words the firmware download wizard shows that vqctl reads to tell what the wizard did: one place,
// so the two can never disagree.

#include <array>
#include <string_view>

namespace vq::res {

// The wizard's status while it tries the ports: the word, then one more dot each tick.
inline constexpr const char* kConnectingText = "Connecting";
inline constexpr std::array<const char*, 5> kConnectingTexts = {"Connecting.", "Connecting..", "Connecting...",
                                                                "Connecting....", "Connecting....."};
static_assert([] {
  for (const char* text : kConnectingTexts) {
    if (!std::string_view(text).starts_with(kConnectingText)) return false;
  }
  return true;
}());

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
inline constexpr const char* kVersionPrefix = "Ver";

// Page 1's link list, in the order of the link types.
inline constexpr const char* kLinkUsbText = "USB";
inline constexpr const char* kLinkTcpIpText = "TCP/IP";
inline constexpr const char* kLinkRs232Text = "RS232";

}  // namespace vq::res
