#include <cwchar>
#include <string>

#include "link/port_node.h"

#include <windows.h>

namespace vq {

namespace fs = std::filesystem;

namespace {

// "COM7" from "COM7" or "\\.\COM7": the name the system's device namespace knows the port by.
std::wstring DeviceName(const fs::path& path) {
  std::wstring name = path.wstring();
  for (const wchar_t* prefix : {L"\\\\.\\", L"\\\\?\\", L"//./"}) {
    if (name.rfind(prefix, 0) == 0) return name.substr(std::wcslen(prefix));
  }
  return name;
}

}  // namespace

// A serial port is a name in the device namespace; asking for it there does not open the port.
bool IsTerminalDevice(const fs::path& path) {
  const std::wstring name = DeviceName(path);
  if (name.empty() || name.find_first_of(L"\\/:") != std::wstring::npos) return false;
  wchar_t target[1024];
  return ::QueryDosDeviceW(name.c_str(), target, sizeof target / sizeof target[0]) != 0;
}

// Windows has no way to ask without opening. A port another program holds refuses the open with
// "access denied", so Denied here means the port is taken, not that this user lacks a right.
NodeAccess ReadWriteAccess(const fs::path& path) {
  const std::wstring device = L"\\\\.\\" + DeviceName(path);
  const HANDLE port =
      ::CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (port != INVALID_HANDLE_VALUE) {
    ::CloseHandle(port);
    return NodeAccess::Ok;
  }
  const DWORD error = ::GetLastError();
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? NodeAccess::Denied
                                                                          : NodeAccess::Missing;
}

}  // namespace vq
