#pragma once
// How a verb reaches the unit: the link, the serial ports to try first, and for TCP/IP the address and
// port; the options that set them and the check of what they were given.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "link/port_source.h"

namespace vq {

struct LinkOptions {
  std::string Link = "usb";        // usb, rs232 or tcp
  std::vector<std::string> Ports;  // serial ports to try first (the shared --port): paths or usb:SERIAL
  std::string Host;                // tcp: the unit's IPv4 address
  std::optional<int> TcpPort;      // tcp: its port; none: 23
};

inline constexpr int kDefaultTcpPort = 23;

// --link, --host and --tcp-port on a verb's subcommand (the shared --port and --json are the caller's).
void AddLinkOptions(CLI::App& command, LinkOptions& options);
// Why these options cannot run, in one line; none when they can. Nothing is opened; the given ports
// are checked as CheckGivenPorts does.
std::optional<std::string> CheckLinkUsage(const LinkOptions& options);
// Each given --port must be there now and be a serial port, and a usb:SERIAL must name exactly one
// port: why not, in one line naming the port. The port is looked at, not opened.
std::optional<std::string> CheckGivenPorts(const std::vector<std::string>& ports);
// Dotted IPv4 text, strictly: four decimal fields of 0 to 255, without leading zeros.
bool IsDottedAddress(const std::string& text);
// The address of strict dotted text, to compare two texts by the unit they name.
std::optional<std::uint32_t> DottedAddressValue(const std::string& text);
// Why text is not strict dotted text, in one line that names it.
std::string AddressUsageText(const std::string& text);
// "ADDR:PORT" of a TCP/IP link.
std::string TcpAddressText(const LinkOptions& options);

}  // namespace vq
