#pragma once
// Hosts the framework's ui::EventLoop on the Qt thread, so posted messages and window timers run
// inside QApplication::exec():
//
//   ui::SteadyClock clock;
//   ui::EventLoop loop(clock);
//   ui::qt::QtEventPump pump(loop);
//
// A post from any thread wakes Qt's loop with a queued call that runs RunPending(); a single-shot
// QTimer is re-armed to NextDue() after every run. EventLoop::Quit() also ends app.exec()
// (QCoreApplication::exit with the code).

#include <QObject>

#include <memory>

#include "ui/event_loop.h"

class QTimer;

namespace ui::qt {

class QtEventPump : public QObject {
 public:
  explicit QtEventPump(EventLoop& loop, QObject* parent = nullptr);
  ~QtEventPump() override;

  // Runs whatever is ready now and re-arms the timer (the queued call and the timer land here).
  void RunNow();
  // How many times the pump has run the loop (for tests).
  int Runs() const { return Runs_; }

 private:
  struct Waker;
  void Rearm();

  EventLoop& Loop_;
  std::shared_ptr<Waker> Waker_;
  QTimer* Timer_;
  int Runs_ = 0;
};

}  // namespace ui::qt
