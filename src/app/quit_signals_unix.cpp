/*
 * Turns the signals into bytes on a pipe, whose read end the event loop can watch.
 */
#include "app/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace vq::app {

namespace {

int g_QuitPipe[2] = {-1, -1};

void OnQuitSignal(int) {
  const char byte = 'q';
  // write may be called from a signal handler. A full pipe fails at once instead of blocking, and
  // is readable already.
  [[maybe_unused]] const ssize_t written = write(g_QuitPipe[1], &byte, 1);
}

}  // namespace

std::optional<std::intptr_t> CatchQuitRequests() {
  if (pipe2(g_QuitPipe, O_CLOEXEC | O_NONBLOCK) != 0) return std::nullopt;
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
  return g_QuitPipe[0];
}

}  // namespace vq::app
