#pragma once
// A serial port known by what its USB device says about itself rather than by the name the kernel gave
// it. The name can change when the device goes and comes back (a unit restarting into its boot loader
// may return as ttyUSB1 after ttyUSB0); the vendor, product and serial number do not.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/port_source.h"

namespace vq {

struct UsbIdentity {
  std::string VendorId;
  std::string ProductId;
  std::string SerialNumber;  // empty when the device has none, as many adapters do
};

// The identity of a listed port; none without a USB vendor and product (no USB port, or a port given
// by path that the system does not list).
std::optional<UsbIdentity> UsbIdentityOf(const ComPortInfo& port);
// Vendor, product and serial number all the same; the ids are hex digits, compared ignoring case.
bool HasIdentity(const ComPortInfo& port, const UsbIdentity& identity);

// A port may be given as "usb:SERIAL": the USB port with that serial number, wherever it is now.
inline constexpr std::string_view kUsbSerialPrefix = "usb:";
// The serial number of such a name (possibly empty); none for a path.
std::optional<std::string> SerialNumberNamed(const std::string& given);

// Why a "usb:SERIAL" names no port now. The texts go after "cannot use port 'usb:X'" and after the
// name in a wizard's status line.
inline constexpr const char* kPortNoSerialNumberGiven = "no serial number given";
inline constexpr const char* kPortNoSuchSerial = "no USB port has this serial number";
inline constexpr const char* kPortSerialOnSeveral = "have this serial number: give one by its path";

// The one port among these that has the serial number (Path), or why there is none (Problem): no port
// has it, or several do ("/dev/ttyUSB0 and /dev/ttyUSB1 have this serial number: ...").
struct SerialNumberMatch {
  std::string Path;
  std::string Problem;
};
SerialNumberMatch FindSerialNumber(const std::vector<ComPortInfo>& ports, const std::string& serial);

// The ports this system lists now (sysfs), for names resolved outside a wizard's own list.
std::vector<ComPortInfo> SystemPorts();

}  // namespace vq
