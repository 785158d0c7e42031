#include "cli/ports_command.h"

#include <algorithm>

#include "cli/port_access.h"
#include "link/serial_port_list.h"

namespace vq {

namespace {
nlohmann::json OrNull(const std::string& text) { return text.empty() ? nlohmann::json() : nlohmann::json(text); }
std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }
}  // namespace

std::vector<PortReport> CollectPorts(const std::vector<std::string>& givenPorts) {
  CSerialPortList list;
  list.SetGivenPorts(givenPorts);
  list.Refresh();  // an unreadable device tree just finds nothing
  std::vector<PortReport> reports;
  for (const auto& port : list.Ports()) reports.push_back({port, PortAccess(port.PortName)});
  return reports;
}

nlohmann::json PortsToJson(const std::vector<PortReport>& ports) {
  auto array = nlohmann::json::array();
  for (const auto& [port, access] : ports) {
    array.push_back({{"path", port.PortName},
                     {"friendlyName", OrNull(port.FriendlyName)},
                     {"bus", OrNull(port.EnumeratorName)},
                     {"vendorId", OrNull(port.UsbVendorId)},
                     {"productId", OrNull(port.UsbProductId)},
                     {"serialNumber", OrNull(port.SerialNumber)},
                     {"manufacturer", OrNull(port.Manufacturer)},
                     {"access", access}});
  }
  return array;
}

void PrintPorts(const std::vector<PortReport>& ports, std::ostream& out) {
  if (ports.empty()) {
    out << "No serial ports found.\n";
    return;
  }
  std::vector<std::vector<std::string>> rows{{"PORT", "NAME", "BUS", "USB ID", "SERIAL", "ACCESS"}};
  for (const auto& [port, access] : ports) {
    const std::string usbId = port.UsbVendorId.empty() ? "" : port.UsbVendorId + ":" + port.UsbProductId;
    rows.push_back({port.PortName, OrDash(port.FriendlyName), OrDash(port.EnumeratorName), OrDash(usbId),
                    OrDash(port.SerialNumber), access});
  }
  std::vector<std::size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      out << row[c];
      if (c + 1 < row.size()) out << std::string(widths[c] - row[c].size() + 2, ' ');
    }
    out << "\n";
  }
}

}  // namespace vq
