#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/console.h"

namespace vq {

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

std::size_t TerminalColumns() {
  winsize size{};
  return ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

}  // namespace vq
