// The event loop in virtual time: window-timer semantics, message order, cross-thread posting.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ui/event_loop.h"
#include "ui/window.h"

using namespace std::chrono_literals;

namespace {

const ui::DialogTemplate kPlain{.Id = 1, .Caption = "t", .Width = 100, .Height = 50};

// A window that logs every tick and message with the virtual time it saw them at.
class Recorder : public ui::Dialog {
 public:
  explicit Recorder(ui::ManualClock& clock) : Dialog(kPlain), Clock(clock) {}
  ~Recorder() override { Destroy(); }
  struct Event {
    long long At;
    char Kind;  // 't' tick, 'm' message
    long long Value;
    bool operator==(const Event&) const = default;
  };
  std::vector<Event> Log;
  std::function<void(int)> OnTick;

  void OnMessage(const ui::Message& m) override {
    if (m.Id == ui::WM_USER) Log.push_back({Clock.Now().count(), 'm', static_cast<long long>(m.WParam)});
    Dialog::OnMessage(m);
  }

 protected:
  void OnTimer(int id) override {
    Log.push_back({Clock.Now().count(), 't', id});
    if (OnTick) OnTick(id);
  }

 private:
  ui::ManualClock& Clock;
};

class EventLoopTest : public ::testing::Test {
 protected:
  ui::ManualClock Clock;
  ui::EventLoop Loop{Clock};
  Recorder Win{Clock};
  void SetUp() override { ASSERT_TRUE(Win.CreateTopLevel(nullptr)); }
  std::vector<long long> TickTimes(int id) const {
    std::vector<long long> at;
    for (const auto& e : Win.Log) {
      if (e.Kind == 't' && e.Value == id) at.push_back(e.At);
    }
    return at;
  }
};

TEST_F(EventLoopTest, PeriodicTimerTicksAtEachPeriod) {
  Win.SetTimer(1, 50);
  Loop.AdvanceBy(49ms);
  EXPECT_TRUE(TickTimes(1).empty());
  Loop.AdvanceBy(1ms);
  EXPECT_EQ(TickTimes(1), (std::vector<long long>{50}));
  Loop.AdvanceBy(200ms);
  EXPECT_EQ(TickTimes(1), (std::vector<long long>{50, 100, 150, 200, 250}));
}

TEST_F(EventLoopTest, TimersOfDifferentPeriodsInterleaveInTimeOrder) {
  Win.SetTimer(1, 50);
  Win.SetTimer(2, 120);
  Loop.AdvanceBy(250ms);
  std::vector<Recorder::Event> expected{{50, 't', 1},  {100, 't', 1}, {120, 't', 2}, {150, 't', 1},
                                        {200, 't', 1}, {240, 't', 2}, {250, 't', 1}};
  EXPECT_EQ(Win.Log, expected);
}

TEST_F(EventLoopTest, SetTimerOnRunningIdRestartsWithNewPeriod) {
  Win.SetTimer(1, 50);
  Loop.AdvanceBy(70ms);  // tick at 50; next would be 100
  Win.SetTimer(1, 200);  // restarted at 70: due 270, 470
  Loop.AdvanceBy(400ms);
  EXPECT_EQ(TickTimes(1), (std::vector<long long>{50, 270, 470}));
  EXPECT_EQ(Loop.TimerPeriod(Win.Id(), 1), 200);
}

TEST_F(EventLoopTest, SetTimerInsideItsOwnTickTakesTheNewPeriod) {
  Win.OnTick = [&](int) { Win.SetTimer(1, 200); };
  Win.SetTimer(1, 50);
  Loop.AdvanceBy(500ms);
  EXPECT_EQ(TickTimes(1), (std::vector<long long>{50, 250, 450}));
}

TEST_F(EventLoopTest, KillTimerStopsItAlsoFromInsideItsOwnTick) {
  int ticks = 0;
  Win.OnTick = [&](int) {
    if (++ticks == 3) Win.KillTimer(1);
  };
  Win.SetTimer(1, 100);
  Loop.AdvanceBy(1000ms);
  EXPECT_EQ(TickTimes(1), (std::vector<long long>{100, 200, 300}));
  EXPECT_FALSE(Loop.TimerPeriod(Win.Id(), 1).has_value());
  EXPECT_FALSE(Loop.NextDue().has_value());
}

TEST_F(EventLoopTest, PostedMessagesGoBeforeDueTicks) {
  Win.SetTimer(1, 50);
  Clock.Set(60ms);  // the tick is due, and messages are waiting
  Win.Post(ui::WM_USER, 1);
  Win.Post(ui::WM_USER, 2);
  Loop.RunPending();
  std::vector<Recorder::Event> expected{{60, 'm', 1}, {60, 'm', 2}, {60, 't', 1}};
  EXPECT_EQ(Win.Log, expected);
}

TEST_F(EventLoopTest, MessagePostedByATickIsHandledBeforeTheNextTick) {
  Win.OnTick = [&](int) { Win.Post(ui::WM_USER, 7); };
  Win.SetTimer(1, 100);
  Loop.AdvanceBy(200ms);
  std::vector<Recorder::Event> expected{{100, 't', 1}, {100, 'm', 7}, {200, 't', 1}, {200, 'm', 7}};
  EXPECT_EQ(Win.Log, expected);
}

TEST_F(EventLoopTest, LateTickFiresOnceAndTheNextComesAFullPeriodLater) {
  Win.SetTimer(1, 50);
  Clock.Set(370ms);  // the UI thread was busy for seven periods
  Loop.RunPending();
  EXPECT_EQ(TickTimes(1), (std::vector<long long>{370}));
  Loop.AdvanceBy(49ms);
  EXPECT_EQ(TickTimes(1).size(), 1u);
  Loop.AdvanceBy(1ms);
  EXPECT_EQ(TickTimes(1), (std::vector<long long>{370, 420}));
}

// A wait that counts ticks and gives up on the tick that finds its counter at 20.
TEST_F(EventLoopTest, TickCountedWaitFailsExactlyOnTheTwentyFirstTick) {
  int counter = 0;
  bool failed = false;
  Win.OnTick = [&](int) {
    if (counter == 20) {
      failed = true;
      Win.KillTimer(1);
      return;
    }
    ++counter;
  };
  Win.SetTimer(1, 50);
  Loop.AdvanceBy(20 * 50ms + 49ms);  // limit - 1 ms
  EXPECT_FALSE(failed);
  Loop.AdvanceBy(1ms);  // the 21st tick, at 1050 ms
  EXPECT_TRUE(failed);
  EXPECT_EQ(TickTimes(1).size(), 21u);
}

TEST_F(EventLoopTest, MessageToADestroyedWindowIsDropped) {
  Recorder other(Clock);
  ASSERT_TRUE(other.CreateTopLevel(nullptr));
  other.Post(ui::WM_USER, 1);
  other.SetTimer(3, 10);
  const ui::WindowId gone = other.Id();
  other.Destroy();
  Loop.Post(ui::Message{gone, ui::WM_USER, 2, 0, {}});
  Loop.AdvanceBy(100ms);
  EXPECT_TRUE(other.Log.empty());
  EXPECT_EQ(Loop.Find(gone), nullptr);
  // Ids are never handed out twice.
  ASSERT_TRUE(other.CreateTopLevel(nullptr));
  EXPECT_NE(other.Id(), gone);
}

TEST_F(EventLoopTest, PostFromManyThreadsKeepsEveryMessageAndEachThreadsOrder) {
  constexpr int kThreads = 4, kEach = 500;
  std::atomic<int> wakes{0};
  Loop.OnWake([&] { wakes.fetch_add(1, std::memory_order_relaxed); });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        Loop.Post(ui::Message{Win.Id(), ui::WM_USER, static_cast<std::uintptr_t>(t * 100000 + i), 0,
                              std::string("payload")});
      }
    });
  }
  // Drain while they post.
  while (static_cast<int>(Win.Log.size()) < kThreads * kEach) Loop.RunPending();
  for (auto& th : threads) th.join();
  Loop.RunPending();
  ASSERT_EQ(Win.Log.size(), static_cast<std::size_t>(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  for (const auto& e : Win.Log) {
    const int t = static_cast<int>(e.Value / 100000), i = static_cast<int>(e.Value % 100000);
    EXPECT_EQ(i, next[t]++) << "thread " << t;
  }
  EXPECT_EQ(wakes.load(), kThreads * kEach);
}

TEST(EventLoopRun, RunReturnsWhenAnotherThreadQuits) {
  ui::SteadyClock clock;
  ui::EventLoop loop(clock);
  std::thread quitter([&] { loop.Quit(5); });
  EXPECT_EQ(loop.Run(), 5);
  quitter.join();
}

TEST_F(EventLoopTest, SettingATimerAndQuittingWakeTheFront) {
  // A toolkit front sleeps until the next tick it knows of, so a new timer must wake it too.
  int wakes = 0;
  Loop.OnWake([&] { ++wakes; });
  Win.SetTimer(7, 100);
  EXPECT_EQ(wakes, 1);
  Loop.KillTimer(Win.Id(), 7);
  EXPECT_EQ(wakes, 1);
  EXPECT_FALSE(Loop.TakeQuit().has_value());
  Loop.Quit(3);
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(Loop.TakeQuit(), std::optional<int>(3));
  EXPECT_FALSE(Loop.TakeQuit().has_value());  // taken once
}

}  // namespace
