/*
 * Answers the console questions from standard output's descriptor; preparing and restoring do
 * nothing, and the arguments are copied as they came.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/console.h"

namespace vq {

void PrepareConsole() {}

void RestoreConsole() {}

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

std::size_t TerminalColumns() {
  winsize size{};
  return ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

}  // namespace vq
