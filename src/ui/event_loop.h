#pragma once
// The one event loop of the user-interface thread: a FIFO of posted messages and the window timers.
//
// Threads: Post() (and PostTo, Quit, OnWake) may be called from any thread. Every other member is for
// the UI thread only: the thread that constructed the loop. A debug build aborts when SetTimer,
// KillTimer or Dispatch run on another one.
// Order: one run (RunPending) dispatches the messages and deferred tasks that were queued when it
// started, in the order they were posted, then every timer that is due, each once, earliest first and
// in the order they were set when due at the same moment. What those handlers post waits for the next
// run, so a handler that keeps posting to itself never starves the toolkit's painting and input, and
// the timers keep ticking under a flood of posts. A timer is periodic; a tick that comes late fires
// once and the next one is due a full period later (no burst of missed ticks). A one-shot timer fires
// once and is gone.

#include <chrono>
#include <condition_variable>
#include <thread>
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
  // On a clock that moves by itself, the constructing thread's timed waits are made to end on time
  // (WakeOnTime).
  explicit EventLoop(Clock& clock);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // The loop of this process (the one constructed last and not yet destroyed), or none.
  static EventLoop* Current();

  // Any thread. A message for a window that is gone by the time it is dispatched is dropped.
  void Post(Message message);
  // Any thread: the message, and then the task on the UI thread right after the message was dispatched
  // (or dropped), for one lock and one wake-up instead of two.
  void Post(Message message, std::function<void()> afterDispatch);
  // True on the thread that runs this loop.
  bool OnLoopThread() const { return std::this_thread::get_id() == Thread_; }
  std::thread::id ThreadId() const { return Thread_; }
  // Any thread: queues the task to run on the UI thread, in turn with the posted messages.
  void Defer(std::function<void()> task);

  // UI thread. SetTimer on a running id restarts it with the new period; SetOneShotTimer makes it fire
  // once, afterMs from now, and then it is gone. Either replaces a timer of the same id of either kind.
  void SetTimer(WindowId window, int timerId, int periodMs);
  void SetOneShotTimer(WindowId window, int timerId, int afterMs);
  void KillTimer(WindowId window, int timerId);
  void KillTimers(WindowId window);
  // The period (or the delay of a one-shot timer) of a timer that is set, or none.
  std::optional<int> TimerPeriod(WindowId window, int timerId) const;

  // One run: the messages queued when it starts, then the due timers (see the top of this file).
  // False if nothing was dispatched. Whatever the handlers posted is left for the next run.
  bool RunPending();
  // When the next timer is due, or none.
  std::optional<Time> NextDue() const;
  // Manual clock only: moves time forward, dispatching every due tick in order and the messages
  // posted in between, then everything ready at the end. It runs until nothing is left at each moment,
  // so a handler that posts to itself without end never lets it return.
  void AdvanceBy(Time step);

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

  // The window registry: windows register while created; the ids are never reused. A window still
  // registered when the loop ends is reported (debug builds) and cut loose from it.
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
    std::uint64_t Sequence = 0;
  };
  struct TimerKey {
    WindowId Window;
    int Id;
    bool operator<(const TimerKey& o) const { return Window != o.Window ? Window < o.Window : Id < o.Id; }
  };
  struct Timer {
    Time Period;
    Time Due;
    std::uint64_t Sequence;  // keeps ticks due at the same moment in the order their timers were set
    bool OneShot;
  };

  void Enqueue(Message message, std::function<void()> task);
  bool PopEntry(std::uint64_t upTo, Entry& out);
  bool FireDueTimers();
  void StartTimer(WindowId window, int timerId, int ms, bool oneShot);
  void CheckThread(const char* what) const;

  Clock& Clock_;
  EventLoop* Previous_;
  std::thread::id Thread_;
  mutable std::mutex Mutex_;  // guards Queue_, PostSequence_, Wake_ and the quit state
  std::condition_variable Posted_;
  std::deque<Entry> Queue_;
  std::uint64_t PostSequence_ = 0;  // of the last entry queued
  std::function<void()> Wake_;
  bool Quit_ = false;
  int QuitCode_ = 0;
  std::map<TimerKey, Timer> Timers_;
  std::uint64_t TimerSequence_ = 0;
  std::unordered_map<WindowId, Window*> Windows_;
  std::vector<std::unique_ptr<Window>> Adopted_;
};

// Posts to a window by its id through the current loop; from any thread. The message is dropped if the
// window is gone when it is dispatched, or now if there is no loop (then the result is false).
bool PostTo(WindowId target, std::uint32_t msg, std::uintptr_t w = 0, std::intptr_t l = 0, Payload data = {});

}  // namespace ui
