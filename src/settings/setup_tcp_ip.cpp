/*
 * Shows the unit's network values, which arrive as hex text in one message per value, and gathers
 * the edited ones into Record_ when Apply is clicked. Apply works as the gate between reading and
 * saving: it is off from the start, on activation and during a save, and the port's message or its
 * saved notice turns it on again. The controller gets the address of Record_ rather than a copy.
 */
#include "settings/setup_tcp_ip.h"

#include <cstdio>

#include "protocol/hex_codec.h"
#include "res/settings_templates.h"
#include "shell/messages.h"
#include "shell/tcp_port_text.h"

namespace vq {

namespace {

constexpr int kTicks[] = {res::kIdcNetMacTick, res::kIdcNetIpTick, res::kIdcNetMaskTick, res::kIdcNetGatewayTick,
                          res::kIdcNetPortTick};

// Four characters hold the two digits and the terminator with one to spare; 10 becomes "0A".
std::string Hex2(std::uint8_t value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

}  // namespace

CSetupTcpIp::CSetupTcpIp() : Dialog(res::SetupTcpIpTemplate()) {}

CSetupTcpIp::~CSetupTcpIp() { Destroy(); }

bool CSetupTcpIp::OnInitDialog() {
  Post(WM_SETUP_NET_REGISTER, Id());
  for (int id : {res::kIdcNetIp, res::kIdcNetMask, res::kIdcNetGateway}) Item(id).SetAddress({0, 0, 0, 0});
  Item(res::kIdcNetPort).SetText("0");
  ShowTicks(false);
  for (int id : res::kIdcNetMac) {
    auto& edit = Item(id);
    edit.SetText("00");
    // The MAC address is for display, so its six boxes take no typing.
    edit.Enable(false);
    edit.SetTextLimit(2);
  }
  // The controller keeps this id as NetPage_; while that is 0, choosing the tab starts no reading.
  PostToSetup(WM_SETUP_NET_REGISTER, Id());
  Item(res::kIdcNetApply).Enable(false);
  return true;
}

bool CSetupTcpIp::PreTranslateMessage(ui::Message& message) {
  EnterEscToTab(message);
  if (message.Target == Id()) {
    switch (message.Id) {
      case WM_SETUP_NET_MAC:
        ShowMac(message.Text());
        break;
      case WM_SETUP_NET_IP:
        ShowAddress(res::kIdcNetIp, message.Text());
        break;
      case WM_SETUP_NET_MASK:
        ShowAddress(res::kIdcNetMask, message.Text());
        break;
      case WM_SETUP_NET_GATEWAY:
        ShowAddress(res::kIdcNetGateway, message.Text());
        break;
      case WM_SETUP_NET_PORT:
        ShowPort(message.Text());
        Item(res::kIdcSettingsResult).SetText("");
        // The port's arrival is taken as the end of a reading, so Apply opens here and not at the
        // earlier values.
        Item(res::kIdcNetApply).Enable(true);
        break;
      case WM_SETUP_NET_IP_SAVED:
        Item(res::kIdcNetIpTick).Show(true);
        break;
      case WM_SETUP_NET_MASK_SAVED:
        Item(res::kIdcNetMaskTick).Show(true);
        break;
      case WM_SETUP_NET_GATEWAY_SAVED:
        Item(res::kIdcNetGatewayTick).Show(true);
        break;
      case WM_SETUP_NET_PORT_SAVED:
        Item(res::kIdcNetPortTick).Show(true);
        // The port is the last value saved, so its notice also ends the save.
        Item(res::kIdcNetApply).Enable(true);
        break;
      case WM_SETUP_NET_ACTIVATE:
        // The controller starts reading from the MAC address again, and Apply must wait until the
        // fields are filled anew.
        Item(res::kIdcNetApply).Enable(false);
        break;
      default:
        break;
    }
  }
  return Dialog::PreTranslateMessage(message);
}

void CSetupTcpIp::ShowMac(const std::string& hex) {
  // Starts zeroed, so a byte the conversion leaves alone shows as "00".
  std::array<std::uint8_t, 6> mac{};
  protocol::HexTextToBytes(hex, mac);
  for (std::size_t i = 0; i < mac.size(); ++i) Item(res::kIdcNetMac[i]).SetText(Hex2(mac[i]));
}

void CSetupTcpIp::ShowAddress(int controlId, const std::string& hex) {
  Item(controlId).SetAddress(protocol::AddressFromHex(hex));
}

void CSetupTcpIp::ShowPort(const std::string& hex) {
  Item(res::kIdcNetPort).SetText(std::to_string(protocol::PortFromHex(hex)));
}

void CSetupTcpIp::ShowTicks(bool on) {
  for (int id : kTicks) Item(id).Show(on);
}

void CSetupTcpIp::OnCommand(int controlId, ui::Notify code) {
  if (controlId == res::kIdcNetApply && code == ui::Notify::Clicked) {
    OnApply();
    return;
  }
  Dialog::OnCommand(controlId, code);
}

// The controller saves address, mask, gateway and port in turn; the MAC address is shown, not saved.
void CSetupTcpIp::OnApply() {
  // A port the unit could not be reached on again is refused before anything goes to it.
  const auto port = TcpPortFromText(Item(res::kIdcNetPort).Text());
  // Leaves before anything is changed: Record_ and the ticks stay as they were and Apply stays
  // enabled for another try.
  if (!port) {
    Item(res::kIdcSettingsResult).SetText(kPortRefusedText);
    return;
  }
  Item(res::kIdcSettingsResult).SetText("");
  Item(res::kIdcNetApply).Enable(false);
  // Clears the ticks of an earlier save, so that those appearing from now on belong to this one.
  ShowTicks(false);
  Record_.Ip = Item(res::kIdcNetIp).Address();
  Record_.Mask = Item(res::kIdcNetMask).Address();
  Record_.Gateway = Item(res::kIdcNetGateway).Address();
  Record_.SetTcpPort(*port);
  for (std::size_t i = 0; i < Record_.Mac.size(); ++i) {
    auto& edit = Item(res::kIdcNetMac[i]);
    std::array<std::uint8_t, 1> byte{};
    protocol::HexTextToBytes(edit.Text(), byte);
    Record_.Mac[i] = byte[0];
    // Writes back the byte just stored, so the box and the record agree.
    edit.SetText(Hex2(byte[0]));
  }
  // The controller works from this address after OnApply has returned, so the record has to be a
  // member and not a local.
  PostToSetup(WM_SETUP_NET_SAVE, reinterpret_cast<std::uintptr_t>(&Record_));
}

}  // namespace vq
