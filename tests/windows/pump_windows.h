#pragma once
// For the Win32 front's tests: lets Windows deliver what is queued (paint, notifications, keys), the
// way the program's message loop does, without waiting for more.

#include "ui/win32/front_win32.h"

namespace vq::test {

inline void PumpWindows(ui::win32::Win32Front& front) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (front.TranslateKey(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    front.AfterMessage();
  }
}

}  // namespace vq::test
