#include "ui/win32/event_pump_win32.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "ui/win32/front_win32.h"

namespace ui::win32 {

namespace {
constexpr UINT kWakeMessage = WM_APP + 1;
constexpr UINT_PTR kTimerId = 1;
constexpr wchar_t kClassName[] = L"VqEventPump";
}  // namespace

// What the loop's wake callback holds: it may run on any thread, possibly while the pump goes away,
// so it reaches the window only under this lock. One wake message at a time is enough: a run empties
// the whole queue, and a post after the flag is cleared asks for the next run.
struct Win32EventPump::Waker {
  std::mutex Mutex;
  HWND Window = nullptr;
  std::atomic<bool> Pending{false};

  void Wake() {
    if (Pending.exchange(true)) return;
    std::lock_guard lock(Mutex);
    if (Window) PostMessageW(Window, kWakeMessage, 0, 0);
  }
};

Win32EventPump::Win32EventPump(EventLoop& loop) : Loop_(loop), Waker_(std::make_shared<Waker>()) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &Win32EventPump::WindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);  // fails harmlessly when a pump of this process registered it before
  Window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, this);
  SetWindowLongPtrW(Window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  {
    std::lock_guard lock(Waker_->Mutex);
    Waker_->Window = Window_;
  }
  Loop_.OnWake([waker = Waker_] { waker->Wake(); });
  // Whatever was posted before the pump existed runs as soon as the message loop does.
  Waker_->Wake();
}

Win32EventPump::~Win32EventPump() {
  Loop_.OnWake(nullptr);
  {
    std::lock_guard lock(Waker_->Mutex);
    Waker_->Window = nullptr;
  }
  if (Window_) {
    SetWindowLongPtrW(Window_, GWLP_USERDATA, 0);
    DestroyWindow(Window_);
  }
}

LRESULT CALLBACK Win32EventPump::WindowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  auto* pump = reinterpret_cast<Win32EventPump*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (pump && (msg == kWakeMessage || (msg == WM_TIMER && w == kTimerId))) {
    pump->RunNow();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, w, l);
}

void Win32EventPump::RunNow() {
  if (Running_) {
    // A handler of the run is inside a system call that dispatches messages: this run waits until
    // that one is over, so runs never nest.
    Missed_ = true;
    return;
  }
  Running_ = true;
  Waker_->Pending.store(false);
  ++Runs_;
  Loop_.RunPending();
  Running_ = false;
  if (auto code = Loop_.TakeQuit()) PostQuitMessage(*code);
  if (Missed_) {
    Missed_ = false;
    Waker_->Pending.store(false);
    Waker_->Wake();
  }
  Rearm();
}

void Win32EventPump::Rearm() {
  const auto due = Loop_.NextDue();
  if (!due) {
    KillTimer(Window_, kTimerId);
    return;
  }
  // Window timers count whole milliseconds: rounded up, so a tick is never early.
  const auto wait = std::max<long long>(
      0, std::chrono::ceil<std::chrono::milliseconds>(*due - Loop_.GetClock().Now()).count());
  // USER_TIMER_MINIMUM: a shorter time is taken as that anyway.
  SetTimer(Window_, kTimerId, static_cast<UINT>(std::clamp<long long>(wait, USER_TIMER_MINIMUM, 24LL * 3600 * 1000)),
           nullptr);
}

int RunMessageLoop(Win32Front* front, HANDLE quitEvent) {
  MSG msg;
  while (true) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return static_cast<int>(msg.wParam);
      if (front && front->TranslateKey(msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      if (front) front->AfterMessage();
    }
    const DWORD handles = quitEvent ? 1 : 0;
    const DWORD woke = MsgWaitForMultipleObjectsEx(handles, quitEvent ? &quitEvent : nullptr, INFINITE, QS_ALLINPUT,
                                                   MWMO_INPUTAVAILABLE);
    if (quitEvent && woke == WAIT_OBJECT_0) return 0;  // asked to end from outside: as closing the menu
    if (woke == WAIT_FAILED) return 1;
  }
}

}  // namespace ui::win32
