#pragma once
// The operating system's look at the thing a port's name leads to, without opening it: opening a port
// can reset the board behind it. PortAccess makes no system calls of its own, so another system adds a
// file beside port_node_unix.cpp.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vq {

// The node a port's name leads to, links followed (a USB port's by-id name, a simulated unit's link):
// the same node whichever name was given. None when nothing is there. On Windows a port is a name in
// the device namespace ("COM7"), not a file: the name itself.
std::optional<std::filesystem::path> PortNode(const std::string& name);

// A terminal device: a serial port, a USB serial adapter, a pseudo-terminal (a simulated unit, a
// serial-over-network bridge). False for a folder, a plain file, a FIFO or /dev/null.
bool IsTerminalDevice(const std::filesystem::path& path);

enum class NodeAccess {
  Ok,       // this user may read and write it
  Denied,   // this user may not
  Taken,    // another program holds it (told only where looking means opening, as on Windows)
  Missing,  // it went away, or cannot be looked at
};

NodeAccess ReadWriteAccess(const std::filesystem::path& path);

}  // namespace vq
