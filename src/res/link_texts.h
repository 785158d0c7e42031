#pragma once
// The words that both wizards' first page and the TCP/IP dialog show while a unit is looked for and
// connected, which vqctl reads to tell what happened: one place, so the windows and vqctl can never
// disagree.

#include <array>
#include <string_view>

namespace vq::res {

// Page 1's link list in both wizards, in the order of the link types.
inline constexpr const char* kLinkUsbText = "USB";
inline constexpr const char* kLinkTcpIpText = "TCP/IP";
inline constexpr const char* kLinkRs232Text = "RS232";

// The status while a connection is tried (the TCP/IP dialog, and both wizards trying the ports): the
// word, then one more dot each frame.
inline constexpr const char* kConnectingText = "Connecting";
inline constexpr std::array<const char*, 5> kConnectingTexts = {"Connecting.", "Connecting..", "Connecting...",
                                                                "Connecting....", "Connecting....."};
static_assert([] {
  for (const char* text : kConnectingTexts) {
    if (!std::string_view(text).starts_with(kConnectingText)) return false;
  }
  return true;
}());

// Both wizards' status once a port's unit answered the open request.
inline constexpr const char* kConnectedText = "Connected Successfully!!!";

// The TCP/IP dialog's status once the unit took the connection (the dialog closes itself a second
// later), and once it gave up.
inline constexpr const char* kTcpConnectedText = "Connected";
inline constexpr const char* kTcpFailedText = "Disconnected";

// Both wizards show the unit's versions behind this word: "Ver1.05".
inline constexpr const char* kVersionPrefix = "Ver";

}  // namespace vq::res
