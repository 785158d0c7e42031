#pragma once
// Whether this user can open a serial port, told so that the user knows what to do about it.

#include <filesystem>
#include <string>

namespace vq {

inline constexpr const char* kPortAccessOk = "ok";
inline constexpr const char* kPortAccessDenied =
    "permission denied (add your user to the 'dialout' group, then log in again)";
inline constexpr const char* kPortNotFound = "not found";
inline constexpr const char* kPortNotSerial = "not a serial port";

// "ok", the permission text above, "in use by PID n (name)", "not found" or "not a serial port" (a
// folder, a plain file, a fifo, /dev/null). Looks only: the port is not opened, since opening a port
// can reset the board behind it. procRoot: where /proc is mounted.
std::string PortAccess(const std::string& path, const std::filesystem::path& procRoot = "/proc");

// True for the ports that can never be used: missing, or not a serial port at all.
bool PortUnusable(const std::string& access);

}  // namespace vq
