#pragma once
// The modal "TCPIP Connection" dialog: the user enters the unit's address (and, in the setup wizard,
// its port) and connects through the wizard's TCP client, which the wizard lends it by message.
// While an attempt is under way the status animates and a new attempt starts every 2.5 s; the wizard
// tells the outcome, and on success the dialog closes itself a second later. An address that drops
// packets would keep it retrying for ever, so the whole connect has a deadline of 21 s from the press,
// the connect time-out of the system the program was first written for: then the pending attempt is
// closed as a Cancel closes it, the wizard reports the failure, and no further attempt starts.
//
// Messages (the dialog posts to its own window; its owner, the wizard, sees them on their way):
//   WM_TCPDLG_READY   dialog to wizard, wParam the dialog's window
//   WM_TCPDLG_CLIENT  wizard to dialog, wParam the CTcpClient*
//   WM_TCPDLG_RESULT  wizard to dialog, wParam 1 connected, 0 failed
//   WM_TCP_TARGET     dialog to wizard, wParam the port, the payload the dotted address

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "ui/window.h"

namespace vq {

class CTcpClient;

// vqmanager --demo: where its simulated unit listens. While set, both wizards' dialogs start with this
// address and port (the download wizard's too, whose port is otherwise 23), and a connect to it is not
// stored: its port is new on every run and must not replace a real unit's in the settings file.
// Set once at start-up, before any dialog opens.
struct TcpTarget {
  std::array<std::uint8_t, 4> Address{};
  std::uint16_t Port = 0;
};
void SetDemoTcpTarget(std::optional<TcpTarget> target);
const std::optional<TcpTarget>& DemoTcpTarget();

class CTcpIpConnectionDlg : public ui::Dialog {
 public:
  static constexpr int TIMER_CONNECT_ANIM = 1;
  static constexpr int TIMER_CLOSE = 2;
  static constexpr int TIMER_CONNECT_DEADLINE = 3;
  static constexpr int kAnimPeriodMs = 500;
  static constexpr int kClosePeriodMs = 1000;
  static constexpr int kConnectDeadlineMs = 21000;

  CTcpIpConnectionDlg();
  ~CTcpIpConnectionDlg() override;

  // Set by the setup wizard before the dialog is shown: the port can be edited and is stored.
  bool PortEditable = false;

  bool PreTranslateMessage(ui::Message& message) override;

  bool IsConnecting() const { return Connecting_; }
  int Port() const { return Port_; }
  const std::string& AddressText() const { return AddressText_; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int controlId, ui::Notify code) override;
  void OnCancel() override;
  // The close box acts as Cancel, and like Esc it does nothing while Cancel is disabled (the second
  // between "Connected" and the dialog closing itself).
  void OnSysCommand(std::uintptr_t id) override;
  void OnTimer(int timerId) override;

 private:
  void OnConnect();
  // The attempt could not start, or the wizard reported it failed.
  void ShowFailed();
  void ShowAnimation();
  void OnDeadline();

  CTcpClient* Client_ = nullptr;  // the wizard's; not owned
  std::string AddressText_;
  int AnimationStep_ = 0;
  int Port_ = 23;
  bool Connecting_ = false;
};

}  // namespace vq
