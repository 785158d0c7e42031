#pragma once
// Where the event loop takes its time from: the steady clock in programs, a hand-moved clock in tests.

#include <atomic>
#include <chrono>

namespace ui {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::milliseconds Now() const = 0;
  // True for a clock that only moves when told to (the loop then never sleeps).
  virtual bool IsManual() const { return false; }
};

class SteadyClock final : public Clock {
 public:
  std::chrono::milliseconds Now() const override;
};

class ManualClock final : public Clock {
 public:
  std::chrono::milliseconds Now() const override { return std::chrono::milliseconds(Now_.load()); }
  bool IsManual() const override { return true; }
  // Moves the clock; only EventLoop::AdvanceBy should call this while a loop runs on it.
  void Set(std::chrono::milliseconds t) { Now_.store(t.count()); }

 private:
  std::atomic<long long> Now_{0};
};

}  // namespace ui
