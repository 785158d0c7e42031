#pragma once
// A plain top-level window for the tests: it stands in for the wizard, keeps every program message it
// gets, and runs an optional handler on each. And the helpers for tests that still run real threads.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "ui/window.h"

namespace vq::test {

inline const ui::DialogTemplate kHostTemplate{.Id = 1, .Caption = "host", .Width = 100, .Height = 50};

class HostWindow : public ui::Dialog {
 public:
  HostWindow() : Dialog(kHostTemplate) { CreateTopLevel(nullptr); }
  ~HostWindow() override { Destroy(); }

  void OnMessage(const ui::Message& m) override {
    if (m.Id >= ui::WM_USER) {
      Messages.push_back(m);
      if (Handler) Handler(m);
    }
    Dialog::OnMessage(m);
  }
  void OnTimer(int timerId) override {
    ++Ticks[timerId];
    if (TimerHandler) TimerHandler(timerId);
  }
  int CountOf(std::uint32_t id) const {
    int n = 0;
    for (const auto& m : Messages) n += m.Id == id;
    return n;
  }

  std::vector<ui::Message> Messages;
  std::function<void(const ui::Message&)> Handler;
  std::map<int, int> Ticks;  // by timer id
  std::function<void(int)> TimerHandler;
};

// Points a channel's notification handle (g_hSerialNotifyWnd, g_hTcpNotifyWnd) at a window for as long
// as it exists.
class NotifyTo {
 public:
  NotifyTo(std::atomic<ui::WindowId>& handle, const ui::Window& window) : Handle_(handle) {
    Handle_ = window.Id();
  }
  ~NotifyTo() { Handle_ = 0; }
  NotifyTo(const NotifyTo&) = delete;
  NotifyTo& operator=(const NotifyTo&) = delete;

 private:
  std::atomic<ui::WindowId>& Handle_;
};

// Runs the loop on this thread until done() holds or a generous real-time deadline passes.
inline bool RunUntil(ui::EventLoop& loop, const std::function<bool()>& done,
                     std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!loop.RunPending()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Keeps dispatching for a while of real time: for checking that a real thread posts nothing more.
inline void Settle(ui::EventLoop& loop, std::chrono::milliseconds period = std::chrono::milliseconds(20)) {
  RunUntil(loop, [] { return false; }, period);
}

}  // namespace vq::test
