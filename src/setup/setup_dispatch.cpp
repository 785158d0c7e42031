// The carriage between the settings pages and the unit: registrations, tab routing, the pages' matrix
// commands (sent on the next TIMER_LINK tick, one at a time, the last one posted winning) and their raw
// replies, handed back every 50 ms.
#include <cstdio>

#include "setup/setup_main.h"
#include "shell/messages.h"

namespace vq {

namespace {

using protocol::SetupRequestKind;

// A command text as the page meant it: up to its terminator, and no longer than the buffer holds.
std::string CommandText(const std::string& text) {
  std::string command = text.substr(0, text.find('\0'));
  if (command.size() > CSetupMain::kPageCommandMax) command.resize(CSetupMain::kPageCommandMax);
  return command;
}

}  // namespace

bool CSetupMain::OnDispatchMessage(const ui::Message& message) {
  const auto window = static_cast<ui::WindowId>(message.WParam);
  switch (message.Id) {
    case WM_SETUP_NET_REGISTER:
      NetPage_ = window;
      return true;
    case WM_SETUP_INPUT_REGISTER:
      InputSlot_ = window;
      return true;
    case WM_SETUP_OUTPUT_REGISTER:
      OutputSlot_ = window;
      return true;
    case WM_SETUP_SYSTEM_REGISTER:
      SystemSlot_ = window;
      return true;
    case WM_SETUP_TAB_CHANGED:
      OnTabChanged(message.WParam);
      return true;
    case WM_SETUP_INPUT_STATUS:
      InputIndex_ = static_cast<int>(message.WParam);
      OnPageRequest(kInputStatus);
      return true;
    case WM_SETUP_INPUT_COMMAND:
    case WM_SETUP_INPUT_NUDGE:
      PageCommandText_ = CommandText(message.Text());
      OnPageRequest(kInputCommand);
      return true;
    case WM_SETUP_COMMAND:
      PageCommandText_ = CommandText(message.Text());
      OnPageRequest(kOutputCommand);
      return true;
    case WM_SETUP_SYSTEM_COMMAND:
      PageCommandText_ = CommandText(message.Text());
      OnPageRequest(kSystemCommand);
      return true;
    default:
      return false;
  }
}

void CSetupMain::OnTabChanged(std::uintptr_t index) {
  switch (index) {
    case 0:
      if (NetPage_ == 0) return;
      PostTo(NetPage_, WM_SETUP_NET_ACTIVATE);
      SetupState_ = kReadMac;
      return;
    case 1:
      PostToPage(InputSlot_, WM_SETUP_INPUT_ACTIVATE);
      return;
    case 2:
      PostToPage(OutputSlot_, WM_SETUP_OUTPUT_ACTIVATE);
      return;
    case 3:
      PostToPage(SystemSlot_, WM_SETUP_SYSTEM_ACTIVATE);
      return;
    default:
      return;
  }
}

// A request only records what to send on the next tick; it replaces whatever the controller was doing.
void CSetupMain::OnPageRequest(int state) {
  SetupState_ = state;
  SetTimer(TIMER_RAW_REPLY, kRawReplyPeriodMs);
}

void CSetupMain::MatrixRequestTick() {
  switch (SetupState_) {
    case kInputStatus: {
      char request[50];
      std::snprintf(request, sizeof request, "STMI%02d\r", InputIndex_ + 1);
      SendMatrix(request, SetupRequestKind::RawInput);
      return;
    }
    case kInputCommand:
      SendMatrix(PageCommandText_, SetupRequestKind::RawInput);
      return;
    case kOutputCommand:
      SendMatrix(PageCommandText_, SetupRequestKind::RawOutput);
      return;
    case kSystemCommand:
      SendMatrix(PageCommandText_, SetupRequestKind::RawSystem);
      return;
    default:
      // kWaitPage: no time-out and no keep-alive; the page's own timer decides.
      return;
  }
}

void CSetupMain::SendMatrix(std::string_view text, SetupRequestKind rawMode) {
  Sender_.ResetTicks();
  Sender_.SetAcknowledged(false);
  Sender_.SendRaw(text, rawMode);
  SetupState_ = kWaitPage;
}

void CSetupMain::OnRawByte(std::uint8_t byte) {
  // Bytes collected for one page never reach another, and a full buffer is handed over, not cut.
  const auto mode = static_cast<SetupRequestKind>(Sender_.Kind());
  if (!RawReply_.empty() && (mode != RawReplyMode_ || RawReply_.size() >= kRawReplyMax)) HandRawReply();
  RawReplyMode_ = mode;
  RawReply_.push_back(static_cast<char>(byte));
}

void CSetupMain::OnRawReplyTick() {
  if (!RawReply_.empty()) HandRawReply();
}

void CSetupMain::HandRawReply() {
  ui::WindowId slot = 0;
  std::uint32_t message = 0;
  switch (RawReplyMode_) {
    case SetupRequestKind::RawInput:
      slot = InputSlot_;
      message = WM_SETUP_INPUT_REPLY;
      break;
    case SetupRequestKind::RawOutput:
      slot = OutputSlot_;
      message = WM_SETUP_OUTPUT_REPLY;
      break;
    case SetupRequestKind::RawSystem:
      slot = SystemSlot_;
      message = WM_SETUP_SYSTEM_REPLY;
      break;
    default:
      break;
  }
  std::string bytes;
  bytes.swap(RawReply_);
  const std::size_t count = bytes.size();
  if (slot != 0) PostTo(slot, message, count, 0, std::move(bytes));
}

}  // namespace vq
