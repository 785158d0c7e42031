#pragma once
// What vqctl asks of the terminal it writes to. The system's calls live in console_unix.cpp; a Windows
// build puts console_win32.cpp in its place.

#include <cstddef>

namespace vq {

// Whether standard output is a terminal (a bar may be redrawn in place there).
bool StdoutIsTerminal();

// The width of the terminal on standard output, in columns; 80 when it cannot be told.
std::size_t TerminalColumns();

}  // namespace vq
