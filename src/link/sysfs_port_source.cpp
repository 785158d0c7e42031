#include "link/sysfs_port_source.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <tuple>

namespace vq {

namespace fs = std::filesystem;

namespace {

std::string ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

std::string SubsystemOf(const fs::path& device) {
  std::error_code ec;
  const auto link = fs::canonical(device / "subsystem", ec);
  return ec ? std::string() : link.filename().string();
}

std::string BusFor(const std::string& subsystem) {
  if (subsystem == "usb" || subsystem == "usb-serial") return "USB";
  if (subsystem == "bluetooth") return "BLUETOOTH";
  std::string bus = subsystem;
  for (auto& c : bus) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return bus;  // PCI, PNP, PLATFORM, ...
}

int BusRank(const std::string& bus) {
  static const char* const kOrder[] = {"USB", "PCI", "PNP", "PLATFORM", "BLUETOOTH"};
  for (int i = 0; i < 5; ++i) {
    if (bus == kOrder[i]) return i;
  }
  return 5;
}

// The USB device above an interface or a usb-serial port: the first folder up with an idVendor.
std::optional<fs::path> UsbDeviceAbove(fs::path device) {
  for (int up = 0; up < 4 && device.has_relative_path(); ++up) {
    if (std::error_code none; fs::exists(device / "idVendor", none)) return device;
    device = device.parent_path();
  }
  return std::nullopt;
}

// "ttyUSB10" sorts after "ttyUSB2".
std::tuple<std::string, long> NameKey(const std::string& name) {
  std::size_t digits = name.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
  const long number = digits < name.size() ? std::stol(name.substr(digits, 9)) : -1;
  return {name.substr(0, digits), number};
}

}  // namespace

bool SysfsPortSource::Read(std::vector<ComPortInfo>& out) {
  std::error_code ec;
  fs::directory_iterator it(SysRoot_ / "class" / "tty", ec);
  if (ec) return false;
  std::vector<ComPortInfo> found;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const auto& entry = *it;
    const std::string name = entry.path().filename().string();
    std::error_code linkError;
    fs::path device = fs::canonical(entry.path() / "device", linkError);
    if (linkError) continue;  // consoles and pseudo-terminals have no device behind them
    // Newer kernels put serial-core's own controller and port devices between a UART and its bus.
    for (int up = 0; up < 3 && SubsystemOf(device) == "serial-base"; ++up) device = device.parent_path();
    // A UART slot the driver reserved without finding a chip reports type 0.
    if (std::error_code none; fs::exists(entry.path() / "type", none) && ReadLine(entry.path() / "type") == "0") {
      continue;
    }

    ComPortInfo port;
    port.PortName = "/dev/" + name;
    port.EnumeratorName = BusFor(SubsystemOf(device));
    if (port.EnumeratorName == "USB") {
      std::string product;
      if (const auto usb = UsbDeviceAbove(device)) {
        port.UsbVendorId = ReadLine(*usb / "idVendor");
        port.UsbProductId = ReadLine(*usb / "idProduct");
        port.SerialNumber = ReadLine(*usb / "serial");
        port.Manufacturer = ReadLine(*usb / "manufacturer");
        product = ReadLine(*usb / "product");
      }
      port.FriendlyName = !product.empty() ? product : "USB Serial Port (" + name + ")";
    } else if (port.EnumeratorName == "BLUETOOTH") {
      port.FriendlyName = "Serial over Bluetooth (" + name + ")";
    } else {
      // On-board and card UARTs have no product string: named the way Linux users know them.
      port.FriendlyName = "Serial port " + name;
    }
    found.push_back(std::move(port));
  }
  std::sort(found.begin(), found.end(), [](const ComPortInfo& a, const ComPortInfo& b) {
    const auto ka = std::tuple_cat(std::make_tuple(BusRank(a.EnumeratorName), a.EnumeratorName),
                                   NameKey(a.PortName));
    const auto kb = std::tuple_cat(std::make_tuple(BusRank(b.EnumeratorName), b.EnumeratorName),
                                   NameKey(b.PortName));
    return ka < kb;
  });
  out.insert(out.end(), found.begin(), found.end());
  return !ec;
}


}  // namespace vq
