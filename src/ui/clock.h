#pragma once
// Where the event loop takes its time from: the steady clock in programs, a hand-moved clock in tests.
// In microseconds: a timer set part-way through a millisecond is due a whole period later, not up to a
// millisecond early or late.

#include <atomic>
#include <chrono>

namespace ui {

using Time = std::chrono::microseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Time Now() const = 0;
  // True for a clock that only moves when told to (the loop then never sleeps).
  virtual bool IsManual() const { return false; }
};

class SteadyClock final : public Clock {
 public:
  Time Now() const override;
};

class ManualClock final : public Clock {
 public:
  Time Now() const override { return Time(Now_.load()); }
  bool IsManual() const override { return true; }
  // Moves the clock; only EventLoop::AdvanceBy should call this while a loop runs on it.
  void Set(Time t) { Now_.store(t.count()); }

 private:
  std::atomic<long long> Now_{0};
};

}  // namespace ui
