#include "ui/wake_precision.h"

#include <sys/prctl.h>

namespace ui {

// Linux lets a timed wait of an ordinary thread end up to 50 microseconds late, to gather wake-ups;
// one nanosecond of slack is the least it grants.
void WakeOnTime() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

}  // namespace ui
