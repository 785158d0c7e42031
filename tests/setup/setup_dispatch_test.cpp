// The carriage of the settings pages' requests: registrations and tab routing, one matrix command per
// tick with the last one posted winning, and the raw replies handed back every 50 ms, whole.
#include "setup/setup_test_fixture.h"

namespace vq::test {
namespace {

class SetupDispatchTest : public SetupWizardTest {
 protected:
  // A unit on the first path, found and idle, and the four settings pages registered. The simulated
  // unit answers matrix commands; otherwise a script answers only the search and the identity, and the
  // test plays the rest of the unit.
  void OpenIdle(bool simulated = true) {
    if (simulated) {
      Env.AddSerialUnit("/dev/ttyUSB0");
    } else {
      Port().Answer(IdentityScript());
    }
    Open();
    for (auto [page, message] : {std::pair{&Network, WM_SETUP_NET_REGISTER}, {&Input, WM_SETUP_INPUT_REGISTER},
                                 {&Output, WM_SETUP_OUTPUT_REGISTER}, {&System, WM_SETUP_SYSTEM_REGISTER}}) {
      page->Register(message);
    }
    UntilIdle();
    Advance(50);
  }
  VirtualSerialPort& Port() { return Env.Port("/dev/ttyUSB0"); }
  // What went out after the mark.
  std::string WrittenSince(std::size_t mark) { return Port().Written().substr(mark); }

  StandInSettingsPage Network, Input, Output, System;
};

TEST_F(SetupDispatchTest, TwoOutputCommandsBeforeATickSendOnlyTheSecondAndTheKeepAliveStops) {
  OpenIdle();
  const std::size_t mark = Port().Written().size();
  Post(WM_SETUP_COMMAND, 0, std::string("SPO 01SI02\r"));
  Post(WM_SETUP_COMMAND, 0, std::string("SPO 02SI05\r"));
  EXPECT_EQ(WrittenSince(mark), "");
  Advance(50);
  EXPECT_EQ(WrittenSince(mark), "SPO 02SI05\r");
  EXPECT_EQ(Wizard->SetupState(), CSetupMain::kWaitPage);
  Advance(50);
  EXPECT_NE(Output.Joined(WM_SETUP_OUTPUT_REPLY).find("Output 02 Select Input 05"), std::string::npos);
  EXPECT_TRUE(Output.Joined(WM_SETUP_OUTPUT_REPLY).ends_with("</user>"));
  EXPECT_TRUE(Input.Messages.empty());

  // No keep-alive and no time-out while waiting for the page's next request.
  Advance(10000);
  EXPECT_EQ(WrittenSince(mark), "SPO 02SI05\r");
  EXPECT_NE(Status(), kDisconnected);
  EXPECT_EQ(Wizard->SetupState(), CSetupMain::kWaitPage);
}

TEST_F(SetupDispatchTest, CommandDuringTheIdentityReadsTakesOverForGood) {
  auto& port = Env.Port("/dev/ttyUSB0");
  port.Answer(IdentityScript());
  Open();
  Output.Register(WM_SETUP_OUTPUT_REGISTER);
  Advance(250);  // 200 "(ReadDN)", 250 "(ReadUN)"
  ASSERT_EQ(port.Written(), "(OpenUB)(ReadDN)(ReadUN)");
  ASSERT_EQ(Field(res::kIdcSetupDeviceName), "VERIV-MX88:Studio-A");
  Post(WM_SETUP_COMMAND, 0, std::string("PN\r"));
  Advance(50);
  EXPECT_EQ(port.Written(), "(OpenUB)(ReadDN)(ReadUN)PN\r");
  Advance(5000);
  EXPECT_EQ(port.Written(), "(OpenUB)(ReadDN)(ReadUN)PN\r");
  // Page 1 keeps what it had; the rest of the identity never came, so Next never did either.
  EXPECT_EQ(Field(res::kIdcSetupDeviceName), "VERIV-MX88:Studio-A");
  EXPECT_EQ(Field(res::kIdcSetupBootVersion), "NONE");
  EXPECT_FALSE(NextEnabled());
  EXPECT_NE(Status(), kDisconnected);
}

// Which request goes out, and to which page its reply comes back.
struct RequestCase {
  const char* Name;
  std::uint32_t Message;
  std::uintptr_t WParam;
  const char* Text;
  const char* Sent;
  std::uint32_t Reply;
  int Page;  // 0 input, 1 output, 2 system
};

class SetupRequestTest : public SetupDispatchTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(SetupRequestTest, GoesOutOnTheNextTickAndItsReplyReachesItsPageOnly) {
  const RequestCase& c = GetParam();
  OpenIdle();
  const std::size_t mark = Port().Written().size();
  Post(c.Message, c.WParam, c.Text ? ui::Payload(std::string(c.Text)) : ui::Payload());
  EXPECT_EQ(Period(CSetupMain::TIMER_RAW_REPLY), 50);
  Advance(50);
  EXPECT_EQ(WrittenSince(mark), c.Sent);
  Advance(1000);
  StandInSettingsPage* pages[] = {&Input, &Output, &System};
  for (int p = 0; p < 3; ++p) {
    for (const auto& m : pages[p]->Messages) {
      EXPECT_EQ(p, c.Page) << "page " << p << " got " << m.Id;
      EXPECT_EQ(m.Id, c.Reply);
      EXPECT_EQ(m.WParam, m.Text().size());
    }
  }
  // The unit echoes the line it got, its "\r" turned into a line break: a lone "\r" comes back as "\r\n".
  const std::string sent(c.Sent);
  EXPECT_TRUE(pages[c.Page]->Joined(c.Reply).starts_with(sent.substr(0, sent.size() - 1) + "\r\n"))
      << pages[c.Page]->Joined(c.Reply);
  EXPECT_TRUE(pages[c.Page]->Joined(c.Reply).ends_with("</user>"));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, SetupRequestTest,
    ::testing::Values(
        RequestCase{"InputStatus", WM_SETUP_INPUT_STATUS, 2, nullptr, "STMI03\r", WM_SETUP_INPUT_REPLY, 0},
        RequestCase{"InputCommand", WM_SETUP_INPUT_COMMAND, 0, "SPCEDID01SI02\r", "SPCEDID01SI02\r",
                    WM_SETUP_INPUT_REPLY, 0},
        RequestCase{"InputNudge", WM_SETUP_INPUT_NUDGE, 0, "\r", "\r", WM_SETUP_INPUT_REPLY, 0},
        RequestCase{"OutputCommand", WM_SETUP_COMMAND, 0, "SPO 03SI01\r", "SPO 03SI01\r", WM_SETUP_OUTPUT_REPLY, 1},
        RequestCase{"SystemCommand", WM_SETUP_SYSTEM_COMMAND, 0, "STMC\r", "STMC\r", WM_SETUP_SYSTEM_REPLY, 2}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SetupDispatchTest, RawRepliesComeEveryFiftyMillisecondsAsTheyArrivedAndNothingWhenNothingCame) {
  OpenIdle(false);
  Post(WM_SETUP_COMMAND, 0, std::string("STMO01\r"));  // the raw timer starts again now
  const int start = Now();
  Advance(50);  // sent
  const std::string reply(300, 'r');
  Env.At(std::chrono::milliseconds(start + 60), [&] { Port().Send(reply.substr(0, 100)); });
  Env.At(std::chrono::milliseconds(start + 120), [&] { Port().Send(reply.substr(100, 120)); });
  Env.At(std::chrono::milliseconds(start + 180), [&] { Port().Send(reply.substr(220)); });
  Advance(49);  // start + 99
  EXPECT_TRUE(Output.Messages.empty());
  Advance(1);
  ASSERT_EQ(Output.Messages.size(), 1u);
  Advance(150);  // start + 250
  const auto pieces = Output.TextsOf(WM_SETUP_OUTPUT_REPLY);
  EXPECT_EQ(pieces, (std::vector<std::string>{reply.substr(0, 100), reply.substr(100, 120), reply.substr(220)}));
  Advance(1000);
  EXPECT_EQ(Output.Messages.size(), 3u);
}

TEST_F(SetupDispatchTest, BracketedReplyInARawModeIsHandedOverAsTextAndNotRead) {
  OpenIdle(false);
  Post(WM_SETUP_COMMAND, 0, std::string("PN\r"));
  Advance(50);
  Port().Send("(DONE)");
  Port().Send("(MATRIXAPP)");
  Advance(50);
  EXPECT_EQ(Output.Joined(WM_SETUP_OUTPUT_REPLY), "(DONE)(MATRIXAPP)");
  EXPECT_EQ(Wizard->SetupState(), CSetupMain::kWaitPage);
  // The raw mode stays until the next request: later bytes still go to the output page.
  Port().Send("late");
  Advance(50);
  EXPECT_EQ(Output.Joined(WM_SETUP_OUTPUT_REPLY), "(DONE)(MATRIXAPP)late");
}

TEST_F(SetupDispatchTest, MoreThanTheBufferHoldsWithinOnePeriodIsHandedOverEarlyWithNoByteLost) {
  OpenIdle(false);
  Post(WM_SETUP_SYSTEM_COMMAND, 0, std::string("STMC\r"));
  Advance(50);
  std::string flood(25000, '\0');
  for (std::size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<char>('a' + i % 26);
  Port().Send(flood);
  Env.RunUntilIdle();  // before the next tick: two full buffers already handed over
  EXPECT_EQ(System.TextsOf(WM_SETUP_SYSTEM_REPLY),
            (std::vector<std::string>{flood.substr(0, 9999), flood.substr(9999, 9999)}));
  Advance(50);
  EXPECT_EQ(System.TextsOf(WM_SETUP_SYSTEM_REPLY).size(), 3u);
  EXPECT_EQ(System.Joined(WM_SETUP_SYSTEM_REPLY), flood);
  EXPECT_EQ(System.Messages.back().WParam, 5002u);
}

TEST_F(SetupDispatchTest, BytesCollectedForOnePageGoToItEvenWhenAnotherPagesRequestFollowsBeforeTheTick) {
  OpenIdle(false);
  Post(WM_SETUP_COMMAND, 0, std::string("PN\r"));
  Advance(50);  // sent
  Advance(1);
  Port().Send("output bytes");
  Post(WM_SETUP_SYSTEM_COMMAND, 0, std::string("STMC\r"));  // restarts the raw timer
  Advance(49);  // sent, and the raw tick is still a millisecond away
  Port().Send("system bytes");
  Env.RunUntilIdle();
  EXPECT_EQ(Output.Joined(WM_SETUP_OUTPUT_REPLY), "output bytes");
  EXPECT_TRUE(System.Messages.empty());
  Advance(1);
  EXPECT_EQ(System.Joined(WM_SETUP_SYSTEM_REPLY), "system bytes");
  EXPECT_EQ(Output.Joined(WM_SETUP_OUTPUT_REPLY), "output bytes");
}

// The network tab's reads are bracketed requests; output bytes that came just before the switch still
// reach the output page at the next hand-over instead of being dropped with the raw mode.
TEST_F(SetupDispatchTest, BytesCollectedForAPageSurviveASwitchToABracketedRequestBeforeTheTick) {
  OpenIdle(false);  // the link ticks at whole multiples of 50 ms from here
  Advance(20);
  Post(WM_SETUP_COMMAND, 0, std::string("PN\r"));  // the raw timer now ticks 20 ms after the link's
  const std::size_t mark = Port().Written().size();
  Advance(30);
  ASSERT_EQ(WrittenSince(mark), "PN\r");
  Advance(21);  // just past a raw tick that had nothing to hand over
  Port().Send("output bytes");
  Post(WM_SETUP_TAB_CHANGED, 0);
  Advance(29);  // the link's tick: the network read goes out, in a bracketed mode
  EXPECT_EQ(WrittenSince(mark), "PN\r(ReadMC)");
  EXPECT_TRUE(Output.Messages.empty());
  Advance(20);  // the raw tick
  EXPECT_EQ(Output.Joined(WM_SETUP_OUTPUT_REPLY), "output bytes");
}

// A page's command goes out as the page meant it: up to its first NUL, and at most 255 characters.
TEST_F(SetupDispatchTest, PageCommandIsCutAtItsFirstNulAndAt255Characters) {
  struct Row {
    const char* Name;
    std::string Text;
    std::string Sent;
  };
  const Row rows[] = {
      {"nul inside", std::string("PN\r\0SPCDF\r", 10), "PN\r"},
      {"255 characters", std::string(254, 'A') + "\r", std::string(254, 'A') + "\r"},
      {"256 characters", std::string(255, 'B') + "\r", std::string(255, 'B')},
  };
  OpenIdle(false);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::size_t mark = Port().Written().size();
    Post(WM_SETUP_COMMAND, 0, row.Text);
    Advance(50);
    EXPECT_EQ(WrittenSince(mark), row.Sent);
  }
}

TEST_F(SetupDispatchTest, TabsActivateTheirRegisteredPagesAndTheTcpIpTabStartsTheNetworkRead) {
  Env.AddSerialUnit("/dev/ttyUSB0");
  Open();
  Output.Register(WM_SETUP_OUTPUT_REGISTER);
  UntilIdle();
  // Unregistered pages are skipped; an index past the tabs does nothing.
  for (std::uintptr_t tab : {0u, 1u, 3u, 4u}) Post(WM_SETUP_TAB_CHANGED, tab);
  EXPECT_EQ(Wizard->SetupState(), CSetupMain::kIdle);
  EXPECT_TRUE(Output.Messages.empty());
  Post(WM_SETUP_TAB_CHANGED, 2);
  EXPECT_EQ(Output.Ids(), std::vector<std::uint32_t>{WM_SETUP_OUTPUT_ACTIVATE});

  Network.Register(WM_SETUP_NET_REGISTER);
  Input.Register(WM_SETUP_INPUT_REGISTER);
  System.Register(WM_SETUP_SYSTEM_REGISTER);
  Env.RunUntilIdle();
  Post(WM_SETUP_TAB_CHANGED, 1);
  Post(WM_SETUP_TAB_CHANGED, 3);
  EXPECT_EQ(Input.Ids(), std::vector<std::uint32_t>{WM_SETUP_INPUT_ACTIVATE});
  EXPECT_EQ(System.Ids(), std::vector<std::uint32_t>{WM_SETUP_SYSTEM_ACTIVATE});

  // Even from the wait after a matrix request, the TCP/IP tab starts the read.
  Post(WM_SETUP_COMMAND, 0, std::string("PN\r"));
  Advance(50);
  ASSERT_EQ(Wizard->SetupState(), CSetupMain::kWaitPage);
  const std::size_t mark = Env.Port("/dev/ttyUSB0").Written().size();
  Post(WM_SETUP_TAB_CHANGED, 0);
  EXPECT_EQ(Network.Ids(), std::vector<std::uint32_t>{WM_SETUP_NET_ACTIVATE});
  EXPECT_EQ(Wizard->SetupState(), CSetupMain::kReadMac);
  Advance(50);
  EXPECT_EQ(Env.Port("/dev/ttyUSB0").Written().substr(mark), "(ReadMC)");
}

TEST_F(SetupDispatchTest, RequestDuringTheSearchGoesNowhereAndStopsItUntilTheLinkIsChosenAgain) {
  Env.AddSerialUnit("/dev/ttyUSB3");
  Open();
  Output.Register(WM_SETUP_OUTPUT_REGISTER);
  Post(WM_SETUP_COMMAND, 0, std::string("PN\r"));
  Advance(5000);
  EXPECT_EQ(Env.Port("/dev/ttyUSB3").Opens(), 0);
  EXPECT_EQ(Wizard->SetupState(), CSetupMain::kWaitPage);
  Post(WM_SET_LINK, 0);
  Advance(300);  // 50, 100, 150: three paths that cannot be opened; 200: the unit's; 250: its request
  EXPECT_EQ(Env.Port("/dev/ttyUSB3").Written(), "(OpenUB)");
}

}  // namespace
}  // namespace vq::test
