#include "protocol/reply_reading.h"

namespace vq::protocol {

namespace {

ReplyEffect Forward(std::string_view body, ReplyMeaning meaning, unsigned targets) {
  ReplyEffect effect;
  effect.Acknowledged = true;
  effect.Meaning = meaning;
  effect.Targets = targets;
  effect.Body = std::string(body);
  return effect;
}

// An acknowledgement only for the exact word; any other body leaves the wait running.
ReplyEffect AckOn(std::string_view body, std::string_view word, ReplyMeaning meaning = ReplyMeaning::None,
                  unsigned targets = kNoPage) {
  ReplyEffect effect;
  if (body != word) return effect;
  effect.Acknowledged = true;
  effect.Meaning = meaning;
  effect.Targets = targets;
  return effect;
}

}  // namespace

ReplyEffect ReadDownloadReply(DownloadRequestKind kind, std::string_view body) {
  switch (kind) {
    case DownloadRequestKind::Open: {
      ReplyEffect effect;
      if (body == kBootLoaderToken) {
        effect.BootLoaderToken = true;
      } else if (body == kApplicationToken) {
        effect.JumpToRestart = true;
        effect.BootLoaderToken = false;
      }
      return effect;
    }
    case DownloadRequestKind::ReadDN: return Forward(body, ReplyMeaning::DeviceName, kPage1 | kPage2);
    case DownloadRequestKind::ReadUN: return Forward(body, ReplyMeaning::UnitName, kPage1 | kPage2);
    case DownloadRequestKind::ReadBV: return Forward(body, ReplyMeaning::BootVersion, kPage1);
    case DownloadRequestKind::ReadAV: return Forward(body, ReplyMeaning::AppVersion, kPage2);
    case DownloadRequestKind::ReadRD: return Forward(body, ReplyMeaning::ReleaseDate, kPage2);
    case DownloadRequestKind::DownFW:
    case DownloadRequestKind::SaveAV:
    case DownloadRequestKind::SaveRD: return AckOn(body, "OKAY");
    case DownloadRequestKind::JumpAP:
    case DownloadRequestKind::JUMPBP: return AckOn(body, "DONE");
  }
  return {};
}

ReplyEffect ReadSetupReply(SetupRequestKind kind, std::string_view body) {
  switch (kind) {
    case SetupRequestKind::Open: {
      ReplyEffect effect;
      // Either mode identifies the unit here; the setup side never restarts it.
      effect.UnitAnswered = body == kBootLoaderToken || body == kApplicationToken;
      // Which one answered is kept for a tool that wants to know the mode; the wizard does not look.
      if (effect.UnitAnswered) effect.BootLoaderToken = body == kBootLoaderToken;
      return effect;
    }
    case SetupRequestKind::ReadDN: return Forward(body, ReplyMeaning::DeviceName, kPage1);
    case SetupRequestKind::ReadUN: return Forward(body, ReplyMeaning::UnitName, kPage1);
    case SetupRequestKind::ReadBV: return Forward(body, ReplyMeaning::BootVersion, kPage1);
    case SetupRequestKind::ReadAV: return Forward(body, ReplyMeaning::AppVersion, kPage1);
    case SetupRequestKind::ReadFP: return Forward(body, ReplyMeaning::FpgaVersion, kPage1);
    case SetupRequestKind::ReadRD: return Forward(body, ReplyMeaning::ReleaseDate, kPage1);
    case SetupRequestKind::ReadMC: return Forward(body, ReplyMeaning::MacAddress, kNetworkPage);
    case SetupRequestKind::ReadIP: return Forward(body, ReplyMeaning::IpAddress, kNetworkPage);
    case SetupRequestKind::ReadSM: return Forward(body, ReplyMeaning::SubnetMask, kNetworkPage);
    case SetupRequestKind::ReadDG: return Forward(body, ReplyMeaning::Gateway, kNetworkPage);
    case SetupRequestKind::ReadPT: return Forward(body, ReplyMeaning::TcpPort, kNetworkPage);
    case SetupRequestKind::SaveIP: return AckOn(body, "DONE", ReplyMeaning::IpSaved, kNetworkPage);
    case SetupRequestKind::SaveSM: return AckOn(body, "DONE", ReplyMeaning::MaskSaved, kNetworkPage);
    case SetupRequestKind::SaveDG: return AckOn(body, "DONE", ReplyMeaning::GatewaySaved, kNetworkPage);
    case SetupRequestKind::SavePT: return AckOn(body, "DONE", ReplyMeaning::PortSaved, kNetworkPage);
    case SetupRequestKind::AppNET: return AckOn(body, "DONE");
    case SetupRequestKind::SaveUN: return AckOn(body, "DONE", ReplyMeaning::UnitNameSaved, kPage1);
    case SetupRequestKind::RawInput:
    case SetupRequestKind::RawOutput:
    case SetupRequestKind::RawSystem: break;
  }
  return {};
}

}  // namespace vq::protocol
