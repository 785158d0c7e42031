#include "ui/wake_precision.h"

#include <windows.h>
#include <timeapi.h>

namespace ui {

// Windows ends timed waits on its timer tick, 15.6 ms by default: far longer than the rest before a
// firmware block. One millisecond is the finest period it offers; it holds until the process ends.
void WakeOnTime() {
  static const bool asked = timeBeginPeriod(1) == TIMERR_NOERROR;
  (void)asked;
}

}  // namespace ui
