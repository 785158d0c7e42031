#include <cwchar>
#include <cwctype>
#include <string>

#include "link/port_node.h"
#include "link/serial_port_device.h"
#include "ui/wide_text.h"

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

// Devices in the same namespace that are no serial ports.
bool NeverAPort(const std::wstring& name) {
  const std::wstring upper = [&] {
    std::wstring u = name;
    for (auto& c : u) c = static_cast<wchar_t>(std::towupper(c));
    return u;
  }();
  return upper == L"NUL" || upper == L"CON" || upper == L"PRN" || upper.rfind(L"LPT", 0) == 0;
}

}  // namespace

std::optional<fs::path> PortNode(const std::string& name) {
  if (name.empty()) return std::nullopt;
  return fs::path(ui::Widen(name));
}

// A serial port is a name in the device namespace; asking for it there does not open the port. A port
// that is only a link in a Wine prefix's dosdevices folder is not in that namespace: a query-only open
// (no reading or writing asked, everything shared, so nobody is shut out) finds such a character device.
bool IsTerminalDevice(const fs::path& path) {
  const std::wstring name = DeviceName(path);
  if (name.empty() || name.find_first_of(L"\\/:") != std::wstring::npos || NeverAPort(name)) return false;
  wchar_t target[1024];
  if (::QueryDosDeviceW(name.c_str(), target, sizeof target / sizeof target[0]) != 0) return true;
  const HANDLE device = ::CreateFileW((L"\\\\.\\" + name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return false;
  const bool character = ::GetFileType(device) == FILE_TYPE_CHAR;
  ::CloseHandle(device);
  return character;
}

// Windows has no way to ask without opening; the open is the serial device's own, so a port held by
// another program (which Windows reports as "access denied") comes out the same way here as there.
NodeAccess ReadWriteAccess(const fs::path& path) {
  const auto device = MakeSystemSerialPortDevice();
  switch (device->Open(ui::Narrow(path.wstring()))) {
    case DeviceResult::Ok:
      device->Close();
      return NodeAccess::Ok;
    case DeviceResult::Busy:
      return NodeAccess::Taken;
    case DeviceResult::Denied:
      return NodeAccess::Denied;
    default:
      return NodeAccess::Missing;
  }
}

}  // namespace vq
