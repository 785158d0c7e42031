#pragma once
// Ctrl-C and the request to end (SIGINT, SIGTERM on Linux) caught while a long run goes on, so the run
// can leave the unit in a known state before it ends. One at a time, on the thread that runs the verb.

#include <cstdint>
#include <vector>

namespace vq {

// The signal numbers as the run tells them apart.
inline constexpr int kStopInterrupt = 2;  // Ctrl-C
inline constexpr int kStopTerminate = 15;

// While it exists the stop signals are caught and told through Take() (and WaitHandle(): on Linux a
// descriptor readable when one came, on Windows an event set then), unless they were ignored when it
// came: a job started in the background keeps ignoring them, as its lanes do.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  std::intptr_t WaitHandle() const;
  // The signals caught since the last call, oldest first.
  std::vector<int> Take();
};

// Ends the program the way that signal ends a program, after the run has tidied up.
[[noreturn]] void EndBySignal(int signal);

}  // namespace vq
