// What a completed reply means, by the kind of the request it answers. Pure: the wizards apply the effect.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "protocol/command_table.h"

namespace vq::protocol {

// What a reply tells the wizard: a value of the unit, or that a save took. The wizards turn it into
// their own messages; this layer knows no message numbers.
enum class ReplyMeaning {
  None,
  DeviceName,
  UnitName,
  BootVersion,
  AppVersion,
  ReleaseDate,
  FpgaVersion,
  MacAddress,
  IpAddress,
  SubnetMask,
  Gateway,
  TcpPort,
  IpSaved,
  MaskSaved,
  GatewaySaved,
  PortSaved,
  UnitNameSaved,
};

struct ReplyEffect {
  bool Acknowledged = false;                // acknowledgement := true
  std::optional<bool> BootLoaderToken;      // which token answered the open request: true the boot loader's
                                            // (download side: the token flag's new value, if it changes)
  bool JumpToRestart = false;               // download side: go to the restart-into-boot-loader step
  bool UnitAnswered = false;                // setup side: the unit answered the open request
  ReplyMeaning Meaning = ReplyMeaning::None;  // what to tell the pages, if anything
  std::string Body;                         // the text that goes with it (a copy)

  bool operator==(const ReplyEffect&) const = default;
};

ReplyEffect ReadDownloadReply(DownloadRequestKind kind, std::string_view body);
ReplyEffect ReadSetupReply(SetupRequestKind kind, std::string_view body);

}  // namespace vq::protocol
