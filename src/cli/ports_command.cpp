/*
 * Lists serial ports with the access each one allows, as JSON or as a table. RunPortsCommand
 * collects the reports once, prints them in one of the two forms, and then goes over the same
 * reports again to name the given ports that can't be used. That second pass relies on
 * CollectPorts putting the given ports first, each once.
 */
#include "cli/ports_command.h"

#include <algorithm>
#include <filesystem>

#include "cli/exit_codes.h"
#include "cli/port_access.h"
#include "cli/terminal_text.h"
#include "link/serial_port_list.h"

namespace vq {

namespace {
// An empty field becomes null in JSON, where PrintPorts shows a dash.
nlohmann::json OrNull(const std::string& text) { return text.empty() ? nlohmann::json() : nlohmann::json(text); }
std::string OrDash(const std::string& text) { return text.empty() ? "-" : EscapeControls(text); }

}  // namespace

std::vector<PortReport> CollectPorts(const std::vector<std::string>& givenPorts) {
  CSerialPortList list;
  list.SetGivenPorts(DistinctPortPaths(givenPorts));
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
  // The header is row 0, so it takes part in the column widths and each column is at least as wide
  // as its title.
  std::vector<std::vector<std::string>> rows{{"PORT", "NAME", "BUS", "USB ID", "SERIAL", "ACCESS"}};
  for (const auto& [port, access] : ports) {
    const std::string usbId = port.UsbVendorId.empty() ? "" : port.UsbVendorId + ":" + port.UsbProductId;
    rows.push_back({OrDash(port.PortName), OrDash(port.FriendlyName), OrDash(port.EnumeratorName), OrDash(usbId),
                    OrDash(port.SerialNumber), OrDash(access)});
  }
  std::vector<std::size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
  }
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      out << row[c];
      // Padding goes by display width, since std::setw would count bytes: "PORT" in a column 12
      // wide gets 12 - 4 + 2 = 10 blanks. The last column gets none.
      if (c + 1 < row.size()) out << std::string(widths[c] - DisplayWidth(row[c]) + 2, ' ');
    }
    out << "\n";
  }
}

int RunPortsCommand(const std::vector<std::string>& givenPorts, bool json, std::ostream& out, std::ostream& err) {
  const auto reports = CollectPorts(givenPorts);
  if (json) {
    // Paths and device strings are bytes, not always UTF-8: a bad sequence is replaced, not fatal, and
    // C1 controls escaped, as a terminal may show the text.
    out << EscapeC1InJson(PortsToJson(reports).dump(2, ' ', false, nlohmann::json::error_handler_t::replace)) << "\n";
  } else {
    PrintPorts(reports, out);
  }
  // The given ports lead the list, each once.
  std::vector<std::string> unusable;
  // Duplicates are dropped here too, because a port given twice has one row; the minimum keeps the
  // index inside the reports.
  const std::size_t given = std::min(DistinctPortPaths(givenPorts).size(), reports.size());
  for (std::size_t i = 0; i < given; ++i) {
    if (PortUnusable(reports[i].Access)) {
      unusable.push_back(EscapeControls(reports[i].Port.PortName) + " (" + reports[i].Access + ")");
    }
  }
  // A port the user didn't name can't fail the run, and with none given the result is kExitOk even
  // when the list is empty.
  if (unusable.empty()) return kExitOk;
  err << "vqctl: " << (unusable.size() == 1 ? "cannot use port " : "cannot use ports ");
  for (std::size_t i = 0; i < unusable.size(); ++i) err << (i ? ", " : "") << unusable[i];
  err << "\n";
  return kExitFailed;
}

}  // namespace vq
