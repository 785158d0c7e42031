// A script of requests, mode changes and received bytes played on the request sender twice: once with
// the bytes as they came, once byte by byte. Every byte must reach exactly one place (the transfer,
// a page's raw reply or the reply parser), the one the sender's state names at that byte, and the two
// plays must agree, so a sink that changes the mode mid-span is followed from the very next byte.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "protocol/command_table.h"
#include "protocol/request_sender.h"

namespace {

using namespace vq::protocol;

constexpr SetupRequestKind kSetupKinds[] = {
    SetupRequestKind::Open,   SetupRequestKind::ReadDN, SetupRequestKind::ReadUN, SetupRequestKind::ReadBV,
    SetupRequestKind::ReadAV, SetupRequestKind::ReadRD, SetupRequestKind::ReadMC, SetupRequestKind::ReadIP,
    SetupRequestKind::ReadSM, SetupRequestKind::ReadDG, SetupRequestKind::ReadPT, SetupRequestKind::SaveIP,
    SetupRequestKind::SaveSM, SetupRequestKind::SaveDG, SetupRequestKind::SavePT, SetupRequestKind::AppNET,
    SetupRequestKind::SaveUN, SetupRequestKind::ReadFP};
constexpr SetupRequestKind kRawModes[] = {SetupRequestKind::RawInput, SetupRequestKind::RawOutput,
                                          SetupRequestKind::RawSystem};

enum class Place { Transfer, Raw, Parser };

struct Event {
  Place Where;
  std::uint8_t Byte = 0;    // Transfer and Raw
  ReplyEffect Effect;       // a completed reply
  bool operator==(const Event&) const = default;
};

// How the owner reacts inside its sinks, as the wizards do: the transfer ends on its last byte, an
// acknowledged request starts a transfer, a page's raw reply ends and the next request goes out.
struct Reactions {
  std::uint8_t TransferEnd = 'A';
  bool AckStartsTransfer = false;
  std::uint8_t RawEnd = '>';
};

class Player {
 public:
  Player(RequestSender::Side side, Reactions reactions, bool byteByByte)
      : Sender_(side, [](std::string_view) {}), Reactions_(reactions), ByteByByte_(byteByByte) {
    Sinks_.Transfer = [this](std::uint8_t byte) {
      Events_.push_back({Place::Transfer, byte, {}});
      ++Routed_;
      if (byte == Reactions_.TransferEnd) Sender_.SetReceiveMode(ReceiveMode::Bracketed);
    };
    Sinks_.Raw = [this](std::uint8_t byte) {
      Events_.push_back({Place::Raw, byte, {}});
      ++Routed_;
      if (byte == Reactions_.RawEnd) Sender_.Send("(ReadDN)", SetupRequestKind::ReadDN);
    };
    Sinks_.Reply = [this](const ReplyEffect& effect) {
      Events_.push_back({Place::Parser, 0, effect});
      ++Replies_;
      FUZZ_REQUIRE(!effect.Acknowledged || Sender_.Acknowledged());
      if (effect.Acknowledged && Reactions_.AckStartsTransfer) Sender_.SetReceiveMode(ReceiveMode::Transfer);
    };
  }

  RequestSender& Sender() { return Sender_; }
  const std::vector<Event>& Events() const { return Events_; }

  void Receive(std::span<const std::uint8_t> bytes) {
    if (!ByteByByte_) {
      Sender_.Receive(bytes, Sinks_);
      return;
    }
    for (const std::uint8_t byte : bytes) {
      const Place expected = Expected();
      const std::size_t routedBefore = Routed_, repliesBefore = Replies_;
      Sender_.Receive({&byte, 1}, Sinks_);
      const std::size_t routed = Routed_ - routedBefore, replies = Replies_ - repliesBefore;
      if (expected == Place::Parser) {
        // Kept by the parser: at most the one reply it closes, and nothing elsewhere.
        FUZZ_REQUIRE(routed == 0 && replies <= 1);
      } else {
        FUZZ_REQUIRE(routed == 1 && replies == 0);
        FUZZ_REQUIRE(Events_.back().Where == expected && Events_.back().Byte == byte);
      }
    }
  }

 private:
  Place Expected() const {
    if (Sender_.GetSide() == RequestSender::Side::Download && Sender_.GetReceiveMode() == ReceiveMode::Transfer) {
      return Place::Transfer;
    }
    return Sender_.IsRawMode() ? Place::Raw : Place::Parser;
  }

  RequestSender Sender_;
  RequestSender::Sinks Sinks_;
  Reactions Reactions_;
  bool ByteByByte_;
  std::vector<Event> Events_;
  std::size_t Routed_ = 0;
  std::size_t Replies_ = 0;
};

// One step of the script on a player.
void Play(Player& player, std::uint8_t op, std::uint8_t arg, std::span<const std::uint8_t> bytes) {
  RequestSender& sender = player.Sender();
  const auto link = static_cast<LinkType>(arg % 3);
  switch (op % 8) {
    case 0: {
      const auto kind = static_cast<DownloadRequestKind>(arg % kDownloadCommandCount);
      sender.Send(kind == DownloadRequestKind::Open ? OpenRequest(link) : DownloadRequest(kind), kind);
      FUZZ_REQUIRE(sender.Kind() == static_cast<int>(kind) && !sender.Acknowledged() && sender.Ticks() == 0);
      break;
    }
    case 1: {
      const SetupRequestKind kind = kSetupKinds[arg % std::size(kSetupKinds)];
      sender.Send(kind == SetupRequestKind::Open ? OpenRequest(link) : SetupRequest(kind), kind);
      FUZZ_REQUIRE(!sender.IsRawMode());
      break;
    }
    case 2: {
      sender.SendRaw("STMC\r", kRawModes[arg % std::size(kRawModes)]);
      FUZZ_REQUIRE(sender.IsRawMode() == (sender.GetSide() == RequestSender::Side::Setup));
      break;
    }
    case 3: {
      const int ticks = sender.Ticks();
      sender.SendOpenAttempt(link);
      FUZZ_REQUIRE(sender.Ticks() == ticks + 1 && sender.Kind() == 0);
      break;
    }
    case 4: sender.SendKeepAlive(link); break;
    case 5: sender.SetReceiveMode(arg & 1 ? ReceiveMode::Transfer : ReceiveMode::Bracketed); break;
    case 6: player.Receive(bytes); break;
    case 7: sender.Reset(); break;
  }
}

}  // namespace

// Input: side and reactions in the first four bytes, then steps of (op, arg), where a receive step
// takes the next arg bytes as what came in.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const auto side = data[0] & 1 ? RequestSender::Side::Setup : RequestSender::Side::Download;
  const Reactions reactions{data[1], (data[0] & 2) != 0, data[2]};
  const std::uint8_t startMode = data[3];
  Player whole(side, reactions, false);
  Player single(side, reactions, true);
  for (Player* player : {&whole, &single}) {
    player->Sender().SetReceiveMode(startMode & 1 ? ReceiveMode::Transfer : ReceiveMode::Bracketed);
  }
  std::size_t at = 4;
  while (at + 2 <= size) {
    const std::uint8_t op = data[at], arg = data[at + 1];
    at += 2;
    std::span<const std::uint8_t> bytes;
    if (op % 8 == 6) {
      const std::size_t n = std::min<std::size_t>(arg, size - at);
      bytes = {data + at, n};
      at += n;
    }
    Play(whole, op, arg, bytes);
    Play(single, op, arg, bytes);
    FUZZ_REQUIRE(whole.Events() == single.Events());
    FUZZ_REQUIRE(whole.Sender().GetReceiveMode() == single.Sender().GetReceiveMode());
    FUZZ_REQUIRE(whole.Sender().Kind() == single.Sender().Kind());
    FUZZ_REQUIRE(whole.Sender().Acknowledged() == single.Sender().Acknowledged());
  }
  return 0;
}
