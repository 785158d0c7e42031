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

// An open that asks neither to read nor to write and shares everything: it tells what is at the name
// without keeping anybody out, nor opening the port for use.
HANDLE QueryOnlyOpen(const std::wstring& device) {
  return ::CreateFileW((L"\\\\.\\" + device).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

// A port's name in the device namespace (COM7), or nothing for a name that cannot be one.
std::optional<std::wstring> DeviceNameOf(const fs::path& path) {
  std::wstring name = DeviceName(path);
  if (name.empty() || name.find_first_of(L"\\/:") != std::wstring::npos) return std::nullopt;
  return name;
}

bool KnownToTheSystem(const std::wstring& device) {
  wchar_t target[1024];
  return ::QueryDosDeviceW(device.c_str(), target, sizeof target / sizeof target[0]) != 0;
}

}  // namespace

// There when the device namespace knows the name or (a port that is only a link in a Wine prefix's
// dosdevices folder, which is not in that namespace) a query-only open finds something.
std::optional<fs::path> PortNode(const std::string& name) {
  const fs::path path(ui::Widen(name));
  const auto device = DeviceNameOf(path);
  if (!device) return std::nullopt;
  if (KnownToTheSystem(*device)) return path;
  const HANDLE handle = QueryOnlyOpen(*device);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  ::CloseHandle(handle);
  return path;
}

// Asking the device namespace does not open the port; a Wine link is told by a query-only open.
bool IsTerminalDevice(const fs::path& path) {
  const auto name = DeviceNameOf(path);
  if (!name || NeverAPort(*name)) return false;
  if (KnownToTheSystem(*name)) return true;
  const HANDLE device = QueryOnlyOpen(*name);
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
