#pragma once
// Whether this user can open a serial port, and why a port would not open, told so that the user
// knows what to do about it. Both the port list of vqctl and the wizards' status line use these texts.

#include <filesystem>
#include <string>

#include "link/serial_port_device.h"

namespace vq {

inline constexpr const char* kPortAccessOk = "ok";
inline constexpr const char* kPortAccessDenied =
    "permission denied (add your user to the 'dialout' group, then log in again)";
inline constexpr const char* kPortNotFound = "not found";
inline constexpr const char* kPortNotSerial = "not a serial port";
inline constexpr const char* kPortInUse = "in use";
inline constexpr const char* kPortInUseElsewhere = "in use by another program";
inline constexpr const char* kPortWontOpen = "cannot be opened";

// "ok", the permission text above, "in use by PID n (name)", "not found" or "not a serial port" (a
// folder, a plain file, a fifo, /dev/null). Looks only: the port is not opened, since opening a port
// can reset the board behind it. procRoot: where /proc is mounted. A "usb:SERIAL" is looked up among the
// system's ports: the one port with that serial number is looked at, and when there is none or there
// are several, the texts of port_identity.h say so.
std::string PortAccess(const std::string& path, const std::filesystem::path& procRoot = "/proc");

// True for the ports that can never be used: missing, or not a serial port at all, or a serial
// number that names no single port.
bool PortUnusable(const std::string& access);

// Why an open of path failed with result: the texts above, a busy port naming its holder when this
// user may see it ("in use" when not), and for a failure the device did not explain, what a look at
// the port finds.
std::string PortOpenFailure(const std::string& path, DeviceResult result,
                            const std::filesystem::path& procRoot = "/proc");

}  // namespace vq
