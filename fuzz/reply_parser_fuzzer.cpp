// Bytes from the unit through the reply parser; every reply it completes goes through both wizards'
// readers, for every request kind it could be answering.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "protocol/command_table.h"
#include "protocol/reply_parser.h"
#include "protocol/reply_reading.h"

namespace {

using namespace vq::protocol;

constexpr DownloadRequestKind kDownloadKinds[] = {
    DownloadRequestKind::Open,   DownloadRequestKind::ReadDN, DownloadRequestKind::ReadUN,
    DownloadRequestKind::ReadBV, DownloadRequestKind::ReadAV, DownloadRequestKind::ReadRD,
    DownloadRequestKind::DownFW, DownloadRequestKind::JumpAP, DownloadRequestKind::SaveAV,
    DownloadRequestKind::SaveRD, DownloadRequestKind::JUMPBP};

constexpr SetupRequestKind kSetupKinds[] = {
    SetupRequestKind::Open,     SetupRequestKind::ReadDN,    SetupRequestKind::ReadUN,
    SetupRequestKind::ReadBV,   SetupRequestKind::ReadAV,    SetupRequestKind::ReadRD,
    SetupRequestKind::ReadMC,   SetupRequestKind::ReadIP,    SetupRequestKind::ReadSM,
    SetupRequestKind::ReadDG,   SetupRequestKind::ReadPT,    SetupRequestKind::SaveIP,
    SetupRequestKind::SaveSM,   SetupRequestKind::SaveDG,    SetupRequestKind::SavePT,
    SetupRequestKind::AppNET,   SetupRequestKind::SaveUN,    SetupRequestKind::ReadFP,
    SetupRequestKind::RawInput, SetupRequestKind::RawOutput, SetupRequestKind::RawSystem};

// The readers look at a body alone, so a few replies per input cover them; reading every reply of a
// long input through all 32 kinds would only slow the parser's own fuzzing.
constexpr int kRepliesRead = 16;

bool IsToken(std::string_view body) { return body == kBootLoaderToken || body == kApplicationToken; }

// What holds for any reading of any body.
void CheckEffect(const ReplyEffect& effect, std::string_view body) {
  // The text handed on is the body itself, never more than the parser could hold.
  FUZZ_REQUIRE(effect.Body.empty() || effect.Body == body);
  FUZZ_REQUIRE(effect.Body.size() <= ReplyParser::kMaxBody);
  // Only replies that mean something end the wait.
  FUZZ_REQUIRE(effect.Meaning == ReplyMeaning::None || effect.Acknowledged);
}

void ReadAsEveryKind(std::string_view body) {
  for (const DownloadRequestKind kind : kDownloadKinds) {
    const ReplyEffect effect = ReadDownloadReply(kind, body);
    CheckEffect(effect, body);
    FUZZ_REQUIRE(!effect.UnitAnswered);
    switch (kind) {
      case DownloadRequestKind::Open:
        // Only a token says which mode the unit is in; only the application's restarts it.
        FUZZ_REQUIRE(!effect.Acknowledged);
        FUZZ_REQUIRE(effect.BootLoaderToken.has_value() == IsToken(body));
        FUZZ_REQUIRE(effect.JumpToRestart == (body == kApplicationToken));
        break;
      case DownloadRequestKind::DownFW:
      case DownloadRequestKind::SaveAV:
      case DownloadRequestKind::SaveRD:
        FUZZ_REQUIRE(effect.Acknowledged == (body == "OKAY"));
        FUZZ_REQUIRE(!effect.BootLoaderToken && !effect.JumpToRestart);
        break;
      case DownloadRequestKind::JumpAP:
      case DownloadRequestKind::JUMPBP:
        FUZZ_REQUIRE(effect.Acknowledged == (body == "DONE"));
        FUZZ_REQUIRE(!effect.BootLoaderToken && !effect.JumpToRestart);
        break;
      default:
        // A read takes whatever the unit says.
        FUZZ_REQUIRE(effect.Acknowledged && effect.Body == body);
        FUZZ_REQUIRE(!effect.BootLoaderToken && !effect.JumpToRestart);
        break;
    }
  }
  for (const SetupRequestKind kind : kSetupKinds) {
    const ReplyEffect effect = ReadSetupReply(kind, body);
    CheckEffect(effect, body);
    FUZZ_REQUIRE(!effect.JumpToRestart);
    FUZZ_REQUIRE(effect.UnitAnswered == (kind == SetupRequestKind::Open && IsToken(body)));
    // The open request's answer tells which token came; nothing else sets it.
    FUZZ_REQUIRE(effect.BootLoaderToken.has_value() == effect.UnitAnswered);
    if (effect.UnitAnswered) FUZZ_REQUIRE(*effect.BootLoaderToken == (body == kBootLoaderToken));
    if (kind == SetupRequestKind::RawInput || kind == SetupRequestKind::RawOutput ||
        kind == SetupRequestKind::RawSystem) {
      FUZZ_REQUIRE(effect == ReplyEffect{});
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int read = 0;
  ReplyParser parser;
  // What followed the last "(" of the reply now open, kept whole: the body is its start.
  std::string open;
  bool inReply = false;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    const bool closed = parser.Feed(c);
    bool closes = false;
    if (!inReply) {
      if (c == '(') {
        inReply = true;
        open.clear();
      }
    } else if (c == ')') {
      inReply = false;
      closes = true;
    } else if (c == '(') {
      open.clear();
    } else {
      open += c;
    }
    FUZZ_REQUIRE(closed == closes);
    FUZZ_REQUIRE(parser.InReply() == inReply);
    if (!closed) continue;
    const std::string_view body = parser.Body();
    FUZZ_REQUIRE(body.size() <= ReplyParser::kMaxBody);
    FUZZ_REQUIRE(body == std::string_view(open).substr(0, ReplyParser::kMaxBody));
    if (read++ < kRepliesRead) ReadAsEveryKind(body);
  }
  return 0;
}
