/*
 * Sends requests and reads replies by the one kind it remembers, so a reply is always read as the
 * answer to the latest request. Send clears the acknowledgement and the ticks, Receive sets the
 * acknowledgement, and Wait, called once per tick, looks at both.
 */
#include "protocol/request_sender.h"

namespace vq::protocol {

RequestSender::RequestSender(Side side, std::function<void(std::string_view)> write)
    : Side_(side), Write_(std::move(write)) {}

void RequestSender::SendAs(std::string_view request, int kind) {
  UiThread_.Check("RequestSender::Send");
  // The state is set before Write_, so a reply delivered from inside the write is read under the
  // new kind and its acknowledgement is not wiped afterwards.
  Kind_ = kind;
  Acknowledged_ = false;
  Ticks_ = 0;
  if (Side_ == Side::Setup) Parser_.Reset();
  Write_(request);
}

void RequestSender::Send(std::string_view request, DownloadRequestKind kind) {
  SendAs(request, static_cast<int>(kind));
}

void RequestSender::Send(std::string_view request, SetupRequestKind kind) {
  SendAs(request, static_cast<int>(kind));
}

void RequestSender::SendRaw(std::string_view command, SetupRequestKind rawMode) {
  UiThread_.Check("RequestSender::SendRaw");
  Kind_ = static_cast<int>(rawMode);
  Write_(command);
}

void RequestSender::SendOpenAttempt(LinkType link) {
  UiThread_.Check("RequestSender::SendOpenAttempt");
  // Open is 0 in both sides' numbering, so the same value serves either wizard.
  Kind_ = 0;
  ++Ticks_;
  Write_(OpenRequest(link));
}

void RequestSender::SendKeepAlive(LinkType link) {
  UiThread_.Check("RequestSender::SendKeepAlive");
  Kind_ = 0;
  if (Side_ == Side::Setup) Parser_.Reset();
  Write_(OpenRequest(link));
}

WaitState RequestSender::Wait() {
  // The limit is tested before the acknowledgement. After a Send, twenty calls without an answer
  // return Waiting and the next returns TimedOut, even if the answer came in between.
  if (Ticks_ >= kWaitLimit) return WaitState::TimedOut;
  if (Acknowledged_) return WaitState::Answered;
  ++Ticks_;
  return WaitState::Waiting;
}

bool RequestSender::IsRawMode() const {
  if (Side_ != Side::Setup) return false;
  const auto kind = static_cast<SetupRequestKind>(Kind_);
  return kind == SetupRequestKind::RawInput || kind == SetupRequestKind::RawOutput ||
         kind == SetupRequestKind::RawSystem;
}

void RequestSender::Receive(std::span<const std::uint8_t> bytes, const Sinks& sinks) {
  UiThread_.Check("RequestSender::Receive");
  for (const std::uint8_t byte : bytes) {
    if (Side_ == Side::Download && Mode_ == ReceiveMode::Transfer) {
      if (sinks.Transfer) sinks.Transfer(byte);
      continue;
    }
    if (IsRawMode()) {
      if (sinks.Raw) sinks.Raw(byte);
      continue;
    }
    if (!Parser_.Feed(static_cast<char>(byte))) continue;
    const ReplyEffect effect = Side_ == Side::Download
                                   ? ReadDownloadReply(static_cast<DownloadRequestKind>(Kind_), Parser_.Body())
                                   : ReadSetupReply(static_cast<SetupRequestKind>(Kind_), Parser_.Body());
    // Set before the Reply sink runs: a sink that sends the next request clears the flag again.
    // The other way round, the old reply would acknowledge the new request.
    if (effect.Acknowledged) Acknowledged_ = true;
    if (sinks.Reply) sinks.Reply(effect);
  }
}

void RequestSender::Reset() {
  UiThread_.Check("RequestSender::Reset");
  Parser_.Reset();
  Kind_ = 0;
  Mode_ = ReceiveMode::Bracketed;
  Acknowledged_ = false;
  Ticks_ = 0;
}

}  // namespace vq::protocol
