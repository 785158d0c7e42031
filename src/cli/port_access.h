#pragma once
// Whether this user can open a serial port, told so that the user knows what to do about it.

#include <filesystem>
#include <string>

namespace vq {

inline constexpr const char* kPortAccessOk = "ok";
inline constexpr const char* kPortAccessDenied =
    "permission denied (add your user to the 'dialout' group, then log in again)";

// "ok", the permission text above, "in use by PID n (name)" or "not found". Looks only: the port is
// not opened, since opening a port can reset the board behind it. procRoot: where /proc is mounted.
std::string PortAccess(const std::string& path, const std::filesystem::path& procRoot = "/proc");

}  // namespace vq
