#include "ui/qt/qt_event_pump.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace ui::qt {

// What the loop's wake callback holds: it may run on any thread, possibly while the pump goes away,
// so it reaches the pump only under this lock. One queued call at a time is enough: a run empties the
// whole queue, and a post after the flag is cleared asks for the next run.
struct QtEventPump::Waker {
  std::mutex Mutex;
  QtEventPump* Pump = nullptr;
  std::atomic<bool> Pending{false};

  void Wake() {
    if (Pending.exchange(true)) return;
    std::lock_guard lock(Mutex);
    if (Pump) QMetaObject::invokeMethod(Pump, [pump = Pump] { pump->RunNow(); }, Qt::QueuedConnection);
  }
};

QtEventPump::QtEventPump(EventLoop& loop, QObject* parent)
    : QObject(parent), Loop_(loop), Waker_(std::make_shared<Waker>()), Timer_(new QTimer(this)) {
  Timer_->setSingleShot(true);
  Timer_->setTimerType(Qt::PreciseTimer);
  connect(Timer_, &QTimer::timeout, this, [this] { RunNow(); });
  Waker_->Pump = this;
  Loop_.OnWake([waker = Waker_] { waker->Wake(); });
  // Whatever was posted before the pump existed runs as soon as Qt's loop does.
  Waker_->Wake();
}

QtEventPump::~QtEventPump() {
  Loop_.OnWake(nullptr);
  std::lock_guard lock(Waker_->Mutex);
  Waker_->Pump = nullptr;
}

void QtEventPump::RunNow() {
  Waker_->Pending.store(false);
  ++Runs_;
  Loop_.RunPending();
  if (auto code = Loop_.TakeQuit()) QCoreApplication::exit(*code);
  Rearm();
}

void QtEventPump::Rearm() {
  const auto due = Loop_.NextDue();
  if (!due) {
    Timer_->stop();
    return;
  }
  // QTimer counts whole milliseconds: rounded up, so a tick is never early.
  const auto wait = std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(*due - Loop_.GetClock().Now()).count());
  Timer_->start(static_cast<int>(std::min<long long>(wait, 24LL * 3600 * 1000)));
}

}  // namespace ui::qt
