// The search both wizards share: which port each tick tries, where a round ends, and the status animation.
#include "link/unit_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vq::ConnectingAnimation;
using vq::PortSearch;
using Step = PortSearch::Step;

struct SearchRow {
  const char* Name;
  int Count;
  bool Serial;
  std::vector<bool> Opens;      // what each open attempt gives, in turn
  std::vector<Step> Steps;      // one per tick
  std::vector<int> Tried;       // the indexes open was called with
  int IndexAfter;
};

TEST(PortSearch, EachTickTriesOnePortAndARoundEndsAtTheFirstAgain) {
  const SearchRow rows[] = {
      {"all fail, then the round starts over", 2, true, {false, false, false},
       {Step::NotOpened, Step::RoundDone, Step::NotOpened}, {0, 1, 0}, 1},
      {"the second opens and the cursor stays on it", 3, true, {false, true},
       {Step::NotOpened, Step::Opened}, {0, 1}, 1},
      {"no ports: nothing is tried", 0, true, {}, {Step::Past, Step::Past}, {}, 0},
      {"a TCP link tries no port", 2, false, {}, {Step::NotOpened, Step::NotOpened}, {}, 0},
  };
  for (const SearchRow& row : rows) {
    PortSearch search;
    search.StartRound(row.Count);
    std::vector<int> tried;
    std::size_t next = 0;
    for (std::size_t tick = 0; tick < row.Steps.size(); ++tick) {
      const Step step = search.TryNext(row.Serial, [&](int index) {
        tried.push_back(index);
        return next < row.Opens.size() && row.Opens[next++];
      });
      EXPECT_EQ(step, row.Steps[tick]) << row.Name << ", tick " << tick;
    }
    EXPECT_EQ(tried, row.Tried) << row.Name;
    EXPECT_EQ(search.Index(), row.IndexAfter) << row.Name;
  }
}

// A port that opened but never answered is given up: the next tick tries the one after it, and one
// skipped past the last finds the cursor past the end.
TEST(PortSearch, APortGivenUpIsSkipped) {
  PortSearch search;
  search.StartRound(2);
  std::vector<int> tried;
  const auto open = [&](int index) {
    tried.push_back(index);
    return true;
  };
  EXPECT_EQ(search.TryNext(true, open), Step::Opened);
  search.Skip();
  EXPECT_EQ(search.TryNext(true, open), Step::Opened);
  search.Skip();
  EXPECT_EQ(search.TryNext(true, open), Step::Past);
  EXPECT_EQ(tried, (std::vector<int>{0, 1}));
}

TEST(ConnectingAnimation, AddsADotEachFrameAndSaysWhyAPortWouldNotOpen) {
  ConnectingAnimation animation;
  std::vector<std::string> frames;
  for (int i = 0; i < 6; ++i) frames.push_back(animation.Next());
  EXPECT_EQ(frames, (std::vector<std::string>{"Connecting.", "Connecting..", "Connecting...", "Connecting....",
                                              "Connecting.....", "Connecting."}));
  EXPECT_EQ(animation.Next("/dev/ttyUSB0: busy"), "Connecting.. /dev/ttyUSB0: busy");
  animation.Reset();
  EXPECT_EQ(animation.Next(), "Connecting.");
}

}  // namespace
