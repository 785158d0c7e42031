// The page of the "TCP/IP" tab (dialog 145): the unit's MAC address, IP address, mask, gateway and TCP
// port, which the setup controller reads and writes with bracketed requests and hands over as hex text.
// "Apply" hands the controller the page's NetSettingsRecord to save; a tick appears beside each value
// the unit confirms.
//
// Messages: the page registers twice at its start (WM_SETUP_NET_REGISTER to its own window, then to
// the controller); WM_SETUP_NET_MAC/IP/MASK/GATEWAY/PORT (the payload the hex text), the four
// WM_SETUP_NET_..._SAVED and WM_SETUP_NET_ACTIVATE come in; WM_SETUP_NET_SAVE (wParam the record's
// address, valid as long as the page) goes out.
#pragma once

#include "shell/net_settings_record.h"
#include "settings/settings_page.h"

namespace vq {

class CSetupTcpIp : public ui::Dialog {
 public:
  CSetupTcpIp();
  ~CSetupTcpIp() override;

  bool PreTranslateMessage(ui::Message& message) override;

  const NetSettingsRecord& Record() const { return Record_; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int controlId, ui::Notify code) override;

 private:
  void ShowMac(const std::string& hex);
  void ShowAddress(int controlId, const std::string& hex);
  void ShowPort(const std::string& hex);
  void ShowTicks(bool on);
  void OnApply();

  NetSettingsRecord Record_;
};

}  // namespace vq
