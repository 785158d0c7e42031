#pragma once
// Hosts the framework's ui::EventLoop on the Win32 message loop of the UI thread:
//
//   ui::SteadyClock clock;
//   ui::EventLoop loop(clock);
//   ui::win32::Win32EventPump pump(loop);
//   ui::win32::Win32Front front;
//   ...
//   return ui::win32::RunMessageLoop(&front);
//
// A post from any thread wakes the message loop with one message to a hidden window, which runs
// RunPending(); one window timer is armed for the loop's next due tick after every run. Nothing nests:
// a run never starts inside another. EventLoop::Quit() ends RunMessageLoop with the code.

#include "ui/win32/windows_headers.h"

#include <memory>

#include "ui/event_loop.h"

namespace ui::win32 {

class Win32Front;

class Win32EventPump {
 public:
  explicit Win32EventPump(EventLoop& loop);
  ~Win32EventPump();
  Win32EventPump(const Win32EventPump&) = delete;
  Win32EventPump& operator=(const Win32EventPump&) = delete;

  // Runs whatever is ready now and re-arms the timer (the wake message and the timer land here).
  void RunNow();
  // How many times the pump has run the loop (for tests).
  int Runs() const { return Runs_; }
  HWND Window() const { return Window_; }

 private:
  struct Waker;
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
  void Rearm();

  EventLoop& Loop_;
  std::shared_ptr<Waker> Waker_;
  HWND Window_ = nullptr;
  int Runs_ = 0;
  bool Running_ = false;
  bool Missed_ = false;  // a wake or tick came while a run was going on
};

// The thread's message loop: each message goes to the front's keyboard handling first (the
// framework's pre-translation and dialog manager), then to its window. Returns the quit code, or 0
// once quitEvent (if any) is signalled.
int RunMessageLoop(Win32Front* front, HANDLE quitEvent = nullptr);

}  // namespace ui::win32
