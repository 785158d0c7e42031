/*
 * Ties serial ports to USB devices by vendor id, product id and serial number. SerialNumberNamed
 * takes the number out of a prefixed name, and FindSerialNumber looks it up in a list such as the
 * one SystemPorts reads. Its result carries a Path for exactly one match, else a Problem text.
 */
#include "link/port_identity.h"

#include <algorithm>
#include <cctype>

namespace vq {

namespace {
bool SameHex(const std::string& a, const std::string& b) {
  // Lengths must agree too: "1a86" equals "1A86", but "86" does not equal "0086".
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}
}  // namespace

std::optional<UsbIdentity> UsbIdentityOf(const ComPortInfo& port) {
  if (port.UsbVendorId.empty() || port.UsbProductId.empty()) return std::nullopt;
  return UsbIdentity{port.UsbVendorId, port.UsbProductId, port.SerialNumber};
}

bool HasIdentity(const ComPortInfo& port, const UsbIdentity& identity) {
  // Ids match in either case, the serial number exactly; two empty serial numbers count as equal.
  return !port.UsbVendorId.empty() && SameHex(port.UsbVendorId, identity.VendorId) &&
         SameHex(port.UsbProductId, identity.ProductId) && port.SerialNumber == identity.SerialNumber;
}

std::optional<std::string> SerialNumberNamed(const std::string& given) {
  if (!given.starts_with(kUsbSerialPrefix)) return std::nullopt;
  // The bare prefix gives an empty string rather than none, which FindSerialNumber answers with
  // its own text.
  return given.substr(kUsbSerialPrefix.size());
}

SerialNumberMatch FindSerialNumber(const std::vector<ComPortInfo>& ports, const std::string& serial) {
  if (serial.empty()) return {.Problem = kPortNoSerialNumberGiven};
  std::vector<std::string> paths;
  for (const auto& port : ports) {
    // Only a USB device reports one; the same device listed twice is still one port.
    if (port.UsbVendorId.empty() || port.SerialNumber != serial) continue;
    if (std::find(paths.begin(), paths.end(), port.PortName) == paths.end()) paths.push_back(port.PortName);
  }
  if (paths.empty()) return {.Problem = kPortNoSuchSerial};
  if (paths.size() == 1) return {.Path = paths.front()};
  std::string names;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // Three paths A, B and C become "A, B and C"; two become "A and B".
    names += (i == 0 ? "" : i + 1 == paths.size() ? " and " : ", ") + paths[i];
  }
  return {.Problem = names + " " + kPortSerialOnSeveral};
}

std::vector<ComPortInfo> SystemPorts() {
  std::vector<ComPortInfo> ports;
  MakeSystemPortSource()->Read(ports);  // an unreadable tree lists nothing
  return ports;
}

}  // namespace vq
