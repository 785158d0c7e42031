/*
 * Reads the monotonic clock, which setting the system's time leaves alone.
 */
#include "ui/clock.h"

namespace ui {

Time SteadyClock::Now() const {
  return std::chrono::duration_cast<Time>(std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace ui
