#include "shell/socket_startup.h"

#include <winsock2.h>
#include <windows.h>

namespace vq {

// A peer that goes away shows up as a failed send here without anything to arrange; the sockets
// library only has to be started, at the version the program speaks.
bool StartSockets() {
  WSADATA data{};
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
    ::WSACleanup();
    return false;
  }
  return true;
}

}  // namespace vq
