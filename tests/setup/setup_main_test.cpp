// The setup controller's link: the search over the serial paths, the open request, the six identity
// reads, the keep-alive, the lost link, and the TCP/IP connection, in virtual time to the tick.
#include <algorithm>

#include "link/port_diagnosis.h"
#include "setup/setup_test_fixture.h"

namespace vq::test {
namespace {

int Count(const std::string& text, const std::string& piece) {
  int n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

struct SearchCase {
  const char* Name;
  int LinkIndex;  // picked on page 1 before the first tick
  int Baud;
  const char* Open;
  vqsim::Mode Mode;
};

class SetupSearchTest : public SetupWizardTest, public ::testing::WithParamInterface<SearchCase> {};

// Nothing on the first two paths; the unit on the third. Either mode identifies the unit alike.
TEST_P(SetupSearchTest, UnitOnTheThirdPathIsOpenedAskedAndReadInSixSteps) {
  const SearchCase& c = GetParam();
  vqsim::UnitOptions options;
  options.StartMode = c.Mode;
  vqsim::Unit& unit = Env.AddSerialUnit("/dev/ttyUSB2", options);
  auto& port = Env.Port("/dev/ttyUSB2");
  Open();
  if (c.LinkIndex != 0) {
    Page1->Item(res::kIdcSetupPortList).SetSelection(c.LinkIndex);
    Page1->Command(res::kIdcSetupPortList, ui::Notify::SelChange);
    Env.RunUntilIdle();
  }
  EXPECT_EQ(Field(res::kIdcSetupDeviceName), "DEVICE NOT DETECTED");
  EXPECT_EQ(Field(res::kIdcSetupFpgaVersion), "NONE");

  // 50 and 100 ms: /dev/ttyUSB0 and /dev/ttyUSB1 cannot be opened; 150 ms: the third path opens.
  Advance(149);
  EXPECT_EQ(port.Opens(), 0);
  Advance(1);
  EXPECT_EQ(port.Opens(), 1);
  EXPECT_EQ(port.Baud(), c.Baud);
  EXPECT_EQ(Wizard->PortIndex(), 2);
  Advance(50);  // 200: the open request, answered at once
  EXPECT_EQ(port.Written(), c.Open);
  EXPECT_NE(Status(), kConnected);
  Advance(50);  // 250: the token is seen
  EXPECT_EQ(Status(), kConnected);
  EXPECT_FALSE(NextEnabled());

  // One read per tick, each answer on page 1 as it comes; the device name waits for the unit name.
  struct Step {
    const char* Read;
    int Field;
    const char* Shows;
  };
  const Step steps[] = {
      {"(ReadDN)", res::kIdcSetupDeviceName, "DEVICE NOT DETECTED"},
      {"(ReadUN)", res::kIdcSetupDeviceName, "VERIV-MX88:Studio-A"},
      {"(ReadBV)", res::kIdcSetupBootVersion, "Ver1.05"},
      {"(ReadAV)", res::kIdcSetupAppVersion, "Ver1.02"},
      {"(ReadFP)", res::kIdcSetupFpgaVersion, "Ver2.1"},
      {"(ReadRD)", res::kIdcSetupReleaseDate, "2026/11/30"},
  };
  std::string expected = c.Open;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Read);
    Advance(50);
    expected += step.Read;
    EXPECT_EQ(port.Written(), expected);
    EXPECT_EQ(Field(step.Field), step.Shows);
    EXPECT_FALSE(NextEnabled());
  }
  EXPECT_EQ(Field(res::kIdcSetupNewName), "Studio-A");
  Advance(50);  // 600: the open request again, and Next
  EXPECT_EQ(port.Written(), expected + c.Open);
  EXPECT_EQ(Wizard->SetupState(), CSetupMain::kIdle);
  EXPECT_TRUE(NextEnabled());
  EXPECT_EQ(unit.CurrentMode(), c.Mode);  // nobody asked it to restart
}

INSTANTIATE_TEST_SUITE_P(
    Links, SetupSearchTest,
    ::testing::Values(SearchCase{"UsbApplication", 0, 115200, "(OpenUB)", vqsim::Mode::Application},
                      SearchCase{"UsbBootLoader", 0, 115200, "(OpenUB)", vqsim::Mode::BootLoader},
                      SearchCase{"Rs232Application", 2, 57600, "(OpenRS)", vqsim::Mode::Application}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SetupWizardTest, PortThatOpensButStaysSilentIsAskedTwiceThenGivenUp) {
  auto& silent = Env.Port("/dev/ttyUSB0");
  auto& next = Env.Port("/dev/ttyUSB1");
  Open();
  Advance(50);  // opened
  EXPECT_TRUE(silent.IsOpen());
  Advance(149);  // 100 and 150: two open requests
  EXPECT_EQ(silent.Written(), "(OpenUB)(OpenUB)");
  EXPECT_TRUE(silent.IsOpen());
  EXPECT_NE(Status(), kNotDetected);
  Advance(1);  // 200: the third tick gives the port up
  EXPECT_EQ(Status(), kNotDetected);
  EXPECT_FALSE(silent.IsOpen());
  EXPECT_EQ(next.Opens(), 0);
  Advance(50);  // the next tick tries the next path
  EXPECT_EQ(next.Opens(), 1);
  EXPECT_EQ(silent.Written(), "(OpenUB)(OpenUB)");
}

TEST_F(SetupWizardTest, SearchGoesRoundEveryPathOnceATickWithTheGivenPathFirstAndTurnsTheConnectingTexts) {
  auto& given = Env.Port("/tmp/vq-unit");
  given.OpenResult = DeviceResult::Busy;  // in use elsewhere: skipped like a missing one, but told
  Open({"/tmp/vq-unit"});
  const int paths = static_cast<int>(Wizard->SerialPaths().size());
  ASSERT_EQ(paths, 31);
  // One path per tick; the texts every eleventh tick, in turn, each with why the given path would not
  // open (the guessed paths that are missing are no news).
  const char* texts[] = {"Connecting.", "Connecting..", "Connecting...", "Connecting....", "Connecting.....",
                         "Connecting."};
  for (int text = 0; text < 6; ++text) {
    const std::string expected = std::string(texts[text]) + " /tmp/vq-unit: in use";
    Advance(10 * 50);
    EXPECT_NE(Status(), expected) << text;
    Advance(50);
    EXPECT_EQ(Status(), expected) << text;
  }
  // 66 ticks: twice round the 31 paths (the tick after the last starts again at the first) and four more.
  EXPECT_EQ(Wizard->PortIndex(), 4);
  EXPECT_EQ(Wizard->SerialPaths().front(), "/tmp/vq-unit");
}

// A guessed path that is there but refused is told; once it opens, the texts are plain again.
TEST_F(SetupWizardTest, RefusedPortIsToldUntilItOpens) {
  auto& port = Env.Port("/dev/ttyUSB0");
  port.OpenResult = DeviceResult::Denied;
  Open();
  Advance(11 * 50);
  EXPECT_EQ(Status(), std::string("Connecting. /dev/ttyUSB0: ") + kPortAccessDenied);
  port.OpenResult = DeviceResult::Ok;
  ASSERT_TRUE(AdvanceUntil([&] { return port.IsOpen(); }));
  Advance(10 * 50);  // silent: given up after its third tick, then the search turns again
  ASSERT_TRUE(AdvanceUntil([&] { return Status().starts_with("Connecting"); }));
  EXPECT_EQ(Status().find(':'), std::string::npos) << Status();
}

// The unit answers the first keep-alives, then falls silent (a cable pulled at the far end).
TEST_F(SetupWizardTest, KeepAliveEveryFifthQuietTickAndTheLinkLostOnTheTwentyFirst) {
  auto& port = Env.Port("/dev/ttyUSB0");
  port.Answer(IdentityScript());
  Open();
  // 50 open, 100 request, 150 token seen, 200-450 the reads, 500 the open request, 550 its answer seen.
  Advance(550);
  ASSERT_EQ(Wizard->SetupState(), CSetupMain::kIdle);
  EXPECT_EQ(port.Written(), std::string("(OpenUB)") + kIdentityReads + "(OpenUB)");
  EXPECT_TRUE(NextEnabled());
  // Answered: the fifth quiet tick asks, the next one sees the answer and starts counting again.
  Advance(249);
  EXPECT_EQ(Count(port.Written(), "(OpenUB)"), 2);
  Advance(1);  // 800
  EXPECT_EQ(Count(port.Written(), "(OpenUB)"), 3);
  Advance(300);  // 1100
  EXPECT_EQ(Count(port.Written(), "(OpenUB)"), 4);
  Advance(50);  // 1150: that answer seen
  port.Answer(Script());  // silent from now on
  const std::size_t before = port.Written().size();

  Advance(1049);  // 2199: twenty quiet ticks, with requests on the 5th, 10th, 15th and 20th
  EXPECT_EQ(port.Written().substr(before), "(OpenUB)(OpenUB)(OpenUB)(OpenUB)");
  EXPECT_NE(Status(), kDisconnected);
  EXPECT_TRUE(NextEnabled());
  EXPECT_TRUE(port.IsOpen());
  Advance(1);  // 2200: the twenty-first
  EXPECT_EQ(Status(), kDisconnected);
  EXPECT_FALSE(NextEnabled());
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(Field(res::kIdcSetupDeviceName), "DISCONNECTED");
  EXPECT_EQ(Field(res::kIdcSetupFpgaVersion), "LOST");
  EXPECT_EQ(Field(res::kIdcSetupAppVersion), "LOST");
  EXPECT_EQ(Field(res::kIdcSetupReleaseDate), "SIGNAL");
  EXPECT_EQ(Field(res::kIdcSetupBootVersion), "Ver1.05");
  EXPECT_EQ(Wizard->SetupState(), CSetupMain::kSearch);
  // The search starts again at the port in use.
  Advance(50);
  EXPECT_EQ(port.Opens(), 2);
  EXPECT_EQ(Wizard->PortIndex(), 0);
}

TEST_F(SetupWizardTest, ReadAnsweredAfterTheTwentyTickLimitComesTooLate) {
  auto& port = Env.Port("/dev/ttyUSB0");
  port.Answer(Script().On("(OpenUB)", "(BOOTLOAD)").On("(ReadDN)", "(VERIV-MX88)").On("(ReadUN)", "(Hall)"));
  Open();
  Advance(300);  // 50 open, 100 request, 150 token, 200 DN, 250 UN, 300 BV
  ASSERT_EQ(port.Written(), "(OpenUB)(ReadDN)(ReadUN)(ReadBV)");
  EXPECT_EQ(Field(res::kIdcSetupDeviceName), "VERIV-MX88:Hall");
  Advance(1049);
  EXPECT_NE(Status(), kDisconnected);
  Advance(1);  // 1350: the twenty-first tick
  EXPECT_EQ(Status(), kDisconnected);
  EXPECT_FALSE(port.IsOpen());
  port.Send("(1.05)");  // the late answer finds the line closed
  Env.RunUntilIdle();
  EXPECT_EQ(Field(res::kIdcSetupBootVersion), "NONE");
  Advance(50);  // the search opens the port again and starts over
  EXPECT_EQ(port.Opens(), 2);
  Advance(50);
  EXPECT_TRUE(port.Written().ends_with("(ReadBV)(OpenUB)"));
}

TEST_F(SetupWizardTest, PageTwoHearsOfEachNewLinkOnceAndOfEveryLoss) {
  vqsim::Unit& unit = Env.AddSerialUnit("/dev/ttyUSB0");
  auto& port = Env.Port("/dev/ttyUSB0");
  Open();
  UntilIdle();
  Wizard->Command(kWizardNextId);  // page 2 comes up and registers
  Env.RunUntilIdle();
  EXPECT_FALSE(NextEnabled());
  EXPECT_EQ(Page2->CountOf(WM_SETUP_LINK_READY), 0);
  Advance(300);  // the next answer in the idle state
  EXPECT_EQ(Page2->CountOf(WM_SETUP_LINK_READY), 1);
  Advance(3000);
  EXPECT_EQ(Page2->CountOf(WM_SETUP_LINK_READY), 1);
  EXPECT_FALSE(NextEnabled());  // page 2 is the last page
  // Identity goes to page 1 only.
  EXPECT_EQ(Page2->CountOf(WM_DEV_NAME), 0);

  port.HangUp();
  ASSERT_TRUE(AdvanceUntil([&] { return Status() == kDisconnected; }));
  EXPECT_EQ(Page2->CountOf(WM_DEV_LOST), 1);
  Env.ConnectSerial(unit, "/dev/ttyUSB0");
  UntilIdle();
  Advance(300);
  EXPECT_EQ(Page2->CountOf(WM_SETUP_LINK_READY), 2);

  // Back on page 1, the idle state gives Next back.
  Wizard->Command(kWizardBackId);
  Advance(300);
  EXPECT_TRUE(NextEnabled());
  // Another link: page 2 is told, and the next link is new again.
  Page1->Item(res::kIdcSetupPortList).SetSelection(2);
  Page1->Command(res::kIdcSetupPortList, ui::Notify::SelChange);
  Env.RunUntilIdle();
  EXPECT_EQ(Page2->CountOf(WM_SETUP_LINK_CHANGED), 1);
  EXPECT_FALSE(NextEnabled());
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(*Period(CSetupMain::TIMER_LINK), 50);
}

TEST_F(SetupWizardTest, TcpIpChosenOnPageOneConnectsThroughTheDialogAndTicksEvery150Ms) {
  Env.AddSerialUnit("/dev/ttyUSB0");
  Env.AddTcpUnit();  // 192.168.1.100:23
  auto& endpoint = Env.Endpoint("192.168.1.100:23");
  Env.Endpoint("192.168.1.50:23");  // nobody there: refused
  Open();
  UntilIdle();
  ASSERT_TRUE(NextEnabled());

  Page1->Item(res::kIdcSetupPortList).SetSelection(1);
  Page1->Command(res::kIdcSetupPortList, ui::Notify::SelChange);
  Env.RunUntilIdle();
  EXPECT_FALSE(Env.Port("/dev/ttyUSB0").IsOpen());
  EXPECT_FALSE(Period(CSetupMain::TIMER_LINK).has_value());
  EXPECT_FALSE(NextEnabled());
  EXPECT_TRUE(Page1->Item(res::kIdcSetupReconnect).IsEnabled());
  CTcpIpConnectionDlg* dialog = TcpDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->Item(res::kIdcTcpIpPort).IsEnabled());  // the setup side's port can be edited

  // A failed connect is the dialog's to show; the search stays stopped.
  dialog->Item(res::kIdcTcpIpAddress).SetAddress({192, 168, 1, 50});
  dialog->Command(res::kIdcTcpIpConnect);
  Env.RunUntilIdle();
  EXPECT_EQ(dialog->Item(res::kIdcTcpIpStatus).Text(), "Disconnected");
  EXPECT_FALSE(Period(CSetupMain::TIMER_LINK).has_value());
  Advance(3000);
  EXPECT_FALSE(Period(CSetupMain::TIMER_LINK).has_value());

  // Cancel closes that dialog; Reconnect opens a new one, which connects.
  dialog->Command(ui::IDCANCEL);
  Env.RunUntilIdle();
  ASSERT_EQ(TcpDialog(), nullptr);
  Page1->Command(res::kIdcSetupReconnect);
  Env.RunUntilIdle();
  dialog = TcpDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->Item(res::kIdcTcpIpAddress).SetAddress({192, 168, 1, 100});
  dialog->Item(res::kIdcTcpIpPort).SetText("23");
  dialog->Command(res::kIdcTcpIpConnect);
  Env.RunUntilIdle();
  EXPECT_EQ(dialog->Item(res::kIdcTcpIpStatus).Text(), "Connected");
  EXPECT_EQ(Period(CSetupMain::TIMER_LINK), 150);
  EXPECT_EQ(Wizard->GetLinkType(), protocol::LinkType::TcpIp);
  VirtualConnection* connection = endpoint.Last();
  ASSERT_NE(connection, nullptr);

  Advance(149);
  EXPECT_EQ(connection->Written(), "");
  Advance(1);
  EXPECT_EQ(connection->Written(), "(OpenIP)");
  Advance(150);
  EXPECT_EQ(Status(), kConnected);
  Advance(6 * 150);
  EXPECT_EQ(connection->Written(), std::string("(OpenIP)") + kIdentityReads);
  EXPECT_EQ(Field(res::kIdcSetupFpgaVersion), "Ver2.1");
  Advance(150);
  EXPECT_TRUE(NextEnabled());
  EXPECT_EQ(TcpDialog(), nullptr);  // it closed itself a second after "Connected"

  // Back to USB: the connection goes and the search runs again at 50 ms.
  Page1->Item(res::kIdcSetupPortList).SetSelection(0);
  Page1->Command(res::kIdcSetupPortList, ui::Notify::SelChange);
  Env.RunUntilIdle();
  EXPECT_FALSE(connection->IsOpen());
  EXPECT_EQ(Period(CSetupMain::TIMER_LINK), 50);
  EXPECT_EQ(TcpDialog(), nullptr);
  EXPECT_TRUE(Page1->Item(res::kIdcSetupReconnect).IsEnabled());  // left enabled; it does nothing now
  Page1->Command(res::kIdcSetupReconnect);
  Env.RunUntilIdle();
  EXPECT_EQ(TcpDialog(), nullptr);
  Advance(200);
  EXPECT_EQ(Status(), kConnected);
}

TEST_F(SetupWizardTest, ReconnectStopsTheTimerUntilTheNewConnectionAndAClosedConnectionTakesNextAway) {
  Env.AddTcpUnit();
  auto& endpoint = Env.Endpoint("192.168.1.100:23");
  Open();
  Page1->Item(res::kIdcSetupPortList).SetSelection(1);
  Page1->Command(res::kIdcSetupPortList, ui::Notify::SelChange);
  Env.RunUntilIdle();
  TcpDialog()->Item(res::kIdcTcpIpAddress).SetAddress({192, 168, 1, 100});
  TcpDialog()->Command(res::kIdcTcpIpConnect);
  UntilIdle();
  Advance(1500);
  ASSERT_TRUE(NextEnabled());
  ASSERT_EQ(endpoint.Connects(), 1);

  // The far end closes: Next goes at once; the loss shows when the idle wait runs out.
  endpoint.Last()->Close();
  Env.RunUntilIdle();
  EXPECT_FALSE(NextEnabled());
  EXPECT_NE(Status(), kDisconnected);
  Advance(21 * 150);
  EXPECT_EQ(Status(), kDisconnected);
  // Only the texts turn now; nothing is opened until the user connects again.
  Advance(11 * 150);
  EXPECT_EQ(Status(), "Connecting.");
  EXPECT_EQ(endpoint.Connects(), 1);

  Page1->Command(res::kIdcSetupReconnect);
  Env.RunUntilIdle();
  ASSERT_NE(TcpDialog(), nullptr);
  EXPECT_FALSE(Period(CSetupMain::TIMER_LINK).has_value());
  TcpDialog()->Command(res::kIdcTcpIpConnect);  // the stored address
  Env.RunUntilIdle();
  EXPECT_EQ(endpoint.Connects(), 2);
  EXPECT_EQ(Period(CSetupMain::TIMER_LINK), 150);
  EXPECT_EQ(Wizard->SetupState(), CSetupMain::kOpen);
  Advance(300);
  EXPECT_EQ(Status(), kConnected);
}

TEST_F(SetupWizardTest, TcpUnitThatNeverAnswersIsGivenUpOnTheEleventhTick) {
  Env.Endpoint("192.168.1.9:23").Answer(Script());  // listens, says nothing
  Open();
  Post(WM_SET_LINK, 1);
  ASSERT_TRUE(Wizard->TcpClient().Connect("192.168.1.9", 23));
  Env.RunUntilIdle();
  VirtualConnection* connection = Env.Endpoint("192.168.1.9:23").Last();
  Advance(10 * 150);
  EXPECT_EQ(Count(connection->Written(), "(OpenIP)"), 10);
  EXPECT_TRUE(connection->IsOpen());
  Advance(150);
  EXPECT_EQ(Status(), kNotDetected);
  EXPECT_FALSE(connection->IsOpen());
  EXPECT_EQ(Wizard->SetupState(), CSetupMain::kSearch);
}

// Over TCP/IP the keep-alive count starts at ten, past the fifth tick that asks: only an answer brings
// it back to zero, so a unit that answers its keep-alives stays connected however long it is idle.
TEST_F(SetupWizardTest, TcpLinkLeftIdleStaysWhileEachAnswerStartsTheKeepAliveCountAgain) {
  auto& endpoint = Env.Endpoint("192.168.1.31:23");
  endpoint.Answer(IdentityScript("(OpenIP)", "(MATRIXAPP)"));
  Open();
  Post(WM_SET_LINK, 1);
  ASSERT_TRUE(Wizard->TcpClient().Connect("192.168.1.31", 23));
  Env.RunUntilIdle();
  VirtualConnection* connection = endpoint.Last();
  ASSERT_NE(connection, nullptr);
  UntilIdle();
  Advance(150);  // the answer to the open request that ended the reads is seen
  const int opens = Count(connection->Written(), "(OpenIP)");

  // Asked on every fifth quiet tick, answered, seen on the sixth: one keep-alive every 900 ms.
  Advance(4 * 900);
  EXPECT_NE(Status(), kDisconnected);
  EXPECT_TRUE(connection->IsOpen());
  EXPECT_EQ(Count(connection->Written(), "(OpenIP)") - opens, 4) << connection->Written();
}

TEST_F(SetupWizardTest, DoneClosesTheLinkAndTheWizardLetsGoOfTheNotifyHandles) {
  Env.AddSerialUnit("/dev/ttyUSB0");
  Open();
  UntilIdle();
  ASSERT_EQ(g_hSetupWnd.load(), Wizard->Id());
  const ui::WindowId id = Wizard->Id();
  Wizard->Command(ui::IDCANCEL);
  Env.RunUntilIdle();
  EXPECT_EQ(Env.Loop().Find(id), nullptr);
  EXPECT_FALSE(Env.Port("/dev/ttyUSB0").IsOpen());
  EXPECT_EQ(g_hSetupWnd.load(), 0u);
  EXPECT_EQ(g_hSerialNotifyWnd.load(), 0u);
}

// Page 1 hears of the identity and the name, the network page of the network values and their saves.
TEST(SetupValuePages, EachValueGoesToThePageThatShowsIt) {
  using M = protocol::ReplyMeaning;
  using P = CSetupMain::ValuePage;
  const std::pair<M, P> rows[] = {
      {M::DeviceName, P::Page1},     {M::UnitName, P::Page1},    {M::BootVersion, P::Page1},
      {M::AppVersion, P::Page1},     {M::FpgaVersion, P::Page1}, {M::ReleaseDate, P::Page1},
      {M::UnitNameSaved, P::Page1},  {M::MacAddress, P::Network}, {M::IpAddress, P::Network},
      {M::SubnetMask, P::Network},   {M::Gateway, P::Network},   {M::TcpPort, P::Network},
      {M::IpSaved, P::Network},      {M::MaskSaved, P::Network}, {M::GatewaySaved, P::Network},
      {M::PortSaved, P::Network},    {M::None, P::None},
  };
  for (const auto& [meaning, page] : rows) {
    EXPECT_EQ(CSetupMain::PageFor(meaning), page) << static_cast<int>(meaning);
  }
}

}  // namespace
}  // namespace vq::test
