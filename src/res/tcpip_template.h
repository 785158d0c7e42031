#pragma once
// Dialog 139, "TCPIP Connection": the unit's address and port, and the connect button.

#include "ui/dialog_template.h"

namespace vq::res {

inline constexpr int IDD_TCPIP_CONNECTION = 139;
inline constexpr int IDC_TCPIP_ADDRESS = 1021;
inline constexpr int IDC_TCPIP_PORT = 1009;
inline constexpr int IDC_TCPIP_STATUS = 1024;
inline constexpr int IDC_TCPIP_CONNECT = 1019;

const ui::DialogTemplate& TcpIpConnectionTemplate();

}  // namespace vq::res
