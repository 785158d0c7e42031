/*
 * Maps a completed reply body, together with the kind of request it answers, to a ReplyEffect, and
 * keeps no state between calls. Read requests accept whatever body came and pass on a copy. Saves
 * and the other commands count only when the body is the expected word. The open request is never
 * acknowledged here: its outcome travels in the token, restart and answered fields instead.
 */
#include "protocol/reply_reading.h"

namespace vq::protocol {

namespace {

// Acknowledges without looking at the body, so even an empty reply "()" ends the wait, with an
// empty Body.
ReplyEffect Forward(std::string_view body, ReplyMeaning meaning) {
  ReplyEffect effect;
  effect.Acknowledged = true;
  effect.Meaning = meaning;
  effect.Body = std::string(body);
  return effect;
}

// An acknowledgement only for the exact word; any other body leaves the wait running.
ReplyEffect AckOn(std::string_view body, std::string_view word, ReplyMeaning meaning = ReplyMeaning::None) {
  ReplyEffect effect;
  if (body != word) return effect;
  effect.Acknowledged = true;
  effect.Meaning = meaning;
  return effect;
}

}  // namespace

ReplyEffect ReadDownloadReply(DownloadRequestKind kind, std::string_view body) {
  switch (kind) {
    case DownloadRequestKind::Open: {
      ReplyEffect effect;
      // BootLoaderToken stays unset for a body that is neither token, so the caller can tell "no
      // change" from "the application answered", which is an explicit false.
      if (body == kBootLoaderToken) {
        effect.BootLoaderToken = true;
      } else if (body == kApplicationToken) {
        effect.JumpToRestart = true;
        effect.BootLoaderToken = false;
      }
      // Acknowledged is still false here, so RequestSender::Wait does not report Answered for an
      // open reply; the owner has to act on the effect it gets through the Reply sink.
      return effect;
    }
    case DownloadRequestKind::ReadDN: return Forward(body, ReplyMeaning::DeviceName);
    case DownloadRequestKind::ReadUN: return Forward(body, ReplyMeaning::UnitName);
    case DownloadRequestKind::ReadBV: return Forward(body, ReplyMeaning::BootVersion);
    case DownloadRequestKind::ReadAV: return Forward(body, ReplyMeaning::AppVersion);
    case DownloadRequestKind::ReadRD: return Forward(body, ReplyMeaning::ReleaseDate);
    case DownloadRequestKind::DownFW:
    case DownloadRequestKind::SaveAV:
    // The expected word differs by kind and the whole body is compared, case included: "DONE" in
    // answer to SaveAV leaves the wait running.
    case DownloadRequestKind::SaveRD: return AckOn(body, "OKAY");
    case DownloadRequestKind::JumpAP:
    case DownloadRequestKind::JUMPBP: return AckOn(body, "DONE");
  }
  // Reached only by a number outside the enum, which is possible because RequestSender keeps the
  // kind as a plain int and casts it back.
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
    case SetupRequestKind::ReadDN: return Forward(body, ReplyMeaning::DeviceName);
    case SetupRequestKind::ReadUN: return Forward(body, ReplyMeaning::UnitName);
    case SetupRequestKind::ReadBV: return Forward(body, ReplyMeaning::BootVersion);
    case SetupRequestKind::ReadAV: return Forward(body, ReplyMeaning::AppVersion);
    case SetupRequestKind::ReadFP: return Forward(body, ReplyMeaning::FpgaVersion);
    case SetupRequestKind::ReadRD: return Forward(body, ReplyMeaning::ReleaseDate);
    case SetupRequestKind::ReadMC: return Forward(body, ReplyMeaning::MacAddress);
    case SetupRequestKind::ReadIP: return Forward(body, ReplyMeaning::IpAddress);
    case SetupRequestKind::ReadSM: return Forward(body, ReplyMeaning::SubnetMask);
    case SetupRequestKind::ReadDG: return Forward(body, ReplyMeaning::Gateway);
    case SetupRequestKind::ReadPT: return Forward(body, ReplyMeaning::TcpPort);
    // The setup side's saves share the word "DONE", so Meaning is what tells the pages which value
    // was stored. Body stays empty for them.
    case SetupRequestKind::SaveIP: return AckOn(body, "DONE", ReplyMeaning::IpSaved);
    case SetupRequestKind::SaveSM: return AckOn(body, "DONE", ReplyMeaning::MaskSaved);
    case SetupRequestKind::SaveDG: return AckOn(body, "DONE", ReplyMeaning::GatewaySaved);
    case SetupRequestKind::SavePT: return AckOn(body, "DONE", ReplyMeaning::PortSaved);
    case SetupRequestKind::AppNET: return AckOn(body, "DONE");
    case SetupRequestKind::SaveUN: return AckOn(body, "DONE", ReplyMeaning::UnitNameSaved);
    case SetupRequestKind::RawInput:
    case SetupRequestKind::RawOutput:
    // RequestSender hands raw-mode bytes to its Raw sink before they reach the parser, so these
    // kinds have no reply to read and give the default effect.
    case SetupRequestKind::RawSystem: break;
  }
  return {};
}

}  // namespace vq::protocol
