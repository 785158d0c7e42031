#pragma once
// The operating system's start-up for sockets, run once before the main menu opens. The application
// makes no system calls of its own, so another system adds a file beside socket_startup_unix.cpp.

namespace vq {

// Readies the process for sockets: a peer that goes away must show up as a failed send, not as a
// signal that ends the program. False when that cannot be arranged.
bool StartSockets();

}  // namespace vq
