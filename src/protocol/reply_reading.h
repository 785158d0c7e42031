// What a completed reply means, by the kind of the request it answers. Pure: the wizards apply the effect.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/command_table.h"

namespace vq::protocol {

// The numbers of the messages a reply makes a wizard post.
enum ReplyMessage : std::uint32_t {
  WM_NONE = 0,
  WM_DEV_NAME = 1044,
  WM_DEV_UNIT_NAME = 1045,
  WM_DEV_BOOT_VERSION = 1046,
  WM_DEV_APP_VERSION = 1048,
  WM_DEV_RELEASE_DATE = 1049,
  WM_SETUP_UNIT_NAME_SAVED = 1062,
  WM_DEV_FPGA_VERSION = 1063,
  WM_SETUP_NET_MAC = 1115,
  WM_SETUP_NET_IP = 1116,
  WM_SETUP_NET_MASK = 1117,
  WM_SETUP_NET_GATEWAY = 1118,
  WM_SETUP_NET_PORT = 1119,
  WM_SETUP_NET_IP_SAVED = 1234,
  WM_SETUP_NET_MASK_SAVED = 1235,
  WM_SETUP_NET_GATEWAY_SAVED = 1236,
  WM_SETUP_NET_PORT_SAVED = 1237,
};

// The pages a message goes to (each only if it has registered); a set of bits.
enum ReplyTarget : unsigned {
  kNoPage = 0,
  kPage1 = 1,
  kPage2 = 2,
  kNetworkPage = 4,
};

struct ReplyEffect {
  bool Acknowledged = false;                // acknowledgement := true
  std::optional<bool> BootLoaderToken;      // download side: the token flag's new value, if it changes
  bool JumpToRestart = false;               // download side: go to the restart-into-boot-loader step
  bool UnitAnswered = false;                // setup side: the unit answered the open request
  ReplyMessage Message = WM_NONE;           // what to post, if anything
  unsigned Targets = kNoPage;               // to which pages
  std::string Body;                         // the text the message carries (a copy)

  bool operator==(const ReplyEffect&) const = default;
};

ReplyEffect ReadDownloadReply(DownloadRequestKind kind, std::string_view body);
ReplyEffect ReadSetupReply(SetupRequestKind kind, std::string_view body);

}  // namespace vq::protocol
