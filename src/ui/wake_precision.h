#pragma once
// How closely the calling thread's timed waits end at the time they ask for. The UI thread asks for its
// best: the rest before each firmware block is a timer, and every microsecond it oversleeps is one more
// per block.

namespace ui {

// The calling thread from now on: its timed waits end as close to their time as the system allows.
void WakeOnTime();

}  // namespace ui
