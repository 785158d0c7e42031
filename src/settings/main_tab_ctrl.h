// The four settings tabs of the setup wizard's second page ("TCP/IP", "Input Control", "Output
// Control", "System"), each showing its page over the tab control's display area. The page that
// holds the tab control owns this and passes on its tab selection changes; the pages are its children.
#pragma once

#include "settings/port_tab_host.h"
#include "settings/setup_system_main.h"
#include "settings/setup_tcp_ip.h"

namespace vq {

class CMainTabCtrl {
 public:
  static constexpr int kPages = 4;

  // parent: the dialog that holds the tab control (control 1034) and will hold the pages.
  explicit CMainTabCtrl(ui::Dialog& parent) : Parent_(parent) {}

  // The four tab texts, in index order.
  void InsertTabs();
  // Creates the four pages, hidden, as children of the parent, in tab order; the first is current.
  bool CreatePages();
  // Hides the current page and shows the page of the index in its place.
  void ShowPage(int index);
  // The user chose another tab: the setup controller hears of it, then the page is shown.
  void OnSelChange();

  int Current() const { return Current_; }
  ui::Dialog& Page(int index);
  CSetupTcpIp& TcpIp() { return TcpIp_; }
  CSetupInputMain& Input() { return Input_; }
  CSetupOutputMain& Output() { return Output_; }
  CSetupSystemMain& System() { return System_; }

 private:
  ui::Dialog& Parent_;
  int Current_ = 0;
  CSetupTcpIp TcpIp_;
  CSetupInputMain Input_;
  CSetupOutputMain Output_;
  CSetupSystemMain System_;
};

}  // namespace vq
