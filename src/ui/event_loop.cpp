#include "ui/event_loop.h"

#include <algorithm>
#include <atomic>
#include <cassert>

#include "ui/misuse.h"
#include "ui/wake_precision.h"
#include "ui/window.h"

namespace ui {

namespace {
std::atomic<EventLoop*> g_current{nullptr};
std::atomic<WindowId> g_nextWindowId{1};
}  // namespace

EventLoop::EventLoop(Clock& clock)
    : Clock_(clock), Previous_(g_current.exchange(this)), Thread_(std::this_thread::get_id()) {
  if (!clock.IsManual()) WakeOnTime();
}

EventLoop::~EventLoop() {
  // Dialogs still open when the loop ends go first, the newest first, while the registry still exists.
  while (!Adopted_.empty()) {
    auto last = std::move(Adopted_.back());
    Adopted_.pop_back();
    last->Destroy();
    last.reset();
  }
  // Anything else still here outlives the loop: its owner forgot it. It must not reach back into this
  // loop when it goes, so it is cut loose, the newest first (children before their parents).
  std::vector<Window*> left;
  for (const auto& [id, window] : Windows_) left.push_back(window);
  std::sort(left.begin(), left.end(), [](Window* a, Window* b) { return a->Id() > b->Id(); });
  for (Window* w : left) {
    if (kCheckMisuse) ReportMisuse(w->DebugName() + " still exists when its event loop ends");
    w->Orphan();
  }
  Windows_.clear();
  EventLoop* self = this;
  g_current.compare_exchange_strong(self, Previous_);
}

EventLoop* EventLoop::Current() { return g_current.load(); }

WindowId EventLoop::NewWindowId() { return g_nextWindowId.fetch_add(1); }

void EventLoop::CheckThread(const char* what) const {
  if (kCheckMisuse && !OnLoopThread()) FailLoudly(std::string(what) + " called off the UI thread");
}

void EventLoop::Enqueue(Message message, std::function<void()> task) {
  std::function<void()> wake;
  {
    std::lock_guard lock(Mutex_);
    Queue_.push_back(Entry{std::move(message), std::move(task), ++PostSequence_});
    wake = Wake_;
  }
  Posted_.notify_one();
  if (wake) wake();
}

void EventLoop::Post(Message message) { Enqueue(std::move(message), {}); }

void EventLoop::Post(Message message, std::function<void()> afterDispatch) {
  Enqueue(std::move(message), std::move(afterDispatch));
}

void EventLoop::Defer(std::function<void()> task) { Enqueue({}, std::move(task)); }

bool PostTo(WindowId target, std::uint32_t msg, std::uintptr_t w, std::intptr_t l, Payload data) {
  EventLoop* loop = EventLoop::Current();
  if (!loop || !target) return false;
  loop->Post(Message{target, msg, w, l, std::move(data)});
  return true;
}

void EventLoop::OnWake(std::function<void()> wake) {
  std::lock_guard lock(Mutex_);
  Wake_ = std::move(wake);
}

void EventLoop::SetTimer(WindowId window, int timerId, int periodMs) {
  CheckThread("SetTimer");
  StartTimer(window, timerId, periodMs, false);
}

void EventLoop::SetOneShotTimer(WindowId window, int timerId, int afterMs) {
  CheckThread("SetOneShotTimer");
  StartTimer(window, timerId, afterMs, true);
}

void EventLoop::StartTimer(WindowId window, int timerId, int ms, bool oneShot) {
  const auto period = std::chrono::milliseconds(ms > 0 ? ms : 1);
  Timers_[TimerKey{window, timerId}] = Timer{period, Clock_.Now() + period, ++TimerSequence_, oneShot};
  // A toolkit front sleeps until the next due tick it knows of: tell it the schedule changed.
  std::function<void()> wake;
  {
    std::lock_guard lock(Mutex_);
    wake = Wake_;
  }
  if (wake) wake();
}

void EventLoop::KillTimer(WindowId window, int timerId) {
  CheckThread("KillTimer");
  Timers_.erase(TimerKey{window, timerId});
}

void EventLoop::KillTimers(WindowId window) {
  CheckThread("KillTimers");
  for (auto it = Timers_.lower_bound(TimerKey{window, INT32_MIN});
       it != Timers_.end() && it->first.Window == window;) {
    it = Timers_.erase(it);
  }
}

std::optional<int> EventLoop::TimerPeriod(WindowId window, int timerId) const {
  auto it = Timers_.find(TimerKey{window, timerId});
  if (it == Timers_.end()) return std::nullopt;
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(it->second.Period).count());
}

std::optional<Time> EventLoop::NextDue() const {
  std::optional<Time> next;
  for (const auto& [key, timer] : Timers_) {
    if (!next || timer.Due < *next) next = timer.Due;
  }
  return next;
}

bool EventLoop::PopEntry(std::uint64_t upTo, Entry& out) {
  std::lock_guard lock(Mutex_);
  if (Queue_.empty() || Queue_.front().Sequence > upTo) return false;
  out = std::move(Queue_.front());
  Queue_.pop_front();
  return true;
}

bool EventLoop::FireDueTimers() {
  const auto now = Clock_.Now();
  struct Due {
    TimerKey Key;
    Time At;
    std::uint64_t Sequence;
  };
  std::vector<Due> due;
  for (const auto& [key, timer] : Timers_) {
    if (timer.Due <= now) due.push_back({key, timer.Due, timer.Sequence});
  }
  std::sort(due.begin(), due.end(), [](const Due& a, const Due& b) {
    return a.At != b.At ? a.At < b.At : a.Sequence < b.Sequence;
  });
  bool any = false;
  for (const Due& d : due) {
    // An earlier tick of this run may have killed or restarted it: then it is not this tick's any more.
    auto it = Timers_.find(d.Key);
    if (it == Timers_.end() || it->second.Sequence != d.Sequence || it->second.Due > now) continue;
    any = true;
    if (!Find(d.Key.Window)) {
      Timers_.erase(it);  // the window is gone
      continue;
    }
    // Reschedule before the tick runs, so that SetTimer or KillTimer inside the tick has the last word.
    Timer& timer = it->second;
    if (timer.OneShot) {
      Timers_.erase(it);
    } else {
      timer.Due += timer.Period;
      if (timer.Due <= now) timer.Due = now + timer.Period;  // late: fire once, not in a burst
    }
    Message tick{d.Key.Window, WM_TIMER, static_cast<std::uintptr_t>(d.Key.Id), 0, {}};
    Dispatch(tick);
  }
  return any;
}

bool EventLoop::RunPending() {
  std::uint64_t upTo;
  {
    std::lock_guard lock(Mutex_);
    upTo = PostSequence_;
  }
  bool any = false;
  Entry entry;
  while (PopEntry(upTo, entry)) {
    any = true;
    // A deferred task carries no message; a posted message may carry a task to run after it.
    if (entry.Msg.Target != 0 || !entry.Task) Dispatch(entry.Msg);
    if (entry.Task) entry.Task();
    entry = Entry{};
  }
  if (FireDueTimers()) any = true;
  return any;
}

void EventLoop::AdvanceBy(Time step) {
  assert(Clock_.IsManual());
  auto& clock = static_cast<ManualClock&>(Clock_);
  const auto target = clock.Now() + step;
  while (RunPending()) {
  }
  for (auto next = NextDue(); next && *next <= target; next = NextDue()) {
    if (*next > clock.Now()) clock.Set(*next);
    while (RunPending()) {
    }
  }
  clock.Set(target);
  while (RunPending()) {
  }
}

int EventLoop::Run() {
  for (;;) {
    RunPending();
    std::unique_lock lock(Mutex_);
    if (Quit_) {
      Quit_ = false;
      return QuitCode_;
    }
    if (!Queue_.empty()) continue;
    const auto next = NextDue();
    if (next) {
      const auto wait = *next - Clock_.Now();
      if (wait.count() > 0) Posted_.wait_for(lock, wait);
    } else {
      Posted_.wait(lock);
    }
  }
}

void EventLoop::Quit(int code) {
  std::function<void()> wake;
  {
    std::lock_guard lock(Mutex_);
    Quit_ = true;
    QuitCode_ = code;
    wake = Wake_;
  }
  Posted_.notify_one();
  if (wake) wake();
}

std::optional<int> EventLoop::TakeQuit() {
  std::lock_guard lock(Mutex_);
  if (!Quit_) return std::nullopt;
  Quit_ = false;
  return QuitCode_;
}

void EventLoop::Adopt(std::unique_ptr<Window> window) { Adopted_.push_back(std::move(window)); }

std::unique_ptr<Window> EventLoop::Release(Window* window) {
  for (auto it = Adopted_.begin(); it != Adopted_.end(); ++it) {
    if (it->get() == window) {
      auto owned = std::move(*it);
      Adopted_.erase(it);
      return owned;
    }
  }
  return nullptr;
}

void EventLoop::Register(Window* window) { Windows_[window->Id()] = window; }

void EventLoop::Unregister(Window* window) {
  Windows_.erase(window->Id());
  KillTimers(window->Id());
}

Window* EventLoop::Find(WindowId id) const {
  auto it = Windows_.find(id);
  return it == Windows_.end() ? nullptr : it->second;
}

void EventLoop::Dispatch(Message& message) {
  CheckThread("Dispatch");
  // Pre-translation: the target, its parents up to its top-level window, then that window's owner and
  // its parents, and so on. Each step looks the window up again: a handler may have destroyed one.
  WindowId step = message.Target;
  while (Window* w = Find(step)) {
    if (w->PreTranslateMessage(message)) return;
    step = w->ParentId() ? w->ParentId() : w->OwnerId();
  }
  if (Window* target = Find(message.Target)) target->OnMessage(message);
}

}  // namespace ui
