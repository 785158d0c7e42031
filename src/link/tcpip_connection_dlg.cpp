#include "link/tcpip_connection_dlg.h"

#include <optional>

#include "link/tcp_client.h"
#include "res/link_texts.h"
#include "res/tcpip_template.h"
#include "shell/messages.h"
#include "shell/settings_file.h"
#include "shell/tcp_port_text.h"

namespace vq {

namespace {

std::string FormatAddress(const std::array<std::uint8_t, 4>& fields) {
  return std::to_string(fields[0]) + "." + std::to_string(fields[1]) + "." + std::to_string(fields[2]) + "." +
         std::to_string(fields[3]);
}

std::optional<TcpTarget>& DemoTarget() {
  static std::optional<TcpTarget> target;
  return target;
}

}  // namespace

void SetDemoTcpTarget(std::optional<TcpTarget> target) { DemoTarget() = target; }

const std::optional<TcpTarget>& DemoTcpTarget() { return DemoTarget(); }

CTcpIpConnectionDlg::CTcpIpConnectionDlg() : Dialog(res::TcpIpConnectionTemplate()) {}

CTcpIpConnectionDlg::~CTcpIpConnectionDlg() { Destroy(); }

bool CTcpIpConnectionDlg::OnInitDialog() {
  SettingsRecord record{};
  ReadSettings(record);
  Item(res::kIdcTcpIpAddress)
      .SetAddress({record.IpAddress[0], record.IpAddress[1], record.IpAddress[2], record.IpAddress[3]});
  if (PortEditable) {
    Item(res::kIdcTcpIpPort).Enable(true);
    Port_ = record.TcpPort;
  }
  if (const auto& demo = DemoTcpTarget()) {
    Item(res::kIdcTcpIpAddress).SetAddress(demo->Address);
    Port_ = demo->Port;
  }
  Item(res::kIdcTcpIpPort).SetText(std::to_string(Port_));
  Item(res::kIdcTcpIpStatus).Show(false);
  AnimationStep_ = 0;
  Connecting_ = false;
  Post(WM_TCPDLG_READY, Id());
  return true;
}

bool CTcpIpConnectionDlg::PreTranslateMessage(ui::Message& message) {
  if (message.Target != Id()) return Dialog::PreTranslateMessage(message);
  if (message.Id == WM_TCPDLG_CLIENT) {
    Client_ = reinterpret_cast<CTcpClient*>(message.WParam);
  } else if (message.Id == WM_TCPDLG_RESULT && message.WParam != 0) {
    KillTimer(TIMER_CONNECT_ANIM);
    KillTimer(TIMER_CONNECT_DEADLINE);
    Item(ui::IDCANCEL).Enable(false);
    Item(res::kIdcTcpIpStatus).SetText(res::kTcpConnectedText);
    SetTimer(TIMER_CLOSE, kClosePeriodMs);
  } else if (message.Id == WM_TCPDLG_RESULT) {
    ShowFailed();
  }
  return Dialog::PreTranslateMessage(message);
}

void CTcpIpConnectionDlg::OnCommand(int controlId, ui::Notify code) {
  if (controlId == res::kIdcTcpIpConnect && code == ui::Notify::Clicked) {
    OnConnect();
    return;
  }
  Dialog::OnCommand(controlId, code);
}

void CTcpIpConnectionDlg::ShowAnimation() {
  // A press right after a tick that reached the end of the table starts it again, not past its end.
  if (AnimationStep_ >= static_cast<int>(res::kConnectingTexts.size())) AnimationStep_ = 0;
  Item(res::kIdcTcpIpStatus).SetText(res::kConnectingTexts[static_cast<std::size_t>(AnimationStep_)]);
}

void CTcpIpConnectionDlg::ShowFailed() {
  KillTimer(TIMER_CONNECT_ANIM);
  KillTimer(TIMER_CONNECT_DEADLINE);
  Connecting_ = false;
  Item(res::kIdcTcpIpStatus).SetText(res::kTcpFailedText);
}

void CTcpIpConnectionDlg::OnConnect() {
  if (Connecting_) return;
  // A port no unit listens on is refused before anything is closed, stored or tried.
  std::optional<std::uint16_t> typedPort;
  if (PortEditable) {
    typedPort = TcpPortFromText(Item(res::kIdcTcpIpPort).Text());
    if (!typedPort) {
      Item(res::kIdcTcpIpStatus).Show(true);
      Item(res::kIdcTcpIpStatus).SetText(kPortRefusedText);
      return;
    }
  }
  if (Client_ && Client_->ReceiveActive()) Client_->Close();  // a live connection goes first

  Connecting_ = true;
  Item(res::kIdcTcpIpStatus).Show(true);
  ShowAnimation();
  ++AnimationStep_;
  SetTimer(TIMER_CONNECT_ANIM, kAnimPeriodMs);
  SetTimer(TIMER_CONNECT_DEADLINE, kConnectDeadlineMs);

  const auto fields = Item(res::kIdcTcpIpAddress).Address();
  AddressText_ = FormatAddress(fields);
  Post(WM_TCP_TARGET, static_cast<std::uintptr_t>(Port_), 0, AddressText_);

  if (typedPort) Port_ = *typedPort;
  const auto& demo = DemoTcpTarget();
  if (!(demo && demo->Address == fields && demo->Port == Port_)) {
    SettingsRecord record{};
    ReadSettings(record);
    for (std::size_t i = 0; i < 4; ++i) record.IpAddress[i] = fields[i];
    if (typedPort) record.TcpPort = *typedPort;
    WriteSettings(record);
  }

  // Without a client (the wizard never lent one) the attempt cannot start either.
  if (!Client_ || !Client_->Connect(AddressText_, Port_)) ShowFailed();
  Item(res::kIdcTcpIpConnect).Enable(false);
}

void CTcpIpConnectionDlg::OnTimer(int timerId) {
  if (timerId == TIMER_CLOSE) {
    EndDialog(ui::IDOK);
    return;
  }
  if (timerId == TIMER_CONNECT_DEADLINE) {
    OnDeadline();
    return;
  }
  if (timerId != TIMER_CONNECT_ANIM) return;
  if (AnimationStep_ < 5) ++AnimationStep_;
  if (AnimationStep_ == 5) {
    AnimationStep_ = 0;
    if (Connecting_ && !(Client_ && Client_->ReceiveActive())) {
      if (!Client_ || !Client_->Connect(AddressText_, Port_)) {
        ShowFailed();
        return;
      }
    } else {
      KillTimer(TIMER_CONNECT_ANIM);
    }
  }
  ShowAnimation();
}

void CTcpIpConnectionDlg::OnDeadline() {
  KillTimer(TIMER_CONNECT_DEADLINE);
  if (!Connecting_) return;
  KillTimer(TIMER_CONNECT_ANIM);  // no further attempt
  // A connection that already stands has its result on the way to the dialog.
  if (Client_ && Client_->ReceiveActive()) return;
  // Closing the client makes the pending attempt fail, and the wizard reports it. With nothing to
  // close no report would come, so the dialog gives up by itself.
  if (!Client_ || Client_->Close() == -1) ShowFailed();
}

void CTcpIpConnectionDlg::OnSysCommand(std::uintptr_t id) {
  if ((id & 0xFFF0) == SC_CLOSE && !Item(ui::IDCANCEL).IsEnabled()) return;
  Dialog::OnSysCommand(id);
}

void CTcpIpConnectionDlg::OnCancel() {
  if (!Connecting_) {
    EndDialog(ui::IDCANCEL);
    return;
  }
  // The pending attempt now fails; the wizard reports it and the dialog shows "Disconnected".
  Item(res::kIdcTcpIpConnect).Enable(true);
  if (Client_ && (Client_->ReceiveActive() || Client_->SocketOpen())) Client_->Close();
}

}  // namespace vq
