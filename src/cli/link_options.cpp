#include "cli/link_options.h"

#include <array>
#include <cctype>

#include "cli/terminal_text.h"
#include "link/port_diagnosis.h"

namespace vq {

namespace {
std::string Quoted(const std::string& text) { return "'" + EscapeControls(text) + "'"; }
}  // namespace

namespace {

// The four fields of dotted text, each 1 to 3 digits; leading zeros are still in the text.
std::optional<std::array<int, 4>> DottedFields(const std::string& text) {
  std::array<int, 4> fields{};
  std::size_t pos = 0;
  for (int field = 0; field < 4; ++field) {
    if (field > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    std::size_t digits = 0;
    int value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && digits < 4) {
      value = value * 10 + (text[pos++] - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return std::nullopt;
    fields[field] = value;
  }
  if (pos != text.size()) return std::nullopt;
  return fields;
}

std::string FieldsText(const std::array<int, 4>& f) {
  return std::to_string(f[0]) + "." + std::to_string(f[1]) + "." + std::to_string(f[2]) + "." + std::to_string(f[3]);
}

}  // namespace

bool IsDottedAddress(const std::string& text) {
  // A leading zero is refused: some parsers read "010" as octal 8, so such text names two addresses.
  const auto fields = DottedFields(text);
  return fields && FieldsText(*fields) == text;
}

std::optional<std::uint32_t> DottedAddressValue(const std::string& text) {
  if (!IsDottedAddress(text)) return std::nullopt;
  const auto f = *DottedFields(text);
  return static_cast<std::uint32_t>(f[0]) << 24 | static_cast<std::uint32_t>(f[1]) << 16 |
         static_cast<std::uint32_t>(f[2]) << 8 | static_cast<std::uint32_t>(f[3]);
}

std::string AddressUsageText(const std::string& text) {
  if (const auto fields = DottedFields(text)) {
    return Quoted(text) + " has a number with a leading zero, which some programs read as octal: write " +
           FieldsText(*fields);
  }
  return Quoted(text) + " is not an IPv4 address (four numbers 0-255, as 192.168.1.10)";
}

std::string TcpAddressText(const LinkOptions& options) {
  return options.Host + ":" + std::to_string(options.TcpPort.value_or(kDefaultTcpPort));
}

void AddLinkOptions(CLI::App& command, LinkOptions& options) {
  command.add_option("--link", options.Link, "How the unit is reached: usb, rs232 or tcp")
      ->type_name("usb|rs232|tcp")
      ->capture_default_str();
  command.add_option("--host", options.Host, "The unit's IPv4 address (with --link tcp)")->type_name("ADDR");
  command.add_option("--tcp-port", options.TcpPort, "The unit's TCP port (with --link tcp; 23 if not given)")
      ->type_name("N");
}

std::optional<std::string> CheckGivenPorts(const std::vector<std::string>& ports) {
  for (const std::string& port : ports) {
    // A port that is not there (or is no port at all) would only be skipped in the search, and the
    // run would end long after with "no unit found". A serial number is looked up here only to refuse
    // at once what cannot work; the search looks it up again each time.
    const std::string access = PortAccess(port);
    if (PortUnusable(access)) return "cannot use port " + Quoted(port) + " (" + EscapeControls(access) + ")";
  }
  return std::nullopt;
}

std::optional<std::string> CheckLinkUsage(const LinkOptions& o) {
  if (o.Link != "usb" && o.Link != "rs232" && o.Link != "tcp") {
    return "--link takes usb, rs232 or tcp, not " + Quoted(o.Link);
  }
  const bool tcp = o.Link == "tcp";
  if (tcp && o.Host.empty()) return "--link tcp needs --host ADDR, the unit's IPv4 address";
  if (!tcp && !o.Host.empty()) return "--host goes with --link tcp";
  if (!tcp && o.TcpPort) return "--tcp-port goes with --link tcp";
  if (tcp && !o.Ports.empty()) return "--port names a serial port: it does not go with --link tcp";
  if (const auto why = CheckGivenPorts(o.Ports)) return why;
  if (tcp && !IsDottedAddress(o.Host)) return AddressUsageText(o.Host);
  if (o.TcpPort && (*o.TcpPort < 1 || *o.TcpPort > 65535)) {
    return "--tcp-port takes a port from 1 to 65535, not " + std::to_string(*o.TcpPort);
  }
  return std::nullopt;
}

}  // namespace vq
