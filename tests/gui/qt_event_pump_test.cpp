// The framework's event loop inside Qt's: posts from other threads wake it, timers fire, Quit ends it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <atomic>
#include <thread>

#include "support/gui_app.h"
#include "ui/qt/qt_event_pump.h"
#include "ui/window.h"

namespace {

const ui::DialogTemplate kPlain{.Id = 1, .Caption = "pump", .Width = 60, .Height = 30};

class Receiver : public ui::Dialog {
 public:
  Receiver() : Dialog(kPlain) {}
  ~Receiver() override { Destroy(); }
  std::vector<std::uintptr_t> Messages;
  int Ticks = 0;
  std::thread::id SeenOn;
  void OnMessage(const ui::Message& m) override {
    if (m.Id == ui::WM_USER) {
      Messages.push_back(m.WParam);
      SeenOn = std::this_thread::get_id();
    }
    Dialog::OnMessage(m);
  }

 protected:
  void OnTimer(int) override { ++Ticks; }
};

// Spins Qt's loop until done() or a generous deadline; only a hang makes it slow.
template <typename F>
bool SpinUntil(F done) {
  QDeadlineTimer deadline(20000);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  return done();
}

class QtEventPumpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vqtest::EnsureApplication(); }
  void SetUp() override { ASSERT_TRUE(Win.CreateTopLevel(nullptr)); }
  ui::SteadyClock Clock;
  ui::EventLoop Loop{Clock};
  ui::qt::QtEventPump Pump{Loop};
  Receiver Win;
};

TEST_F(QtEventPumpTest, MessagesPostedFromAnotherThreadAreDispatchedOnTheQtThreadInOrder) {
  std::thread poster([&, id = Win.Id()] {
    for (std::uintptr_t i = 0; i < 100; ++i) Loop.Post(ui::Message{id, ui::WM_USER, i, 0, {}});
  });
  ASSERT_TRUE(SpinUntil([&] { return Win.Messages.size() == 100; }));
  poster.join();
  EXPECT_EQ(Win.SeenOn, std::this_thread::get_id());
  for (std::uintptr_t i = 0; i < Win.Messages.size(); ++i) EXPECT_EQ(Win.Messages[i], i);
  // Posts coalesce into far fewer runs than messages is fine; none is needed to be lost.
  EXPECT_GE(Pump.Runs(), 1);
}

TEST_F(QtEventPumpTest, AFrameworkTimerFiresThroughTheQtLoop) {
  Win.SetTimer(1, 10);
  ASSERT_TRUE(SpinUntil([&] { return Win.Ticks >= 3; }));
  Win.KillTimer(1);
  const int ticks = Win.Ticks;
  QDeadlineTimer quiet(100);
  while (!quiet.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(Win.Ticks, ticks);
}

TEST_F(QtEventPumpTest, QuitFromAnotherThreadEndsQtsLoopWithItsCode) {
  QTimer guard;  // only if the quit never arrives
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
  guard.start(20000);
  std::thread quitter([&] { Loop.Quit(7); });
  EXPECT_EQ(QCoreApplication::exec(), 7);
  quitter.join();
}

}  // namespace
