#pragma once
// The one event loop of the user-interface thread: a FIFO of posted messages and the window timers.
//
// Threads: Post() may be called from any thread. Every other member is for the UI thread only.
// Order: posted messages (and deferred tasks) go first, in the order they were posted; a timer tick is
// dispatched only when nothing is posted. A timer is periodic; a tick that comes late fires once and the
// next one is due a full period later (no burst of missed ticks).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ui/clock.h"
#include "ui/message.h"

namespace ui {

class Window;

class EventLoop {
 public:
  explicit EventLoop(Clock& clock);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // The loop of this process (the one constructed last and not yet destroyed), or none.
  static EventLoop* Current();

  // Any thread. A message for a window that is gone by the time it is dispatched is dropped.
  void Post(Message message);
  // UI thread: runs the task in turn with the posted messages.
  void Defer(std::function<void()> task);

  // UI thread. SetTimer on a running id restarts it with the new period.
  void SetTimer(WindowId window, int timerId, int periodMs);
  void KillTimer(WindowId window, int timerId);
  void KillTimers(WindowId window);
  std::optional<int> TimerPeriod(WindowId window, int timerId) const;

  // Dispatches everything that is ready now: posted messages, then due ticks. False if nothing was.
  bool RunPending();
  // When the next timer is due, or none.
  std::optional<std::chrono::milliseconds> NextDue() const;
  // Manual clock only: moves time forward, dispatching every due tick in order and the messages
  // posted in between, then everything ready at the end.
  void AdvanceBy(std::chrono::milliseconds step);

  // Blocks, dispatching, until Quit (for fronts without a toolkit loop of their own: vqctl).
  int Run();
  // Ends Run(); from the UI thread or from another thread.
  void Quit(int code = 0);
  // The code Quit was given, and the request cleared (for a toolkit front that ends its own loop).
  std::optional<int> TakeQuit();

  // Called from whichever thread posts, so a toolkit front can wake its own loop; also when a timer is
  // set (the next due tick may have moved earlier) and when Quit is asked for.
  void OnWake(std::function<void()> wake);

  Clock& GetClock() { return Clock_; }

  // The window registry: windows register while created; the ids are never reused.
  static WindowId NewWindowId();
  void Register(Window* window);
  void Unregister(Window* window);
  Window* Find(WindowId id) const;

  // Keeps a window alive until released (modal dialogs, which nobody else owns).
  void Adopt(std::unique_ptr<Window> window);
  std::unique_ptr<Window> Release(Window* window);

  // Delivers a message now, through the pre-translation chain, to its target.
  void Dispatch(Message& message);

 private:
  struct Entry {
    Message Msg;
    std::function<void()> Task;
  };
  struct TimerKey {
    WindowId Window;
    int Id;
    bool operator<(const TimerKey& o) const { return Window != o.Window ? Window < o.Window : Id < o.Id; }
  };
  struct Timer {
    std::chrono::milliseconds Period;
    std::chrono::milliseconds Due;
    std::uint64_t Sequence;  // keeps ticks due at the same moment in the order their timers were set
  };

  bool PopEntry(Entry& out);
  bool FireDueTimer();

  Clock& Clock_;
  EventLoop* Previous_;
  mutable std::mutex Mutex_;  // guards Queue_, Wake_ and the quit state
  std::condition_variable Posted_;
  std::deque<Entry> Queue_;
  std::function<void()> Wake_;
  bool Quit_ = false;
  int QuitCode_ = 0;
  std::map<TimerKey, Timer> Timers_;
  std::uint64_t TimerSequence_ = 0;
  std::unordered_map<WindowId, Window*> Windows_;
  std::vector<std::unique_ptr<Window>> Adopted_;
};

}  // namespace ui
