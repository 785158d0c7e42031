// The event loop in virtual time: window-timer semantics, message order, cross-thread posting.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ui/event_loop.h"
#include "ui/misuse.h"
#include "ui/window.h"

using namespace std::chrono_literals;

namespace {

const ui::DialogTemplate kPlain{.Id = 1, .Caption = "t", .Width = 100, .Height = 50};

// The clock's milliseconds: the tests move it in whole ones.
long long Ms(ui::Time t) { return std::chrono::floor<std::chrono::milliseconds>(t).count(); }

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
  std::function<void(const ui::Message&)> OnUser;

  void OnMessage(const ui::Message& m) override {
    if (m.Id == ui::WM_USER) Log.push_back({Ms(Clock.Now()), 'm', static_cast<long long>(m.WParam)});
    if (m.Id == ui::WM_USER && OnUser) OnUser(m);
    Dialog::OnMessage(m);
  }

 protected:
  void OnTimer(int id) override {
    Log.push_back({Ms(Clock.Now()), 't', id});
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

// The clock counts microseconds: a rest set part-way through a millisecond lasts its whole length, to
// the microsecond, neither cut short nor stretched to the next whole millisecond.
TEST_F(EventLoopTest, ATimerSetMidMillisecondIsDueItsWholePeriodLater) {
  Clock.Set(1234us);
  Win.SetOneShotTimer(1, 10);
  EXPECT_EQ(Loop.NextDue(), 11234us);
  Loop.AdvanceBy(9999us);  // limit - 1 microsecond
  EXPECT_TRUE(TickTimes(1).empty());
  Loop.AdvanceBy(1us);
  EXPECT_EQ(TickTimes(1).size(), 1u);
  EXPECT_EQ(Clock.Now(), 11234us);
}

// A message posted with a task: the task runs right after the message, before what was posted later,
// and also when the message's window is gone by then.
TEST_F(EventLoopTest, ATaskPostedWithAMessageRunsRightAfterIt) {
  std::vector<std::string> order;
  Win.OnUser = [&](const ui::Message& m) { order.push_back("message " + std::to_string(m.WParam)); };
  Loop.Post(ui::Message{Win.Id(), ui::WM_USER, 1, 0, {}}, [&] { order.push_back("task 1"); });
  Loop.Post(ui::Message{Win.Id(), ui::WM_USER, 2, 0, {}});
  Loop.Post(ui::Message{Win.Id() + 1000, ui::WM_USER, 3, 0, {}}, [&] { order.push_back("task 3"); });
  Loop.RunPending();
  EXPECT_EQ(order, (std::vector<std::string>{"message 1", "task 1", "message 2", "task 3"}));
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

// Destroying a window takes its own timers with it and leaves every other window's alone, those of
// windows made before it and after it.
TEST_F(EventLoopTest, DestroyingAWindowKillsItsOwnTimersOnly) {
  Recorder middle(Clock), last(Clock);
  ASSERT_TRUE(middle.CreateTopLevel(nullptr));
  ASSERT_TRUE(last.CreateTopLevel(nullptr));
  Win.SetTimer(1, 100);
  middle.SetTimer(1, 100);
  middle.SetOneShotTimer(2, 150);
  last.SetTimer(1, 100);
  last.SetTimer(2, 40);
  Loop.AdvanceBy(100ms);
  const ui::WindowId gone = middle.Id();
  middle.Destroy();
  EXPECT_FALSE(Loop.TimerPeriod(gone, 1).has_value());
  EXPECT_FALSE(Loop.TimerPeriod(gone, 2).has_value());
  Loop.AdvanceBy(200ms);
  EXPECT_EQ(TickTimes(1), (std::vector<long long>{100, 200, 300}));
  EXPECT_EQ(middle.Log, (std::vector<Recorder::Event>{{100, 't', 1}}));
  std::vector<long long> lastTicks;
  for (const auto& e : last.Log) lastTicks.push_back(e.At * 10 + e.Value);
  EXPECT_EQ(lastTicks, (std::vector<long long>{402, 802, 1001, 1202, 1602, 2001, 2002, 2402, 2802, 3001}));
}

// Ticks due at the same moment go in the order their timers were (last) set, whatever their ids,
// their windows or their periods.
struct SameMomentCase {
  const char* Name;
  struct Set {
    int Window;  // 0: the fixture's window, 1: a window made after it
    int Id;
    int Period;
  };
  std::vector<Set> Sets;  // in this order, at 0 ms
  long long At;           // the moment they all meet
  std::vector<std::pair<int, int>> Order;  // (window, id) as they tick at that moment
};

void PrintTo(const SameMomentCase& c, std::ostream* os) { *os << c.Name; }

class SameMomentTest : public EventLoopTest, public ::testing::WithParamInterface<SameMomentCase> {};

TEST_P(SameMomentTest, TicksGoInTheOrderTheirTimersWereSet) {
  const auto& c = GetParam();
  Recorder later(Clock);
  ASSERT_TRUE(later.CreateTopLevel(nullptr));
  std::vector<std::pair<int, int>> order;
  Win.OnTick = [&](int id) {
    if (Ms(Clock.Now()) == c.At) order.emplace_back(0, id);
  };
  later.OnTick = [&](int id) {
    if (Ms(Clock.Now()) == c.At) order.emplace_back(1, id);
  };
  for (const auto& set : c.Sets) (set.Window ? later : Win).SetTimer(set.Id, set.Period);
  Loop.AdvanceBy(std::chrono::milliseconds(c.At));
  EXPECT_EQ(order, c.Order);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameMomentTest,
    ::testing::Values(
        SameMomentCase{"HigherIdSetFirst", {{0, 9, 50}, {0, 1, 50}}, 50, {{0, 9}, {0, 1}}},
        SameMomentCase{"LaterWindowSetFirst", {{1, 1, 50}, {0, 1, 50}}, 50, {{1, 1}, {0, 1}}},
        SameMomentCase{"DifferentPeriodsMeet", {{0, 2, 100}, {1, 3, 25}, {0, 1, 50}}, 100,
                       {{0, 2}, {1, 3}, {0, 1}}},
        SameMomentCase{"RestartedTimerGoesLast", {{0, 1, 50}, {0, 2, 50}, {0, 1, 50}}, 50, {{0, 2}, {0, 1}}}),
    [](const auto& info) { return std::string(info.param.Name); });

// A run dispatches what was queued when it started, then the due ticks; what the handlers post waits
// for the next run.
TEST_F(EventLoopTest, ARunLeavesWhatItsHandlersPostForTheNextRun) {
  Win.OnUser = [&](const ui::Message& m) {
    if (m.WParam < 3) Win.Post(ui::WM_USER, m.WParam + 10);
  };
  Win.OnTick = [&](int) { Win.Post(ui::WM_USER, 99); };
  Win.SetTimer(1, 50);
  Win.Post(ui::WM_USER, 1);
  Win.Post(ui::WM_USER, 2);
  Clock.Set(50ms);
  EXPECT_TRUE(Loop.RunPending());
  EXPECT_EQ(Win.Log, (std::vector<Recorder::Event>{{50, 'm', 1}, {50, 'm', 2}, {50, 't', 1}}));
  EXPECT_TRUE(Loop.RunPending());
  EXPECT_EQ(Win.Log.size(), 6u);
  EXPECT_EQ(Win.Log[3], (Recorder::Event{50, 'm', 11}));
  EXPECT_EQ(Win.Log[4], (Recorder::Event{50, 'm', 12}));
  EXPECT_EQ(Win.Log[5], (Recorder::Event{50, 'm', 99}));
  EXPECT_FALSE(Loop.RunPending());
}

// Windows that keep posting to themselves, each message costing a millisecond of work, must not
// starve a window timer: it still ticks every 100 ms, late by at most one run of the flood.
TEST_F(EventLoopTest, FloodOfSelfPostsStillLetsATimerTick) {
  constexpr long long kEnd = 1000;
  std::vector<std::unique_ptr<Recorder>> flood;
  long long handled = 0;
  for (int i = 0; i < 3; ++i) {
    flood.push_back(std::make_unique<Recorder>(Clock));
    Recorder& w = *flood.back();
    ASSERT_TRUE(w.CreateTopLevel(nullptr));
    w.OnUser = [&, &w = w](const ui::Message&) {
      ++handled;
      Clock.Set(Clock.Now() + 1ms);
      w.Log.clear();
      if (Ms(Clock.Now()) < kEnd) w.Post(ui::WM_USER);
    };
    w.Post(ui::WM_USER);
  }
  Win.SetTimer(1, 100);
  while (Loop.RunPending()) {
  }
  EXPECT_GE(Ms(Clock.Now()), kEnd);
  const auto ticks = TickTimes(1);
  ASSERT_EQ(ticks.size(), 10u);
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    const long long due = 100 * static_cast<long long>(i + 1);
    EXPECT_GE(ticks[i], due);
    EXPECT_LT(ticks[i], due + 3) << "tick " << i + 1;
  }
  EXPECT_GE(handled, kEnd);
}

// AdvanceBy and Run still dispatch all of it: chains of posts run to their end before time moves on.
TEST_F(EventLoopTest, AdvanceByRunsChainsOfPostsToTheirEndAtEachMoment) {
  Win.OnUser = [&](const ui::Message& m) {
    if (m.WParam % 100 < 50) Win.Post(ui::WM_USER, m.WParam + 1);
  };
  Win.OnTick = [&](int) { Win.Post(ui::WM_USER, 100); };
  Win.SetOneShotTimer(1, 30);
  Win.Post(ui::WM_USER, 0);
  Loop.AdvanceBy(40ms);
  ASSERT_EQ(Win.Log.size(), 51u + 1 + 51);
  EXPECT_EQ(Win.Log[50], (Recorder::Event{0, 'm', 50}));
  EXPECT_EQ(Win.Log[51], (Recorder::Event{30, 't', 1}));
  EXPECT_EQ(Win.Log.back(), (Recorder::Event{30, 'm', 150}));
}

TEST(EventLoopRun, RunDispatchesChainsAndTimersUntilQuit) {
  ui::SteadyClock clock;
  ui::EventLoop loop(clock);
  struct Chain : ui::Dialog {
    Chain() : Dialog(kPlain) {}
    ~Chain() override { Destroy(); }
    int Handled = 0;
    void OnMessage(const ui::Message& m) override {
      if (m.Id == ui::WM_USER && ++Handled < 100) Post(ui::WM_USER);
      if (m.Id == ui::WM_USER && Handled == 100) SetOneShotTimer(4, 5);
      Dialog::OnMessage(m);
    }
    void OnTimer(int id) override { Loop().Quit(id + Handled); }
  } chain;
  ASSERT_TRUE(chain.CreateTopLevel(nullptr));
  chain.Post(ui::WM_USER);
  EXPECT_EQ(loop.Run(), 104);
}

// A one-shot timer fires once; SetTimer and KillTimer of its id turn it periodic or cancel it, and
// setting it again moves it (a pause that starts over).
struct OneShotCase {
  const char* Name;
  std::function<void(Recorder&, ui::EventLoop&)> At20ms;  // what happens 20 ms after it was set at 0
  std::vector<long long> Ticks;                             // of timer 1 within 200 ms
};

void PrintTo(const OneShotCase& c, std::ostream* os) { *os << c.Name; }

class OneShotTest : public EventLoopTest, public ::testing::WithParamInterface<OneShotCase> {};

TEST_P(OneShotTest, FiresOnceUnlessReplaced) {
  const auto& c = GetParam();
  Win.SetOneShotTimer(1, 30);
  EXPECT_EQ(Loop.TimerPeriod(Win.Id(), 1), 30);
  Loop.AdvanceBy(20ms);
  if (c.At20ms) c.At20ms(Win, Loop);
  Loop.AdvanceBy(180ms);
  EXPECT_EQ(TickTimes(1), c.Ticks);
  if (c.Ticks.size() <= 1) {
    EXPECT_FALSE(Loop.TimerPeriod(Win.Id(), 1).has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneShotTest,
    ::testing::Values(
        OneShotCase{"FiresOnceAndIsGone", {}, {30}},
        OneShotCase{"SetAgainStartsOver", [](Recorder& w, ui::EventLoop&) { w.SetOneShotTimer(1, 30); }, {50}},
        OneShotCase{"KillCancels", [](Recorder& w, ui::EventLoop&) { w.KillTimer(1); }, {}},
        OneShotCase{"SetTimerMakesItPeriodic", [](Recorder& w, ui::EventLoop&) { w.SetTimer(1, 60); },
                    {80, 140, 200}},
        OneShotCase{"RearmedFromItsOwnTick",
                    [](Recorder& w, ui::EventLoop&) {
                      w.OnTick = [&w](int) {
                        if (w.Log.size() < 3) w.SetOneShotTimer(1, 10);
                      };
                    },
                    {30, 40, 50}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Posting by window id, from the UI thread and from others; a gone window's messages are dropped.
TEST_F(EventLoopTest, PostToReachesAWindowByItsIdFromAnyThread) {
  Recorder other(Clock);
  ASSERT_TRUE(other.CreateTopLevel(nullptr));
  std::string text;
  other.OnUser = [&](const ui::Message& m) { text += m.Text(); };
  Win.PostTo(other.Id(), ui::WM_USER, 1, 0, std::string("a"));
  std::thread worker([id = other.Id()] { EXPECT_TRUE(ui::PostTo(id, ui::WM_USER, 2, 0, std::string("b"))); });
  worker.join();
  Loop.RunPending();
  EXPECT_EQ(other.Log, (std::vector<Recorder::Event>{{0, 'm', 1}, {0, 'm', 2}}));
  EXPECT_EQ(text, "ab");
  EXPECT_TRUE(Win.Log.empty());

  const ui::WindowId gone = other.Id();
  ui::PostTo(gone, ui::WM_USER, 3);
  other.Destroy();
  Loop.RunPending();
  EXPECT_EQ(other.Log.size(), 2u);
}

// The UI thread's structures are the UI thread's: a debug build stops a timer call, a dispatch or a
// control change from another thread, and says which.
struct OffThreadCase {
  const char* Name;
  std::function<void(Recorder&, ui::EventLoop&, ui::Control&)> Act;
  const char* Says;
};

void PrintTo(const OffThreadCase& c, std::ostream* os) { *os << c.Name; }

class OffThreadTest : public EventLoopTest, public ::testing::WithParamInterface<OffThreadCase> {};

TEST_P(OffThreadTest, FailsLoudlyInDebugBuilds) {
  if (!ui::kCheckMisuse) GTEST_SKIP() << "checked in debug builds only";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static const ui::DialogTemplate kWithEdit{.Id = 2, .Width = 100, .Height = 50,
                                            .Controls = {{ui::ControlKind::Edit, 5, "", {1, 1, 40, 12}}}};
  const auto& c = GetParam();
  ui::Dialog withEdit(kWithEdit);
  ASSERT_TRUE(withEdit.CreateTopLevel(nullptr));
  withEdit.Item(5).SetText("made on the UI thread");
  Win.Post(ui::WM_USER);
  EXPECT_DEATH(
      {
        std::thread t([&] { c.Act(Win, Loop, withEdit.Item(5)); });
        t.join();
      },
      c.Says);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OffThreadTest,
    ::testing::Values(
        OffThreadCase{"SetTimer", [](Recorder& w, auto&, auto&) { w.SetTimer(1, 10); }, "SetTimer called off"},
        OffThreadCase{"OneShot", [](Recorder& w, auto&, auto&) { w.SetOneShotTimer(1, 10); },
                      "SetOneShotTimer called off"},
        OffThreadCase{"KillTimer", [](Recorder& w, auto&, auto&) { w.KillTimer(1); }, "KillTimer called off"},
        OffThreadCase{"Dispatch", [](Recorder&, ui::EventLoop& l, auto&) { l.RunPending(); },
                      "Dispatch called off"},
        OffThreadCase{"ControlText", [](Recorder&, auto&, ui::Control& c) { c.SetText("x"); },
                      "control 5 changed off the UI thread"},
        OffThreadCase{"ControlInsert", [](Recorder&, auto&, ui::Control& c) { c.AppendText("x"); },
                      "control 5 changed off the UI thread"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
