#pragma once
// Dialog 139, "TCPIP Connection": the unit's address and port, and the connect button.

#include "ui/dialog_template.h"

namespace vq::res {

inline constexpr int kIddTcpIpConnection = 139;
inline constexpr int kIdcTcpIpAddress = 1021;
inline constexpr int kIdcTcpIpPort = 1009;
inline constexpr int kIdcTcpIpStatus = 1024;
inline constexpr int kIdcTcpIpConnect = 1019;

const ui::DialogTemplate& TcpIpConnectionTemplate();

}  // namespace vq::res
