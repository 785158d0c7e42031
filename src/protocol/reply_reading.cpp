#include "protocol/reply_reading.h"

namespace vq::protocol {

namespace {

ReplyEffect Forward(std::string_view body, ReplyMessage message, unsigned targets) {
  ReplyEffect effect;
  effect.Acknowledged = true;
  effect.Message = message;
  effect.Targets = targets;
  effect.Body = std::string(body);
  return effect;
}

// An acknowledgement only for the exact word; any other body leaves the wait running.
ReplyEffect AckOn(std::string_view body, std::string_view word, ReplyMessage message = WM_NONE,
                  unsigned targets = kNoPage) {
  ReplyEffect effect;
  if (body != word) return effect;
  effect.Acknowledged = true;
  effect.Message = message;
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
    case DownloadRequestKind::ReadDN: return Forward(body, WM_DEV_NAME, kPage1 | kPage2);
    case DownloadRequestKind::ReadUN: return Forward(body, WM_DEV_UNIT_NAME, kPage1 | kPage2);
    case DownloadRequestKind::ReadBV: return Forward(body, WM_DEV_BOOT_VERSION, kPage1);
    case DownloadRequestKind::ReadAV: return Forward(body, WM_DEV_APP_VERSION, kPage2);
    case DownloadRequestKind::ReadRD: return Forward(body, WM_DEV_RELEASE_DATE, kPage2);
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
      return effect;
    }
    case SetupRequestKind::ReadDN: return Forward(body, WM_DEV_NAME, kPage1);
    case SetupRequestKind::ReadUN: return Forward(body, WM_DEV_UNIT_NAME, kPage1);
    case SetupRequestKind::ReadBV: return Forward(body, WM_DEV_BOOT_VERSION, kPage1);
    case SetupRequestKind::ReadAV: return Forward(body, WM_DEV_APP_VERSION, kPage1);
    case SetupRequestKind::ReadFP: return Forward(body, WM_DEV_FPGA_VERSION, kPage1);
    case SetupRequestKind::ReadRD: return Forward(body, WM_DEV_RELEASE_DATE, kPage1);
    case SetupRequestKind::ReadMC: return Forward(body, WM_SETUP_NET_MAC, kNetworkPage);
    case SetupRequestKind::ReadIP: return Forward(body, WM_SETUP_NET_IP, kNetworkPage);
    case SetupRequestKind::ReadSM: return Forward(body, WM_SETUP_NET_MASK, kNetworkPage);
    case SetupRequestKind::ReadDG: return Forward(body, WM_SETUP_NET_GATEWAY, kNetworkPage);
    case SetupRequestKind::ReadPT: return Forward(body, WM_SETUP_NET_PORT, kNetworkPage);
    case SetupRequestKind::SaveIP: return AckOn(body, "DONE", WM_SETUP_NET_IP_SAVED, kNetworkPage);
    case SetupRequestKind::SaveSM: return AckOn(body, "DONE", WM_SETUP_NET_MASK_SAVED, kNetworkPage);
    case SetupRequestKind::SaveDG: return AckOn(body, "DONE", WM_SETUP_NET_GATEWAY_SAVED, kNetworkPage);
    case SetupRequestKind::SavePT: return AckOn(body, "DONE", WM_SETUP_NET_PORT_SAVED, kNetworkPage);
    case SetupRequestKind::AppNET: return AckOn(body, "DONE");
    case SetupRequestKind::SaveUN: return AckOn(body, "DONE", WM_SETUP_UNIT_NAME_SAVED, kPage1);
    case SetupRequestKind::RawInput:
    case SetupRequestKind::RawOutput:
    case SetupRequestKind::RawSystem: break;
  }
  return {};
}

}  // namespace vq::protocol
