/*
 * Turns SIGINT and SIGTERM into bytes on a non-blocking pipe, which the run can wait on and drain
 * with Take outside the handler. The pipe is opened before the handlers go in and closed after the
 * old ones are back, so the handler always has a descriptor to write to. Pipe and saved actions
 * are file-wide state.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <optional>

#include "cli/stop_signals.h"

static_assert(vq::kStopInterrupt == SIGINT && vq::kStopTerminate == SIGTERM);

namespace vq {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};
int gStopPipe[2] = {-1, -1};
std::optional<struct sigaction> gSaved[std::size(kSignals)];

void OnStopSignal(int signal) {
  // The write may change errno under the code the signal interrupted.
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t n = ::write(gStopPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
  if (::pipe2(gStopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction old {};
    ::sigaction(kSignals[i], nullptr, &old);
    // Leaves gSaved empty, so the destructor does not touch this signal either.
    if (old.sa_handler == SIG_IGN) continue;
    gSaved[i] = old;
    ::sigaction(kSignals[i], &action, nullptr);
  }
}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (gSaved[i]) ::sigaction(kSignals[i], &*gSaved[i], nullptr);
    gSaved[i].reset();
  }
  for (int& fd : gStopPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

std::intptr_t StopSignals::WaitHandle() const { return gStopPipe[0]; }

std::vector<int> StopSignals::Take() {
  std::vector<int> signals;
  unsigned char bytes[16];
  for (ssize_t n; gStopPipe[0] >= 0 && (n = ::read(gStopPipe[0], bytes, sizeof bytes)) > 0;) {
    signals.insert(signals.end(), bytes, bytes + n);
  }
  return signals;
}

void EndBySignal(int signal) {
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  // Reached only if raise returns, as with a blocked signal; SIGINT then gives 130.
  std::_Exit(128 + signal);
}

}  // namespace vq
