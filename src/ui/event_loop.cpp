#include "ui/event_loop.h"

#include <atomic>
#include <cassert>

#include "ui/window.h"

namespace ui {

namespace {
std::atomic<EventLoop*> g_current{nullptr};
std::atomic<WindowId> g_nextWindowId{1};
}  // namespace

const std::string& Message::Text() const {
  static const std::string empty;
  const auto* s = std::get_if<std::string>(&Data);
  return s ? *s : empty;
}

const std::vector<std::uint8_t>& Message::Bytes() const {
  static const std::vector<std::uint8_t> empty;
  const auto* b = std::get_if<std::vector<std::uint8_t>>(&Data);
  return b ? *b : empty;
}

std::chrono::milliseconds SteadyClock::Now() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

EventLoop::EventLoop(Clock& clock) : Clock_(clock), Previous_(g_current.exchange(this)) {}

EventLoop::~EventLoop() {
  // Dialogs still open when the loop ends go first, the newest first, while the registry still exists.
  while (!Adopted_.empty()) {
    auto last = std::move(Adopted_.back());
    Adopted_.pop_back();
    last->Destroy();
    last.reset();
  }
  EventLoop* self = this;
  g_current.compare_exchange_strong(self, Previous_);
}

EventLoop* EventLoop::Current() { return g_current.load(); }

WindowId EventLoop::NewWindowId() { return g_nextWindowId.fetch_add(1); }

void EventLoop::Post(Message message) {
  std::function<void()> wake;
  {
    std::lock_guard lock(Mutex_);
    Queue_.push_back(Entry{std::move(message), {}});
    wake = Wake_;
  }
  Posted_.notify_one();
  if (wake) wake();
}

void EventLoop::Defer(std::function<void()> task) {
  std::function<void()> wake;
  {
    std::lock_guard lock(Mutex_);
    Queue_.push_back(Entry{{}, std::move(task)});
    wake = Wake_;
  }
  Posted_.notify_one();
  if (wake) wake();
}

void EventLoop::OnWake(std::function<void()> wake) {
  std::lock_guard lock(Mutex_);
  Wake_ = std::move(wake);
}

void EventLoop::SetTimer(WindowId window, int timerId, int periodMs) {
  const auto period = std::chrono::milliseconds(periodMs > 0 ? periodMs : 1);
  Timers_[TimerKey{window, timerId}] = Timer{period, Clock_.Now() + period, ++TimerSequence_};
  // A toolkit front sleeps until the next due tick it knows of: tell it the schedule changed.
  std::function<void()> wake;
  {
    std::lock_guard lock(Mutex_);
    wake = Wake_;
  }
  if (wake) wake();
}

void EventLoop::KillTimer(WindowId window, int timerId) { Timers_.erase(TimerKey{window, timerId}); }

void EventLoop::KillTimers(WindowId window) {
  for (auto it = Timers_.lower_bound(TimerKey{window, INT32_MIN});
       it != Timers_.end() && it->first.Window == window;) {
    it = Timers_.erase(it);
  }
}

std::optional<int> EventLoop::TimerPeriod(WindowId window, int timerId) const {
  auto it = Timers_.find(TimerKey{window, timerId});
  if (it == Timers_.end()) return std::nullopt;
  return static_cast<int>(it->second.Period.count());
}

std::optional<std::chrono::milliseconds> EventLoop::NextDue() const {
  std::optional<std::chrono::milliseconds> next;
  for (const auto& [key, timer] : Timers_) {
    if (!next || timer.Due < *next) next = timer.Due;
  }
  return next;
}

bool EventLoop::PopEntry(Entry& out) {
  std::lock_guard lock(Mutex_);
  if (Queue_.empty()) return false;
  out = std::move(Queue_.front());
  Queue_.pop_front();
  return true;
}

bool EventLoop::FireDueTimer() {
  const auto now = Clock_.Now();
  auto due = Timers_.end();
  for (auto it = Timers_.begin(); it != Timers_.end(); ++it) {
    if (it->second.Due > now) continue;
    if (due == Timers_.end() || it->second.Due < due->second.Due ||
        (it->second.Due == due->second.Due && it->second.Sequence < due->second.Sequence)) {
      due = it;
    }
  }
  if (due == Timers_.end()) return false;
  const TimerKey key = due->first;
  // Reschedule before the tick runs, so that SetTimer or KillTimer inside the tick has the last word.
  Timer& timer = due->second;
  timer.Due += timer.Period;
  if (timer.Due <= now) timer.Due = now + timer.Period;  // late: fire once, not in a burst
  Message tick{key.Window, WM_TIMER, static_cast<std::uintptr_t>(key.Id), 0, {}};
  if (!Find(key.Window)) {
    Timers_.erase(key);  // the window is gone
    return true;
  }
  Dispatch(tick);
  return true;
}

bool EventLoop::RunPending() {
  bool any = false;
  for (;;) {
    Entry entry;
    if (PopEntry(entry)) {
      any = true;
      if (entry.Task) {
        entry.Task();
      } else {
        Dispatch(entry.Msg);
      }
      continue;
    }
    if (FireDueTimer()) {
      any = true;
      continue;
    }
    return any;
  }
}

void EventLoop::AdvanceBy(std::chrono::milliseconds step) {
  assert(Clock_.IsManual());
  auto& clock = static_cast<ManualClock&>(Clock_);
  const auto target = clock.Now() + step;
  RunPending();
  for (auto next = NextDue(); next && *next <= target; next = NextDue()) {
    if (*next > clock.Now()) clock.Set(*next);
    RunPending();
  }
  clock.Set(target);
  RunPending();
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
