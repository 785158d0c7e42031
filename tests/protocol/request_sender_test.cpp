// The request sender of both wizards: what each kind of send changes, and where received bytes go.
#include "protocol/request_sender.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vq::protocol;
using Side = RequestSender::Side;
using DK = DownloadRequestKind;
using SK = SetupRequestKind;

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A sender with its wire and everything its sinks were given.
struct Rig {
  explicit Rig(Side side) : Sender(side, [this](std::string_view s) { Wire.emplace_back(s); }) {
    Sinks.Transfer = [this](std::uint8_t b) { Transfer += static_cast<char>(b); };
    Sinks.Raw = [this](std::uint8_t b) { Raw += static_cast<char>(b); };
    Sinks.Reply = [this](const ReplyEffect& e) { Replies.push_back(e); };
  }
  void Receive(std::string_view text) {
    const auto bytes = Bytes(text);
    Sender.Receive(bytes, Sinks);
  }

  std::vector<std::string> Wire;
  std::string Transfer;
  std::string Raw;
  std::vector<ReplyEffect> Replies;
  RequestSender Sender;
  RequestSender::Sinks Sinks;
};

TEST(RequestSender, AWaitedRequestGoesOutWholeAndStartsItsWaitAfresh) {
  for (const Side side : {Side::Download, Side::Setup}) {
    Rig rig(side);
    rig.Sender.SetAcknowledged(true);
    rig.Sender.CountTick();
    rig.Sender.CountTick();
    if (side == Side::Download) {
      rig.Sender.Send("(ReadDN)", DK::ReadDN);
    } else {
      rig.Sender.Send("(ReadDN)", SK::ReadDN);
    }
    EXPECT_EQ(rig.Wire, std::vector<std::string>{"(ReadDN)"});
    EXPECT_EQ(rig.Sender.Kind(), 1);
    EXPECT_FALSE(rig.Sender.Acknowledged());
    EXPECT_EQ(rig.Sender.Ticks(), 0);
  }
}

// A wait fails on the tick that finds the limit counted, not one before; an answer ends it on any tick.
// A chain of reads sends its next read only once the answer came, and knows no state outside it.
TEST(RequestSender, AWaitTimesOutAtItsLimitAndAChainMovesOnOnlyWhenAnswered) {
  Rig rig(Side::Setup);
  rig.Sender.Send("(ReadDN)", SK::ReadDN);
  for (int tick = 0; tick < RequestSender::kWaitLimit; ++tick) {
    ASSERT_EQ(rig.Sender.Wait(), WaitState::Waiting) << "tick " << tick;
  }
  EXPECT_EQ(rig.Sender.Wait(), WaitState::TimedOut);

  constexpr ChainStep<SK> kChain[] = {{4, SK::ReadUN, 5}, {5, SK::ReadBV, 6}};
  int state = 4;
  rig.Sender.Send("(ReadDN)", SK::ReadDN);
  EXPECT_EQ(rig.Sender.ChainTick<SK>(kChain, state), WaitState::Waiting);
  EXPECT_EQ(state, 4);
  rig.Receive("(Veriv)");
  EXPECT_EQ(rig.Sender.ChainTick<SK>(kChain, state), WaitState::Answered);
  EXPECT_EQ(state, 5);
  EXPECT_EQ(rig.Wire.back(), "(ReadUN)");
  EXPECT_EQ(rig.Sender.Kind(), static_cast<int>(SK::ReadUN));
  state = 9;
  EXPECT_EQ(rig.Sender.ChainTick<SK>(kChain, state), std::nullopt);
  EXPECT_EQ(rig.Wire.size(), 3u);
}

// A reply cut by a new request: only the setup side starts its parser again, so only the download side
// still reads the end of the old reply as a whole one.
TEST(RequestSender, OnlyTheSetupSideDropsAHalfReplyWhenItSends) {
  struct Row {
    Side Which;
    bool Acknowledged;
  };
  for (const Row row : {Row{Side::Download, true}, Row{Side::Setup, false}}) {
    Rig rig(row.Which);
    rig.Receive("(DO");
    if (row.Which == Side::Download) {
      rig.Sender.Send("(JUMPBP)", DK::JUMPBP);
    } else {
      rig.Sender.Send("(AppNET)", SK::AppNET);
    }
    rig.Receive("NE)");
    EXPECT_EQ(rig.Sender.Acknowledged(), row.Acknowledged);
  }
}

TEST(RequestSender, OpenAttemptsCountTicksAndLeaveTheRestAlone) {
  for (const Side side : {Side::Download, Side::Setup}) {
    Rig rig(side);
    rig.Sender.SetAcknowledged(true);
    rig.Receive("(BOOT");
    rig.Sender.SendOpenAttempt(LinkType::TcpIp);
    rig.Sender.SendOpenAttempt(LinkType::TcpIp);
    rig.Receive("LOAD)");
    EXPECT_EQ(rig.Wire, (std::vector<std::string>{"(OpenIP)", "(OpenIP)"}));
    EXPECT_EQ(rig.Sender.Ticks(), 2);
    EXPECT_TRUE(rig.Sender.Acknowledged());
    ASSERT_EQ(rig.Replies.size(), 1u);  // the reply begun before the attempts still counts
    if (side == Side::Download) {
      EXPECT_EQ(rig.Replies[0].BootLoaderToken, std::optional<bool>(true));
    } else {
      EXPECT_TRUE(rig.Replies[0].UnitAnswered);
    }
  }
}

TEST(RequestSender, KeepAliveFollowsTheLinkAndOnlyTheSetupSideRestartsItsParser) {
  struct Row {
    Side Which;
    LinkType Link;
    const char* Request;
    std::size_t Replies;
  };
  const Row rows[] = {{Side::Download, LinkType::Rs232, "(OpenRS)", 1},
                      {Side::Setup, LinkType::Usb, "(OpenUB)", 0}};
  for (const Row& row : rows) {
    Rig rig(row.Which);
    rig.Sender.CountTick();
    rig.Receive("(MATRIX");
    rig.Sender.SendKeepAlive(row.Link);
    rig.Receive("APP)");
    EXPECT_EQ(rig.Wire, std::vector<std::string>{row.Request});
    EXPECT_EQ(rig.Sender.Ticks(), 1);  // the wait goes on counting
    EXPECT_EQ(rig.Replies.size(), row.Replies);
  }
}

TEST(RequestSender, TransferModeTakesEveryByteUntilItHandsBack) {
  Rig rig(Side::Download);
  rig.Sender.Send("(DownFW)", DK::DownFW);
  rig.Receive("(OKAY)");
  EXPECT_TRUE(rig.Sender.Acknowledged());
  rig.Sender.SetReceiveMode(ReceiveMode::Transfer);
  // The transfer's last answer hands the bytes back to the parser; what follows in the same piece is
  // read as a reply.
  rig.Sinks.Transfer = [&](std::uint8_t b) {
    rig.Transfer += static_cast<char>(b);
    if (b == 'X') rig.Sender.SetReceiveMode(ReceiveMode::Bracketed);
  };
  rig.Sender.Send("(SaveAV<2.00>)", DK::SaveAV);
  rig.Receive("A(OKAY)X(OKAY)");
  EXPECT_EQ(rig.Transfer, "A(OKAY)X");
  EXPECT_TRUE(rig.Sender.Acknowledged());
}

TEST(RequestSender, RawModesKeepBracketsAwayFromTheParser) {
  for (const SK mode : {SK::RawInput, SK::RawOutput, SK::RawSystem}) {
    Rig rig(Side::Setup);
    rig.Sender.CountTick();
    rig.Sender.SendRaw("SPO 02SI05\r", mode);
    rig.Receive("(DONE)\r\n</user>");
    EXPECT_EQ(rig.Raw, "(DONE)\r\n</user>");
    EXPECT_TRUE(rig.Replies.empty());
    EXPECT_FALSE(rig.Sender.Acknowledged());
    EXPECT_EQ(rig.Sender.Ticks(), 1);
    EXPECT_TRUE(rig.Sender.IsRawMode());
  }
  // The download side has no raw modes: its kind numbers mean other requests there.
  Rig download(Side::Download);
  EXPECT_FALSE(download.Sender.IsRawMode());
}

// Replies cut anywhere read the same: the sender keeps the parser's state between pieces.
TEST(RequestSender, RepliesSplitAtEveryOffsetReadTheSame) {
  const std::string stream = "xy(OK(OKAY)z(OKAY )(OKAY)";
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    Rig rig(Side::Download);
    rig.Sender.Send("(DownFW)", DK::DownFW);
    rig.Receive(std::string_view(stream).substr(0, cut));
    rig.Receive(std::string_view(stream).substr(cut));
    ASSERT_EQ(rig.Replies.size(), 3u) << cut;
    EXPECT_TRUE(rig.Replies[0].Acknowledged) << cut;
    EXPECT_FALSE(rig.Replies[1].Acknowledged) << cut;  // "OKAY " is not the word
    EXPECT_TRUE(rig.Replies[2].Acknowledged) << cut;
  }
}

TEST(RequestSender, ResetStartsOverInBracketedModeWithNothingPending) {
  Rig rig(Side::Download);
  rig.Sender.Send("(DownFW)", DK::DownFW);
  rig.Sender.SetReceiveMode(ReceiveMode::Transfer);
  rig.Sender.SetAcknowledged(true);
  rig.Sender.CountTick();
  rig.Sender.Reset();
  EXPECT_EQ(rig.Sender.Kind(), 0);
  EXPECT_EQ(rig.Sender.GetReceiveMode(), ReceiveMode::Bracketed);
  EXPECT_FALSE(rig.Sender.Acknowledged());
  EXPECT_EQ(rig.Sender.Ticks(), 0);
}

// ---- Used off the thread that first used it: a debug build aborts

struct SenderOffThreadCase {
  const char* Name;
  std::function<void(Rig&)> Act;
};

void PrintTo(const SenderOffThreadCase& c, std::ostream* os) { *os << c.Name; }

class RequestSenderOffThreadTest : public ::testing::TestWithParam<SenderOffThreadCase> {};

TEST_P(RequestSenderOffThreadTest, FailsLoudlyInDebugBuilds) {
#ifdef NDEBUG
  GTEST_SKIP() << "checked in debug builds only";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto& c = GetParam();
  Rig rig(Side::Setup);
  rig.Sender.Send("(Open)", SK::Open);
  EXPECT_DEATH(
      {
        std::thread t([&] { c.Act(rig); });
        t.join();
      },
      std::string("RequestSender::") + c.Name + " called off its owner's thread");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestSenderOffThreadTest,
    ::testing::Values(SenderOffThreadCase{"Send", [](Rig& r) { r.Sender.Send("(Open)", SK::Open); }},
                      SenderOffThreadCase{"SendRaw", [](Rig& r) { r.Sender.SendRaw("x", SK::RawInput); }},
                      SenderOffThreadCase{"SendOpenAttempt", [](Rig& r) { r.Sender.SendOpenAttempt(LinkType::Usb); }},
                      SenderOffThreadCase{"SendKeepAlive", [](Rig& r) { r.Sender.SendKeepAlive(LinkType::Usb); }},
                      SenderOffThreadCase{"Receive", [](Rig& r) { r.Receive("[x]"); }},
                      SenderOffThreadCase{"Reset", [](Rig& r) { r.Sender.Reset(); }}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
