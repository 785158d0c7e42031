#pragma once
// The operating system's requests to end the program (SIGTERM, SIGINT and SIGHUP here). Caught, they
// end the event loop as closing the main menu does, so main returns and what it started (the demo unit
// and its folder) is cleaned up. main makes no system calls of its own, so another system adds a file
// beside quit_signals_unix.cpp.

#include <cstdint>
#include <optional>

namespace vq::app {

// From now on each request to end makes the returned handle readable (for the event loop to watch)
// instead of ending the program. None, with the requests left as they were, when that cannot be
// arranged.
std::optional<std::intptr_t> CatchQuitRequests();

}  // namespace vq::app
