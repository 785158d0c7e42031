#pragma once
// Where the serial port list comes from: the system's device tree on Linux (sysfs), the registry on
// Windows. A source appends what it finds; records found before a failure stay.

#include <memory>
#include <string>
#include <vector>

namespace vq {

struct ComPortInfo {
  std::string PortName;        // what the serial channel opens: the device path here
  std::string FriendlyName;    // "USB Serial Port (ttyUSB0)", or the USB product string
  std::string EnumeratorName;  // the bus: "USB", "PCI", "PNP", "PLATFORM", "BLUETOOTH"
  // Known for USB ports only; empty otherwise.
  std::string UsbVendorId;     // four hex digits, as the device reports them
  std::string UsbProductId;
  std::string SerialNumber;
  std::string Manufacturer;
};

class PortSource {
 public:
  virtual ~PortSource() = default;
  // Appends the ports found; true when the source was read to its end.
  virtual bool Read(std::vector<ComPortInfo>& out) = 0;
};

// The source of this system (sysfs under /sys).
std::unique_ptr<PortSource> MakeSystemPortSource();

}  // namespace vq
