#pragma once
// What vqctl asks of the terminal it writes to. The system's calls live in console_unix.cpp; a Windows
// build puts console_win32.cpp in its place.

#include <cstddef>
#include <string>
#include <vector>

namespace vq {

// Sets the terminal up for the run (UTF-8 text, the escape sequences the progress bar redraws with),
// once, before anything is written. Nothing to do on Linux.
void PrepareConsole();
// Puts back what PrepareConsole changed; run at exit, and by a stop that ends the program.
void RestoreConsole();

// The program's arguments in UTF-8, its name first.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Whether standard output is a terminal the bar may be redrawn in place on.
bool StdoutIsTerminal();

// The width of the terminal on standard output, in columns; 80 when it cannot be told.
std::size_t TerminalColumns();

}  // namespace vq
