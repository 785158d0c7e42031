// The configuration sequences: the network read when the TCP/IP tab is chosen, the network write and
// apply with its two endings, and the unit name, each request only after the previous one's answer.
#include "setup/setup_test_fixture.h"

namespace vq::test {
namespace {

constexpr const char* kUpdated = "TCP/IP Network Setting is updated!";
// The trailing space belongs to the text, since the status line is compared exactly.
constexpr const char* kRebooting = "Rebooting... Please reconnect TCP/IP after 10 seconds later!!! ";

NetSettingsRecord NewSettings() {
  NetSettingsRecord record;
  record.Mac = {0x00, 0x12, 0xAB, 0x3C, 0x4D, 0x5E};
  record.Ip = {10, 0, 0, 2};
  record.Mask = {255, 255, 255, 0};
  record.Gateway = {10, 0, 0, 1};
  record.SetTcpPort(8080);
  return record;
}

constexpr const char* kSaves = "(SaveIP<0A000002>)(SaveSM<FFFFFF00>)(SaveDG<0A000001>)(SavePT<901F>)(AppNET)";

class SetupSequenceTest : public SetupWizardTest {
 protected:
  // The page registers after Open() because it posts to the wizard's window. The extra 50 ms is
  // one more link tick, so that a later Advance(50) covers one tick.
  void OpenIdle() {
    Unit = &Env.AddSerialUnit("/dev/ttyUSB0");
    Open();
    Network.Register(WM_SETUP_NET_REGISTER);
    UntilIdle();
    Advance(50);
  }
  const std::string& Written() { return Env.Port("/dev/ttyUSB0").Written(); }

  // Set by OpenIdle(); it stays null in tests that open the wizard themselves.
  vqsim::Unit* Unit = nullptr;
  StandInSettingsPage Network;
  // The save message carries this record's address, so the record must outlive the handling of
  // that message. As a fixture member it lasts for the whole test.
  NetSettingsRecord Record = NewSettings();
};

TEST_F(SetupSequenceTest, TcpIpTabReadsTheNetworkSettingsOneAnswerAfterAnotherThenKeepsAlive) {
  OpenIdle();
  const std::size_t mark = Written().size();
  Post(WM_SETUP_TAB_CHANGED, 0);
  const char* reads[] = {"(ReadMC)", "(ReadIP)", "(ReadSM)", "(ReadDG)", "(ReadPT)", "(OpenUB)"};
  std::string expected;
  // Each tick may add exactly one request. Comparing the whole text after every step would catch a
  // read sent before the previous answer as well as one sent out of order.
  for (const char* read : reads) {
    Advance(50);
    expected += read;
    EXPECT_EQ(Written().substr(mark), expected);
  }
  EXPECT_EQ(Network.Ids(), (std::vector<std::uint32_t>{WM_SETUP_NET_ACTIVATE, WM_SETUP_NET_MAC, WM_SETUP_NET_IP,
                                                        WM_SETUP_NET_MASK, WM_SETUP_NET_GATEWAY, WM_SETUP_NET_PORT}));
  EXPECT_EQ(Network.TextsOf(WM_SETUP_NET_MAC), std::vector<std::string>{"0012AB3C4D5E"});
  EXPECT_EQ(Network.TextsOf(WM_SETUP_NET_IP), std::vector<std::string>{"C0A80164"});
  EXPECT_EQ(Network.TextsOf(WM_SETUP_NET_MASK), std::vector<std::string>{"FFFFFF00"});
  // Port 23 is 0x0017, low byte first "1700"; the address above, C0A80164, is 192.168.1.100. The
  // page gets the unit's hex text as it came.
  EXPECT_EQ(Network.TextsOf(WM_SETUP_NET_PORT), std::vector<std::string>{"1700"});
  EXPECT_EQ(Wizard->SetupState(), CSetupMain::kIdle);
  // Keep-alives are spaced wider than the link ticks: six ticks bring just one more "(OpenUB)".
  Advance(300);
  EXPECT_EQ(Written().substr(mark), expected + "(OpenUB)");
}

struct SerialApplyCase {
  const char* Name;
  bool MatrixRequestFirst;  // starts the raw reply timer, whose tick ends the pause too
  int PauseMs;
};

class SetupSerialApplyTest : public SetupSequenceTest, public ::testing::WithParamInterface<SerialApplyCase> {};

TEST_P(SetupSerialApplyTest, SavesEachValueAfterThePreviousDoneThenPausesAndKeepsTheLink) {
  const SerialApplyCase& c = GetParam();
  OpenIdle();
  if (c.MatrixRequestFirst) {
    // Between two link ticks, as a user's click comes: the raw ticks fall 20 ms after the link's.
    Advance(20);
    // Posted 20 ms into a link period; the 30 ms that follow end on a link tick again, so the
    // steps below count whole ticks in both cases.
    Post(WM_SETUP_COMMAND, 0, std::string("PN\r"));
    Advance(30);
  }
  const std::size_t mark = Written().size();
  Post(WM_SETUP_NET_SAVE, reinterpret_cast<std::uintptr_t>(&Record));
  Advance(5 * 50);
  EXPECT_EQ(Written().substr(mark), kSaves);
  // Four notices for five requests: "(AppNET)" has been sent by now but tells the page nothing.
  EXPECT_EQ(Network.Ids(), (std::vector<std::uint32_t>{WM_SETUP_NET_IP_SAVED, WM_SETUP_NET_MASK_SAVED,
                                                        WM_SETUP_NET_GATEWAY_SAVED, WM_SETUP_NET_PORT_SAVED}));
  Advance(50);  // "(AppNET)" answered: the pause
  const int appliedAt = Now();
  EXPECT_EQ(Status(), kUpdated);
  // The pause is the link timer itself, slowed from 50 to 2000 ms.
  EXPECT_EQ(Period(CSetupMain::TIMER_LINK), 2000);
  EXPECT_TRUE(Env.Port("/dev/ttyUSB0").IsOpen());
  ASSERT_TRUE(AdvanceUntil([&] { return Status() == kConnected; }, 3000));
  // Measured from the tick that showed the update text. Left alone, the pause lasts the full 2000
  // ms; with the raw timer running, its next tick comes 20 ms later and ends it.
  EXPECT_EQ(Now() - appliedAt, c.PauseMs);
  EXPECT_EQ(Period(CSetupMain::TIMER_LINK), 50);
  EXPECT_EQ(Wizard->SetupState(), CSetupMain::kIdle);
  // The keep-alive asks next; the unit kept its serial line.
  ASSERT_TRUE(AdvanceUntil([&] { return Written().ends_with("(OpenUB)"); }, 1000));
  Advance(3000);  // the unit's network is up again by now
  EXPECT_NE(Status(), kDisconnected);
  // Asks the simulated unit itself, so the test does not rest on the status text alone.
  EXPECT_EQ(Unit->ListenAddress(), (vqsim::Ipv4{10, 0, 0, 2}));
  EXPECT_EQ(Unit->ListenPort(), 8080);
}

INSTANTIATE_TEST_SUITE_P(Pauses, SetupSerialApplyTest,
                         ::testing::Values(SerialApplyCase{"TwoSeconds", false, 2000},
                                           SerialApplyCase{"UntilTheRawTick", true, 20}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SetupSequenceTest, ApplyOverTcpIpClosesTheConnectionAndWaitsForTheUser) {
  Env.AddTcpUnit();
  auto& endpoint = Env.Endpoint("192.168.1.100:23");
  Open();
  Network.Register(WM_SETUP_NET_REGISTER);
  // Link 1 is TCP/IP. It is chosen before the client connects, and from here the link ticks every
  // 150 ms instead of 50, so the waits below are multiples of 150.
  Post(WM_SET_LINK, 1);
  ASSERT_TRUE(Wizard->TcpClient().Connect("192.168.1.100", 23));
  UntilIdle();
  Advance(150);
  VirtualConnection* connection = endpoint.Last();
  const std::size_t mark = connection->Written().size();

  Post(WM_SETUP_NET_SAVE, reinterpret_cast<std::uintptr_t>(&Record));
  Advance(5 * 150);
  EXPECT_EQ(connection->Written().substr(mark), kSaves);
  Advance(150);
  EXPECT_EQ(Status(), kRebooting);
  EXPECT_FALSE(connection->IsOpen());
  EXPECT_EQ(Wizard->SetupState(), CSetupMain::kSearch);
  EXPECT_EQ(Period(CSetupMain::TIMER_LINK), 2000);
  Advance(2000);
  EXPECT_EQ(Period(CSetupMain::TIMER_LINK), 150);
  EXPECT_EQ(Status(), kRebooting);  // over TCP/IP the end of the pause shows nothing
  // Only the "Connecting" texts turn; nothing connects until the user does.
  Advance(11 * 150);
  EXPECT_EQ(Status(), "Connecting.");
  // Twenty seconds without a second connect: the count stays at the one the test made itself.
  Advance(20000);
  EXPECT_EQ(endpoint.Connects(), 1);
  EXPECT_EQ(Wizard->SetupState(), CSetupMain::kSearch);
}

TEST_F(SetupSequenceTest, SaveAnsweredWithAnotherBodyThanDoneIsNoAnswerAndTheRestIsNeverSent) {
  auto& port = Env.Port("/dev/ttyUSB0");
  // The mask save is answered in lower case. The comparison is case-sensitive, so "(done)" counts
  // as silence and the sequence stops there.
  port.Answer(IdentityScript().On("(SaveIP<", "(DONE)").On("(SaveSM<", "(done)"));
  Open();
  Network.Register(WM_SETUP_NET_REGISTER);
  UntilIdle();
  Advance(50);
  const std::size_t mark = port.Written().size();
  Post(WM_SETUP_NET_SAVE, reinterpret_cast<std::uintptr_t>(&Record));
  Advance(100);  // SaveIP, then SaveSM
  EXPECT_EQ(port.Written().substr(mark), "(SaveIP<0A000002>)(SaveSM<FFFFFF00>)");
  // Twenty-one ticks of 50 ms make 1050 ms from the mask save. Stopping at 1049 and then adding 1
  // pins the limit to the exact tick.
  Advance(1049);
  EXPECT_NE(Status(), kDisconnected);
  Advance(1);  // the twenty-first tick without "DONE"
  EXPECT_EQ(Status(), kDisconnected);
  EXPECT_EQ(port.Written().substr(mark), "(SaveIP<0A000002>)(SaveSM<FFFFFF00>)");
  EXPECT_EQ(Network.Ids(), std::vector<std::uint32_t>{WM_SETUP_NET_IP_SAVED});
}

// Opens the wizard without OpenIdle(), because that helper would register the page.
TEST_F(SetupSequenceTest, SaveFromAPageThatNeverRegisteredIsIgnored) {
  Env.AddSerialUnit("/dev/ttyUSB0");
  Open();
  UntilIdle();
  Post(WM_SETUP_NET_SAVE, reinterpret_cast<std::uintptr_t>(&Record));
  Advance(500);
  EXPECT_EQ(Env.Port("/dev/ttyUSB0").Written().find("Save"), std::string::npos);
  EXPECT_EQ(Wizard->SetupState(), CSetupMain::kIdle);
}

TEST_F(SetupSequenceTest, NameAppliedOnPageOneIsStoredAndShownOnceTheUnitSaysDone) {
  OpenIdle();
  const std::size_t mark = Written().size();
  ASSERT_EQ(Field(res::kIdcSetupDeviceName), "VERIV-MX88:Studio-A");
  Page1->Item(res::kIdcSetupNewName).SetText("Lobby");
  Page1->Command(res::kIdcSetupNewName, ui::Notify::EditChange);
  Page1->Command(res::kIdcSetupApply);
  Env.RunUntilIdle();
  EXPECT_EQ(Field(res::kIdcSetupDeviceName), "VERIV-MX88:Studio-A");  // not before the unit took it
  // One tick is enough for the save to go out, the unit to store the name and page 1 to show it;
  // the keep-alive waits for the next tick.
  Advance(50);
  EXPECT_EQ(Written().substr(mark), "(SaveUN<Lobby>)");
  EXPECT_EQ(Unit->UnitName(), "Lobby");
  EXPECT_EQ(Field(res::kIdcSetupDeviceName), "VERIV-MX88:Lobby");
  Advance(50);
  EXPECT_EQ(Written().substr(mark), "(SaveUN<Lobby>)(OpenUB)");
  EXPECT_EQ(Wizard->SetupState(), CSetupMain::kIdle);
}

TEST_F(SetupSequenceTest, NameTheUnitWouldReadAsFramingIsNeverSent) {
  OpenIdle();
  const std::size_t mark = Written().size();
  // Posted straight to the controller, past page 1's own filter, so the controller must refuse
  // these itself. The last name has 17 characters, one more than the 16 allowed.
  for (const char* name : {"Lob(by", "a>b", "Seventeen chars!!"}) {
    Post(WM_SETUP_SAVE_UNIT_NAME, 0, std::string(name));
  }
  Post(WM_SETUP_SAVE_UNIT_NAME);  // no name at all
  Advance(300);
  EXPECT_EQ(Written().find("(SaveUN", mark), std::string::npos);
  EXPECT_EQ(Wizard->SetupState(), CSetupMain::kIdle);
}

}  // namespace
}  // namespace vq::test
