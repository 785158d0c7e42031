/*
 * Lays out the dialog that takes the unit's IP address and shows how the connection attempt goes,
 * as one template built on the first call and shared by later ones.
 */
#include "res/tcpip_template.h"

#include "ui/message.h"

namespace vq::res {

const ui::DialogTemplate& TcpIpConnectionTemplate() {
  using ui::ControlKind;
  // The port field starts disabled, so the user cannot type in it until code enables it. The
  // status line reads "Static" until code writes to it; it ends at x 170, inside the box that ends
  // at 177.
  static const ui::DialogTemplate kTemplate{
      .Id = kIddTcpIpConnection,
      .Caption = "TCPIP Connection",
      .Width = 186,
      .Height = 91,
      .Style = ui::ds::Caption | ui::ds::SysMenu | ui::ds::ModalFrame,
      .Controls = {
          {ControlKind::GroupBox, -1, "TCPIP Setting", {7, 7, 170, 60}},
          {ControlKind::Static, -1, "IP Address :", {17, 20, 44, 8}},
          {ControlKind::IpAddress, kIdcTcpIpAddress, "", {65, 17, 100, 12}},
          {ControlKind::Static, -1, "Port :", {38, 38, 22, 8}},
          {ControlKind::Edit, kIdcTcpIpPort, "", {65, 36, 28, 12}, ui::cs::AutoHScroll | ui::cs::Disabled},
          {ControlKind::Static, -1, "Status :", {31, 53, 30, 8}},
          // Wide enough for a refused port's reason, not only the connecting texts.
          {ControlKind::Static, kIdcTcpIpStatus, "Static", {66, 53, 104, 8}},
          {ControlKind::PushButton, kIdcTcpIpConnect, "Connect", {25, 70, 50, 14}},
          {ControlKind::PushButton, ui::IDCANCEL, "Cancel", {115, 70, 50, 14}},
      }};
  return kTemplate;
}

}  // namespace vq::res
