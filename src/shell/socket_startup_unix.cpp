/*
 * Sets SIGPIPE to ignored for the whole process, and reports whether that worked.
 */
#include "shell/socket_startup.h"

#include <signal.h>

namespace vq {

bool StartSockets() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  return ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

}  // namespace vq
