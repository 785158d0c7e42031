// The download wizard's controller in virtual time: stand-in pages that post what the real pages post
// and keep what they get, the link doubles, and the simulated unit (or the test itself) on the far end.
#include "firmware/download_main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "link/port_diagnosis.h"
#include "res/download_templates.h"
#include "shell/messages.h"
#include "support/host_transfer.h"
#include "support/image_file.h"
#include "support/link_environment.h"
#include "support/port_listing.h"
#include "support/stand_in_page.h"
#include "unit.h"

namespace vq {
namespace {

using std::chrono::milliseconds;
using test::LinkEnvironment;

constexpr const char* kConnected = "Connected Successfully!!!";
constexpr const char* kDisconnected = "Disconnected!!! Check the Cable Connection";
constexpr const char* kCompleted = "Firmware Download Completed!!!\r\n";
constexpr const char* kRestartText = "\r\nDisconnected!!!\r\nRestart Firmware Download Wizard\r\n";

using test::StandInPage;

std::string Hex2(unsigned v, const char* format) {
  char text[3];
  std::snprintf(text, sizeof text, format, v & 0xFF);
  return text;
}

// A sub-block as it goes on the wire, and the unit's answer to it.
std::string SubBlockOnWire(const std::string& image, std::size_t offset) {
  std::string text;
  for (std::size_t i = 0; i < 16; ++i) text += Hex2(static_cast<unsigned char>(image[offset + i]), "%02X");
  return text;
}
std::string AckOf(const std::string& text) {
  unsigned sum = 0;
  for (const char c : text) sum += static_cast<unsigned char>(c);
  return "A" + Hex2(sum, "%02x");
}

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

class DownloadMainTest : public ::testing::Test {
 protected:
  // Opens the wizard with stand-in pages on the environment's links; the system lists `listed` after
  // the given ports.
  void Open(std::vector<std::string> given, std::vector<std::string> listed = {}) {
    Listing.Set(test::PortListing::Plain(listed));
    auto wizard = std::make_unique<CDownloadMain>([this] { return Env.MakeSerialDevice(); }, Env.Sockets(),
                                                  Listing.MakeSource());
    wizard->SetGivenPorts(std::move(given));
    auto p1 = std::make_unique<StandInPage>(res::DownloadSub1Template(), WM_PAGE1_READY);
    auto p2 = std::make_unique<StandInPage>(res::DownloadSub2Template(), WM_PAGE2_READY);
    auto p3 = std::make_unique<StandInPage>(res::DownloadSub3Template(), WM_PAGE3_READY);
    Page1 = p1.get();
    Page2 = p2.get();
    Page3 = p3.get();
    wizard->AddPage(std::move(p1), res::kIddDownloadSub1);
    wizard->AddPage(std::move(p2), res::kIddDownloadSub2);
    wizard->AddPage(std::move(p3), res::kIddDownloadSub3);
    Wizard = wizard.get();
    ui::OpenModal(nullptr, std::move(wizard));
    Env.RunUntilIdle();
  }

  std::string Status() { return Wizard->Item(CDownloadMain::kStatusId).Text(); }
  bool NextEnabled() { return Wizard->Item(kWizardNextId).IsEnabled(); }
  bool BackEnabled() { return Wizard->Item(kWizardBackId).IsEnabled(); }
  bool FinishEnabled() { return Wizard->Item(kWizardFinishId).IsEnabled(); }
  void Press(int button) {
    Wizard->Command(button);
    Env.RunUntilIdle();
  }
  void Advance(int ms) { Env.AdvanceBy(milliseconds(ms)); }
  // Advances in steps of one millisecond until done() holds; false after limitMs.
  bool AdvanceUntil(const std::function<bool()>& done, int limitMs = 60000) {
    for (int i = 0; i < limitMs; ++i) {
      if (done()) return true;
      Advance(1);
    }
    return done();
  }

  // Page 2 hands over an image, as the real page does after loading one.
  void LoadImage(const std::string& payload, const std::string& version = "2.00",
                 const std::string& date = "2027/01/15") {
    Page2->Post(WM_DL_SET_IMAGE, payload.size(), 0, Bytes(payload));
    Page2->Post(WM_DL_SET_VERSION, 0, 0, version);
    Page2->Post(WM_DL_SET_DATE, 0, 0, date);
    Env.RunUntilIdle();
  }

  // From an open wizard with a boot-loader unit on its first port to page 2 with an image, Next usable.
  void ConnectOnPage2WithAnImage() {
    ASSERT_TRUE(AdvanceUntil([&] { return NextEnabled(); }));
    Press(kWizardNextId);
    ASSERT_TRUE(AdvanceUntil([&] { return Wizard->LinkState() == CDownloadMain::kKeepAlive; }));
    LoadImage(std::string(300, 'x'));
  }

  // From an open wizard with a boot-loader unit on its first port to the running download.
  void ConnectAndStartDownload(const std::string& payload) {
    ASSERT_TRUE(AdvanceUntil([&] { return NextEnabled(); }));
    Press(kWizardNextId);
    ASSERT_TRUE(AdvanceUntil([&] { return Wizard->LinkState() == CDownloadMain::kKeepAlive; }));
    LoadImage(payload);
    ASSERT_TRUE(NextEnabled());
    Press(kWizardNextId);
  }

  // A unit listening at 192.168.1.100:23, and the wizard opened on TCP/IP and connected to it as the
  // TCP/IP dialog connects.
  void OpenOnTcpUnit(const vqsim::UnitOptions& options = {}) {
    Env.AddTcpUnit(options);
    Open({});
    Page1->Post(WM_SET_LINK, 1);
    Page1->Post(WM_TCP_TARGET, 23, 0, std::string("192.168.1.100"));
    Env.RunUntilIdle();
    ASSERT_TRUE(Wizard->TcpClient().Connect("192.168.1.100", 23));
  }

  LinkEnvironment Env;
  test::PortListing Listing;  // what the system lists, after the given ports
  CDownloadMain* Wizard = nullptr;
  StandInPage* Page1 = nullptr;
  StandInPage* Page2 = nullptr;
  StandInPage* Page3 = nullptr;
};

// A far end that answers the search and the identity reads as a unit in its boot loader does.
test::Script BootLoaderIdentity() {
  return test::Script()
      .On("(OpenUB)", "(BOOTLOAD)")
      .On("(ReadDN)", "(VERIV-MX88)")
      .On("(ReadUN)", "(Studio-A)")
      .On("(ReadBV)", "(1.05)")
      .On("(ReadAV)", "(1.02)")
      .On("(ReadRD)", "(2026/11/30)");
}

vqsim::UnitOptions BootLoader() {
  vqsim::UnitOptions options;
  options.StartMode = vqsim::Mode::BootLoader;
  return options;
}

// ---- Finding the unit ----

TEST_F(DownloadMainTest, SearchAsksEachPortThreeTimesAndConnectsOnTheThirdWithTheGivenPortFirst) {
  Env.Port("/dev/ttyUSB7");  // given on the command line: tried first
  Env.Port("/dev/ttyS0");
  vqsim::Unit& unit = Env.AddSerialUnit("/dev/ttyS1", BootLoader());
  Open({"/dev/ttyUSB7"}, {"/dev/ttyS0", "/dev/ttyS1"});

  // 50 ms: the list is made; then every 200 ms: open, three requests, give up on the fourth tick.
  Advance(2649);
  EXPECT_EQ(Env.Port("/dev/ttyUSB7").Written(), "(OpenUB)(OpenUB)(OpenUB)");
  EXPECT_EQ(Env.Port("/dev/ttyS0").Written(), "(OpenUB)(OpenUB)(OpenUB)");
  EXPECT_FALSE(Env.Port("/dev/ttyUSB7").IsOpen());
  EXPECT_FALSE(Env.Port("/dev/ttyS0").IsOpen());
  EXPECT_EQ(Env.Port("/dev/ttyS1").Baud(), 115200);
  EXPECT_FALSE(NextEnabled());
  EXPECT_NE(Status(), kConnected);

  Advance(1);  // 2650: the token from the request at 2450
  EXPECT_EQ(Status(), kConnected);
  EXPECT_TRUE(NextEnabled());
  EXPECT_TRUE(Wizard->Connected());

  // The five reads, one per 50 ms tick, each as soon as the one before was answered.
  Advance(300);
  EXPECT_EQ(Env.Port("/dev/ttyS1").Written(),
            "(OpenUB)(ReadDN)(ReadUN)(ReadBV)(ReadAV)(ReadRD)(OpenUB)");
  EXPECT_EQ(Wizard->LinkState(), CDownloadMain::kKeepAlive);
  // The bodies go out as the unit sent them; naming the model is the pages' business.
  EXPECT_EQ(Page1->TextsOf(WM_DEV_NAME), std::vector<std::string>{"VERIV-MX88"});
  EXPECT_EQ(Page1->TextsOf(WM_DEV_UNIT_NAME), std::vector<std::string>{"Studio-A"});
  EXPECT_EQ(Page1->TextsOf(WM_DEV_BOOT_VERSION), std::vector<std::string>{"1.05"});
  EXPECT_TRUE(Page1->Of(WM_DEV_APP_VERSION).empty());
  EXPECT_TRUE(Page1->Of(WM_DEV_RELEASE_DATE).empty());
  EXPECT_TRUE(NextEnabled());
  EXPECT_EQ(unit.CurrentMode(), vqsim::Mode::BootLoader);
}

// A technician whose ports are refused learns why instead of watching the dots turn.
TEST_F(DownloadMainTest, PortThatWillNotOpenIsToldAfterTheConnectingTextUntilAPortOpens) {
  Env.Port("/dev/ttyUSB7").OpenResult = DeviceResult::Denied;  // given on the command line
  auto& listed = Env.Port("/dev/ttyS0");
  listed.OpenResult = DeviceResult::Busy;
  Open({"/dev/ttyUSB7"}, {"/dev/ttyS0"});

  Advance(250);  // the list at 50 ms, the given port at 250 ms
  EXPECT_EQ(Status(), std::string("Connecting. /dev/ttyUSB7: ") + kPortAccessDenied);
  Advance(200);
  EXPECT_EQ(Status(), std::string("Connecting.. /dev/ttyS0: ") + kPortInUse);
  listed.OpenResult = DeviceResult::Ok;
  ASSERT_TRUE(AdvanceUntil([&] { return listed.IsOpen(); }));
  EXPECT_EQ(Status().find(':'), std::string::npos) << Status();
  EXPECT_TRUE(Status().starts_with("Connecting.")) << Status();
}

TEST_F(DownloadMainTest, RS232OpensAtItsOwnRateWithItsOwnRequest) {
  Env.AddSerialUnit("/dev/ttyS0", BootLoader());
  Open({"/dev/ttyS0"});
  Page1->Post(WM_SET_LINK, 2);
  Advance(450);  // 50: list; 250: open; 450: first request
  EXPECT_EQ(Env.Port("/dev/ttyS0").Baud(), 57600);
  EXPECT_EQ(Env.Port("/dev/ttyS0").Written(), "(OpenRS)");
  Advance(200);
  EXPECT_EQ(Status(), kConnected);
}

TEST_F(DownloadMainTest, ApplicationIsRestartedIntoTheBootLoaderAndFoundAgainAfterFiveSeconds) {
  vqsim::Unit& unit = Env.AddSerialUnit("/dev/ttyUSB0");  // running its application
  Open({"/dev/ttyUSB0"});
  auto& port = Env.Port("/dev/ttyUSB0");

  Advance(650);  // 450: "(MATRIXAPP)"; 650: the restart request, still at the search's 200 ms tick
  EXPECT_EQ(Status(), "Connected to VOZUV-IZ unit!!!");
  EXPECT_EQ(port.Written(), "(OpenUB)(JUMPBP)");
  EXPECT_FALSE(NextEnabled());

  Advance(200);  // 850: "(DONE)" seen; the link closes and the wizard waits
  EXPECT_EQ(Status(), "Rebooting... Please wait around 10 seconds!!! ");
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(unit.CurrentMode(), vqsim::Mode::Application);  // still restarting

  Advance(4999);  // nothing happens for five seconds
  EXPECT_EQ(port.Opens(), 1);
  Advance(1);  // 5850: a new search; 6050: open; 6250: request; 6450: token
  EXPECT_EQ(Wizard->LinkState(), CDownloadMain::kTryPort);
  EXPECT_EQ(port.Opens(), 1);
  Advance(200);
  EXPECT_EQ(port.Opens(), 2);
  Advance(399);
  EXPECT_NE(Status(), kConnected);
  Advance(1);
  EXPECT_EQ(Status(), kConnected);
  EXPECT_EQ(unit.CurrentMode(), vqsim::Mode::BootLoader);
  EXPECT_EQ(port.Written(), "(OpenUB)(JUMPBP)(OpenUB)");
}

// A unit that answers an open request late: the token that answers the last allowed attempt still
// connects (the giving up is for a tick that finds no token), one that comes after the give-up does not.
struct OpenLimitCase {
  const char* Name;
  bool Tcp;
  int AnsweredRequest;  // the open request the token answers; past the limit: after the give-up
  bool Connects;
};

class DownloadOpenLimitTest : public DownloadMainTest, public ::testing::WithParamInterface<OpenLimitCase> {
 protected:
  // The open requests written so far on the link.
  static int Requests(const std::string& written, const std::string& request) {
    int n = 0;
    for (auto at = written.find(request); at != std::string::npos; at = written.find(request, at + 1)) ++n;
    return n;
  }
};

TEST_P(DownloadOpenLimitTest, TheTokenIsTakenBeforeTheAttemptsAreCounted) {
  const OpenLimitCase& row = GetParam();
  const int attempts = row.Tcp ? 20 : 3;
  const int period = row.Tcp ? 100 : 200;
  const std::string request = row.Tcp ? "(OpenIP)" : "(OpenUB)";
  test::VirtualLine* line = nullptr;
  std::function<bool()> linkOpen;
  if (row.Tcp) {
    auto& endpoint = Env.Endpoint("192.168.1.20:23");
    endpoint.Answer(test::Script());  // listens, answers nothing by itself
    Open({});
    Page1->Post(WM_SET_LINK, 1);
    Env.RunUntilIdle();
    ASSERT_TRUE(Wizard->TcpClient().Connect("192.168.1.20", 23));
    Env.RunUntilIdle();
    line = endpoint.Last();
    linkOpen = [&endpoint] { return endpoint.Last()->IsOpen(); };
  } else {
    auto& port = Env.Port("/dev/ttyUSB0");
    port.Answer(test::Script());
    Open({"/dev/ttyUSB0"});
    Advance(250);  // the list at 50 ms, the port opened at 250 ms
    line = &port;
    linkOpen = [&port] { return port.IsOpen(); };
  }
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(Wizard->LinkState(), CDownloadMain::kOpen);

  // Every attempt goes out one period after the one before.
  const int answered = std::min(row.AnsweredRequest, attempts);
  for (int n = 1; n <= answered; ++n) {
    Advance(period - 1);
    ASSERT_EQ(Requests(line->Written(), request), n - 1);
    Advance(1);
    ASSERT_EQ(Requests(line->Written(), request), n);
  }
  if (row.AnsweredRequest > attempts) {
    Advance(period);  // the tick after the last attempt, without a token: the link is closed
    EXPECT_FALSE(linkOpen());
  }
  line->Send("(BOOTLOAD)");
  Env.RunUntilIdle();
  Advance(period - 1);
  EXPECT_NE(Status(), kConnected);
  Advance(1);
  EXPECT_EQ(Status() == kConnected, row.Connects) << Status();
  EXPECT_EQ(Wizard->Connected(), row.Connects);
  EXPECT_EQ(linkOpen(), row.Connects);
  EXPECT_EQ(Requests(line->Written(), request), answered);
}

INSTANTIATE_TEST_SUITE_P(
    Links, DownloadOpenLimitTest,
    ::testing::Values(OpenLimitCase{"SerialSecondOfThree", false, 2, true},
                      OpenLimitCase{"SerialThirdOfThree", false, 3, true},
                      OpenLimitCase{"SerialAfterTheThird", false, 4, false},
                      OpenLimitCase{"TcpNineteenthOfTwenty", true, 19, true},
                      OpenLimitCase{"TcpTwentiethOfTwenty", true, 20, true},
                      OpenLimitCase{"TcpAfterTheTwentieth", true, 21, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// A unit found in its boot loader that answers a keep-alive as its application (it was restarted by
// hand) is restarted again; until it is identified again no Next may start a download on it.
TEST_F(DownloadMainTest, NextStaysOffFromTheApplicationTokenUntilTheUnitIsIdentifiedAgain) {
  auto& port = Env.Port("/dev/ttyUSB0");
  port.Answer(BootLoaderIdentity());
  Open({"/dev/ttyUSB0"});
  ConnectOnPage2WithAnImage();
  ASSERT_TRUE(NextEnabled());

  port.Answer(test::Script().On("(OpenUB)", "(MATRIXAPP)").On("(JUMPBP)", "(DONE)"));
  ASSERT_TRUE(AdvanceUntil([&] { return Wizard->LinkState() == CDownloadMain::kRestartUnit; }));
  EXPECT_FALSE(NextEnabled());
  ASSERT_TRUE(AdvanceUntil([&] { return Status() == "Rebooting... Please wait around 10 seconds!!! "; }));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(NextEnabled());
  LoadImage(std::string(300, 'z'));  // a new image while the unit restarts does not bring Next back
  EXPECT_FALSE(NextEnabled());

  port.Answer(BootLoaderIdentity());
  ASSERT_TRUE(AdvanceUntil([&] { return Status() == kConnected; }));
  EXPECT_FALSE(NextEnabled()) << "on page 2 the reads come first";
  ASSERT_TRUE(AdvanceUntil([&] { return NextEnabled(); }, 1000));
  EXPECT_EQ(Wizard->LinkState(), CDownloadMain::kKeepAlive);
}

// Closing the wizard after it restarted a unit into its boot loader, before any image was asked for,
// starts the unit's application again first: it is not left with its video down. A unit that was in
// its boot loader already is left as it was.
TEST_F(DownloadMainTest, CancelAfterTheRestartStartsTheUnitsApplicationAgainBeforeTheWizardCloses) {
  vqsim::UnitOptions options;
  options.RestartDelay = milliseconds(3000);
  vqsim::Unit& unit = Env.AddSerialUnit("/dev/ttyUSB0", options);  // running its application
  Open({"/dev/ttyUSB0"});
  auto& port = Env.Port("/dev/ttyUSB0");
  ASSERT_TRUE(AdvanceUntil([&] { return Wizard->LinkState() == CDownloadMain::kKeepAlive; }));
  ASSERT_EQ(unit.CurrentMode(), vqsim::Mode::BootLoader);
  const ui::WindowId wizard = Wizard->Id();

  Press(ui::IDCANCEL);
  EXPECT_TRUE(port.Written().ends_with("(JumpAP)")) << port.Written();
  EXPECT_EQ(Status(), "Starting the unit's firmware again...");
  EXPECT_FALSE(NextEnabled());
  ASSERT_NE(Env.Loop().Find(wizard), nullptr) << "closed before the unit answered";
  Advance(50);  // its "(DONE)" is seen on the next tick
  EXPECT_EQ(Env.Loop().Find(wizard), nullptr);
  EXPECT_FALSE(port.IsOpen());
  Advance(3000);
  EXPECT_EQ(unit.CurrentMode(), vqsim::Mode::Application);
}

TEST_F(DownloadMainTest, CancelWaitsTwentyTicksForASilentUnitAndASecondCancelClosesAtOnce) {
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second ? "second cancel" : "silent unit");
    const std::string path = second ? "/dev/ttyUSB1" : "/dev/ttyUSB0";
    auto& port = Env.Port(path);
    port.Answer(test::Script().On("(OpenUB)", "(MATRIXAPP)").On("(JUMPBP)", "(DONE)"));
    Open({path});
    ASSERT_TRUE(AdvanceUntil([&] { return Status() == "Rebooting... Please wait around 10 seconds!!! "; }));
    port.Answer(BootLoaderIdentity());  // back in its boot loader, and silent to "(JumpAP)"
    ASSERT_TRUE(AdvanceUntil([&] { return Wizard->LinkState() == CDownloadMain::kKeepAlive; }));
    const ui::WindowId wizard = Wizard->Id();
    Press(ui::IDCANCEL);
    ASSERT_TRUE(port.Written().ends_with("(JumpAP)"));
    if (second) {
      Press(ui::IDCANCEL);
      EXPECT_EQ(Env.Loop().Find(wizard), nullptr);
      continue;
    }
    Advance(1049);  // twenty ticks counted
    EXPECT_NE(Env.Loop().Find(wizard), nullptr);
    Advance(1);  // the twenty-first
    EXPECT_EQ(Env.Loop().Find(wizard), nullptr);
    EXPECT_FALSE(port.IsOpen());
  }
}

TEST_F(DownloadMainTest, CancelLeavesAUnitFoundInItsBootLoaderAsItWas) {
  Env.Port("/dev/ttyUSB0").Answer(BootLoaderIdentity());
  Open({"/dev/ttyUSB0"});
  ASSERT_TRUE(AdvanceUntil([&] { return Wizard->LinkState() == CDownloadMain::kKeepAlive; }));
  const ui::WindowId wizard = Wizard->Id();
  Press(ui::IDCANCEL);
  EXPECT_EQ(Env.Loop().Find(wizard), nullptr);
  EXPECT_EQ(Env.Port("/dev/ttyUSB0").Written().find("(JumpAP)"), std::string::npos);
}

// After its restart a USB unit may come back under another name, while another device takes the old
// one. The search after the restart tries the port with the identity of the one the unit left first.
struct ReturnCase {
  std::string Name;
  std::vector<std::string> Given;
  std::vector<ComPortInfo> Before;  // the system's list while the unit runs its application
  std::string UnitBefore;
  std::vector<ComPortInfo> After;   // and once it is back in its boot loader
  std::string UnitAfter;
  std::vector<std::string> OpensAfter;  // the ports opened after the restart, up to the one with the unit
};

class DownloadReturnTest : public DownloadMainTest, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(DownloadReturnTest, SearchAfterTheRestartTriesThePortWithTheIdentityOfTheOneLeftFirst) {
  const ReturnCase& row = GetParam();
  for (const auto& list : {row.Before, row.After}) {
    for (const auto& port : list) Env.Port(port.PortName);  // every listed port exists; only the unit answers
  }
  for (const auto& path : row.Given) {
    if (!SerialNumberNamed(path)) Env.Port(path);
  }
  vqsim::Unit& unit = Env.AddSerialUnit(row.UnitBefore);  // running its application
  Open(row.Given);
  Listing.Set(row.Before);

  ASSERT_TRUE(AdvanceUntil([&] { return Status() == "Rebooting... Please wait around 10 seconds!!! "; }));
  const std::size_t opensBefore = Env.SerialOpens().size();
  if (row.UnitAfter != row.UnitBefore) {
    Env.DisconnectSerial(row.UnitBefore);
    Env.ConnectSerial(unit, row.UnitAfter);
  }
  Listing.Set(row.After);

  ASSERT_TRUE(AdvanceUntil([&] { return Status() == kConnected; }));
  EXPECT_TRUE(Env.Port(row.UnitAfter).IsOpen());
  EXPECT_EQ(unit.CurrentMode(), vqsim::Mode::BootLoader);
  const std::vector<std::string> opensAfter(Env.SerialOpens().begin() + static_cast<long>(opensBefore),
                                            Env.SerialOpens().end());
  EXPECT_EQ(opensAfter, row.OpensAfter);

  // Found again: a later search takes the list as it comes.
  ASSERT_TRUE(AdvanceUntil([&] { return Wizard->LinkState() == CDownloadMain::kKeepAlive; }));
  Env.DisconnectSerial(row.UnitAfter);
  ASSERT_TRUE(AdvanceUntil([&] { return Status() == kDisconnected; }));
  const std::size_t opensLost = Env.SerialOpens().size();
  ASSERT_TRUE(AdvanceUntil([&] { return Env.SerialOpens().size() > opensLost; }));
  std::string firstListed = row.Given.empty() ? row.After.front().PortName : row.Given.front();
  if (const auto serial = SerialNumberNamed(firstListed)) firstListed = FindSerialNumber(row.After, *serial).Path;
  EXPECT_EQ(Env.SerialOpens().back(), firstListed);
}

using test::PortListing;
const ComPortInfo kUnitPort0 = PortListing::Usb("/dev/ttyUSB0", "10c4", "ea60", "VQ0042");
const ComPortInfo kUnitPort1 = PortListing::Usb("/dev/ttyUSB1", "10C4", "EA60", "VQ0042");  // ids in capitals
const ComPortInfo kOtherOn0 = PortListing::Usb("/dev/ttyUSB0", "0403", "6001", "A10KXYZ");

INSTANTIATE_TEST_SUITE_P(
    Ports, DownloadReturnTest,
    ::testing::Values(
        ReturnCase{"Renamed", {}, {kUnitPort0}, "/dev/ttyUSB0", {kOtherOn0, kUnitPort1}, "/dev/ttyUSB1",
                   {"/dev/ttyUSB1"}},
        ReturnCase{"RenamedWhileItsOldNameWasGiven", {"/dev/ttyUSB0"}, {kUnitPort0}, "/dev/ttyUSB0",
                   {kOtherOn0, kUnitPort1}, "/dev/ttyUSB1", {"/dev/ttyUSB1"}},
        // Given by its serial number, the port is looked up again at each search and found renamed.
        ReturnCase{"RenamedAndGivenBySerialNumber", {"usb:VQ0042"}, {kUnitPort0}, "/dev/ttyUSB0",
                   {kOtherOn0, kUnitPort1}, "/dev/ttyUSB1", {"/dev/ttyUSB1"}},
        ReturnCase{"NotRenamed", {}, {PortListing::Usb("/dev/ttyACM0", "2341", "0043", "85736"), kUnitPort0},
                   "/dev/ttyUSB0", {PortListing::Usb("/dev/ttyACM0", "2341", "0043", "85736"), kUnitPort0},
                   "/dev/ttyUSB0", {"/dev/ttyUSB0"}},
        ReturnCase{"SameModelWithAnotherSerialNumberIsNotTheUnit", {}, {kUnitPort0}, "/dev/ttyUSB0",
                   {PortListing::Usb("/dev/ttyUSB0", "10c4", "ea60", "VQ0043"), kUnitPort1}, "/dev/ttyUSB1",
                   {"/dev/ttyUSB1"}},
        ReturnCase{"NoSerialNumberVendorAndProductAlone", {}, {PortListing::Usb("/dev/ttyUSB0", "1a86", "7523", "")},
                   "/dev/ttyUSB0", {kOtherOn0, PortListing::Usb("/dev/ttyUSB1", "1a86", "7523", "")}, "/dev/ttyUSB1",
                   {"/dev/ttyUSB1"}},
        // An on-board port has no identity: the list's order, as it always was.
        ReturnCase{"NoIdentity", {}, {kOtherOn0, PortListing::Plain("/dev/ttyS1")}, "/dev/ttyS1",
                   {kOtherOn0, PortListing::Plain("/dev/ttyS1")}, "/dev/ttyS1", {"/dev/ttyUSB0", "/dev/ttyS1"}},
        // Two ports with the identity (a two-port adapter): both before the rest, in the list's order.
        ReturnCase{"TwoCandidates", {}, {kUnitPort0}, "/dev/ttyUSB0",
                   {kOtherOn0, kUnitPort1, PortListing::Usb("/dev/ttyUSB2", "10c4", "ea60", "VQ0042")},
                   "/dev/ttyUSB2", {"/dev/ttyUSB1", "/dev/ttyUSB2"}}),
    [](const auto& info) { return info.param.Name; });

TEST_F(DownloadMainTest, TcpRestartWaitsTenSecondsThenReconnectsEverySecondToTheLastTarget) {
  vqsim::UnitOptions options;
  options.RestartDelay = milliseconds(12500);  // longer than the wait: the first reconnects are refused
  vqsim::Unit& unit = Env.AddTcpUnit(options);
  auto& endpoint = Env.Endpoint("192.168.1.100:23");
  Open({});

  Page1->Post(WM_SET_LINK, 1);
  Page1->Post(WM_TCP_TARGET, 24, 0, std::string("192.168.1.7"));
  Page1->Post(WM_TCP_TARGET, 23, 0, std::string("192.168.1.100"));
  Env.RunUntilIdle();
  // The TCP/IP dialog connects with the wizard's client.
  ASSERT_TRUE(Wizard->TcpClient().Connect("192.168.1.100", 23));
  Env.RunUntilIdle();
  EXPECT_EQ(Wizard->LinkState(), CDownloadMain::kOpen);
  const auto start = Env.Now();

  Advance(100);  // "(OpenIP)" answered "(MATRIXAPP)"
  Advance(100);  // the restart request
  EXPECT_EQ(endpoint.Last()->Written(), "(OpenIP)(JUMPBP)");
  Advance(100);  // "(DONE)": the link closes, the reconnect timer waits ten seconds
  EXPECT_EQ(Status(), "Rebooting... Please wait around 10 seconds!!! ");
  const auto restartedAt = Env.Now();
  EXPECT_EQ(restartedAt - start, milliseconds(300));
  EXPECT_EQ(endpoint.Connects(), 1);

  Advance(9999);
  EXPECT_EQ(endpoint.Connects(), 1);
  Advance(1);  // 10 s: the first reconnect, refused while the unit restarts
  EXPECT_EQ(endpoint.Connects(), 2);
  EXPECT_EQ(Status(), "Connecting.");
  Advance(1000);
  EXPECT_EQ(endpoint.Connects(), 3);
  EXPECT_EQ(Status(), "Connecting..");
  Advance(1000);
  EXPECT_EQ(endpoint.Connects(), 4);
  EXPECT_EQ(Status(), "Connecting...");
  EXPECT_EQ(unit.CurrentMode(), vqsim::Mode::Application);
  // 12.5 s after "(DONE)" came (at 200 ms) the unit listens in its boot loader; the reconnect at 13 s
  // succeeds and identification starts again at the open request.
  Advance(1000);
  EXPECT_EQ(endpoint.Connects(), 5);
  EXPECT_EQ(Wizard->LinkState(), CDownloadMain::kOpen);
  Advance(200);  // request, then its token
  EXPECT_EQ(Status(), kConnected);
  Advance(5000);
  EXPECT_EQ(endpoint.Connects(), 5);  // the reconnect timer stopped
  EXPECT_EQ(Env.Endpoint("192.168.1.7:24").Connects(), 0);
}

// A unit restarting over TCP/IP is given up with its link: choosing USB stops the reconnects.
TEST_F(DownloadMainTest, ChoosingAnotherLinkDuringTheTcpRestartStopsTheReconnects) {
  ASSERT_NO_FATAL_FAILURE(OpenOnTcpUnit());
  auto& endpoint = Env.Endpoint("192.168.1.100:23");
  Env.RunUntilIdle();
  ASSERT_TRUE(AdvanceUntil([&] { return Status() == "Rebooting... Please wait around 10 seconds!!! "; }));
  ASSERT_TRUE(Env.Loop().TimerPeriod(Wizard->Id(), CDownloadMain::TIMER_RECONNECT).has_value());

  Page1->Post(WM_SET_LINK, 0);
  Env.RunUntilIdle();
  EXPECT_FALSE(Env.Loop().TimerPeriod(Wizard->Id(), CDownloadMain::TIMER_RECONNECT).has_value());
  Advance(20000);
  EXPECT_EQ(endpoint.Connects(), 1);
}

TEST_F(DownloadMainTest, ConnectResultOfAnotherAttemptIsIgnoredAndFailuresGoToTheDialog) {
  Open({});
  // A stand-in for the TCP/IP dialog, owned by page 1 as the real one is. Its arrival alone does not
  // stop the search.
  StandInPage dialog(res::DownloadSub3Template(), WM_TCPDLG_READY);
  dialog.CreateTopLevel(Page1);
  Env.RunUntilIdle();
  ASSERT_EQ(dialog.Of(WM_TCPDLG_CLIENT).size(), 1u);
  EXPECT_EQ(dialog.Of(WM_TCPDLG_CLIENT)[0].WParam, reinterpret_cast<std::uintptr_t>(&Wizard->TcpClient()));
  EXPECT_TRUE(Env.Loop().TimerPeriod(Wizard->Id(), CDownloadMain::TIMER_LINK).has_value());
  Page1->Post(WM_SET_LINK, 1);
  Env.RunUntilIdle();
  EXPECT_FALSE(Env.Loop().TimerPeriod(Wizard->Id(), CDownloadMain::TIMER_LINK).has_value());

  // No attempt has this tag: neither its success nor its failure counts.
  Wizard->Post(WM_TCP_CONNECT_DONE, 0, 12345);
  Wizard->Post(WM_TCP_CONNECT_DONE, static_cast<std::uintptr_t>(-1), 12345);
  Env.RunUntilIdle();
  EXPECT_TRUE(dialog.Of(WM_TCPDLG_RESULT).empty());
  EXPECT_EQ(Wizard->LinkState(), CDownloadMain::kFindPorts);

  auto& endpoint = Env.Endpoint("192.168.1.9:23");
  endpoint.Push(test::ConnectOutcome::Refused);
  ASSERT_TRUE(Wizard->TcpClient().Connect("192.168.1.9", 23));
  Env.RunUntilIdle();
  ASSERT_EQ(dialog.Of(WM_TCPDLG_RESULT).size(), 1u);
  EXPECT_EQ(dialog.Of(WM_TCPDLG_RESULT)[0].WParam, 0u);

  endpoint.Answer(test::Script().On("(OpenIP)", "(BOOTLOAD)"));
  ASSERT_TRUE(Wizard->TcpClient().Connect("192.168.1.9", 23));
  Env.RunUntilIdle();
  ASSERT_EQ(dialog.Of(WM_TCPDLG_RESULT).size(), 2u);
  EXPECT_EQ(dialog.Of(WM_TCPDLG_RESULT)[1].WParam, 1u);
  Advance(200);
  EXPECT_EQ(Status(), kConnected);
  dialog.Destroy();
}

TEST_F(DownloadMainTest, ChoosingTcpIpStopsTheSerialSearchAndUsbStartsItAgain) {
  Env.AddSerialUnit("/dev/ttyUSB0", BootLoader());
  Open({"/dev/ttyUSB0"});
  Advance(650);
  ASSERT_EQ(Status(), kConnected);
  ASSERT_TRUE(NextEnabled());

  Page1->Post(WM_SET_LINK, 1);
  Env.RunUntilIdle();
  EXPECT_FALSE(Env.Port("/dev/ttyUSB0").IsOpen());
  EXPECT_FALSE(NextEnabled());  // until a unit answers over TCP/IP
  const std::string written = Env.Port("/dev/ttyUSB0").Written();
  Advance(10000);
  EXPECT_EQ(Env.Port("/dev/ttyUSB0").Written(), written);  // nothing more: the search waits for TCP/IP

  Page1->Post(WM_SET_LINK, 0);
  Env.RunUntilIdle();
  EXPECT_FALSE(NextEnabled());
  EXPECT_EQ(Wizard->LinkState(), CDownloadMain::kFindPorts);
  Advance(650);
  EXPECT_EQ(Status(), kConnected);
}

// ---- Losing the unit, and the Next button ----

TEST_F(DownloadMainTest, SilentUnitWhileIdentifiedIsLostOnTheTwentyFirstTick) {
  Env.AddSerialUnit("/dev/ttyUSB0", BootLoader());
  Open({"/dev/ttyUSB0"});
  // 650 connected; 700-900 the reads; 950 the open request; 1000 its token resets the count.
  Advance(1000);
  ASSERT_EQ(Wizard->LinkState(), CDownloadMain::kKeepAlive);
  Env.Port("/dev/ttyUSB0").HangUp();  // the cable is pulled

  Advance(1049);  // twenty quiet ticks, with keep-alives at the tenth and twentieth
  EXPECT_TRUE(Page1->Of(WM_DEV_LOST).empty());
  EXPECT_TRUE(NextEnabled());
  Advance(1);  // 2050: the twenty-first
  EXPECT_EQ(Status(), kDisconnected);
  EXPECT_FALSE(NextEnabled());
  EXPECT_EQ(Page1->Of(WM_DEV_LOST).size(), 1u);
  EXPECT_TRUE(Page2->Got.empty());  // page 2 has not registered yet
  EXPECT_EQ(Wizard->LinkState(), CDownloadMain::kFindPorts);
  EXPECT_FALSE(Wizard->Connected());
  // What went out after the cable was pulled never reached the line.
  EXPECT_EQ(Env.Port("/dev/ttyUSB0").Written(), "(OpenUB)(ReadDN)(ReadUN)(ReadBV)(ReadAV)(ReadRD)(OpenUB)");
}

// The same silence with the cable in: the keep-alive goes out on every tenth quiet tick, and the tick
// that finds twenty without the token loses the link.
TEST_F(DownloadMainTest, KeepAliveIsAskedEveryTenthQuietTickAndTheTwentyFirstLosesTheLink) {
  auto& port = Env.Port("/dev/ttyUSB0");
  port.Answer(BootLoaderIdentity());
  Open({"/dev/ttyUSB0"});
  Advance(1000);  // as above: at 1000 the token of the first keep-alive resets the count
  ASSERT_EQ(Wizard->LinkState(), CDownloadMain::kKeepAlive);
  port.Answer(test::Script());  // still there, silent
  const std::string identified = port.Written();

  Advance(499);
  EXPECT_EQ(port.Written(), identified);
  Advance(1);  // 1500: the tenth quiet tick
  EXPECT_EQ(port.Written(), identified + "(OpenUB)");
  Advance(499);
  EXPECT_EQ(port.Written(), identified + "(OpenUB)");
  Advance(1);  // 2000: the twentieth
  EXPECT_EQ(port.Written(), identified + "(OpenUB)(OpenUB)");
  Advance(49);
  EXPECT_NE(Status(), kDisconnected);
  EXPECT_TRUE(port.IsOpen());
  Advance(1);  // 2050
  EXPECT_EQ(Status(), kDisconnected);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.Written(), identified + "(OpenUB)(OpenUB)");
}

TEST_F(DownloadMainTest, UnansweredReadIsLostOnTheTwentyFirstTick) {
  // A unit that answers the open request and nothing else.
  Env.Port("/dev/ttyUSB0").Answer(test::Script().On("(OpenUB)", "(BOOTLOAD)"));
  Open({"/dev/ttyUSB0"});
  Advance(700);  // 650 connected, 700 "(ReadDN)"
  ASSERT_EQ(Wizard->LinkState(), CDownloadMain::kWaitDeviceName);
  Advance(1000);
  EXPECT_NE(Status(), kDisconnected);
  Advance(50);
  EXPECT_EQ(Status(), kDisconnected);
  EXPECT_EQ(Page1->Of(WM_DEV_LOST).size(), 1u);
}

// 10 MiB of every byte value but the brackets.
std::string Noise() {
  std::string noise = e2e::Payload(10 * 1024 * 1024);
  std::replace(noise.begin(), noise.end(), '(', 'x');
  std::replace(noise.begin(), noise.end(), ')', 'x');
  return noise;
}

struct NoiseCase {
  const char* Name;
  std::string (*Sent)();  // in answer to "(ReadDN)"; made when the case runs, not when the tests are listed
};

class DownloadNoiseTest : public DownloadMainTest, public ::testing::WithParamInterface<NoiseCase> {};

// A line full of noise while the unit is being identified: no read counts as answered without a whole
// bracketed reply, the twenty-first tick loses the link as silence does, and the search then finds the
// unit once it answers sensibly again.
TEST_P(DownloadNoiseTest, LosesTheLinkOnTheTwentyFirstTickAndTheSearchGoesOn) {
  auto& port = Env.Port("/dev/ttyUSB0");
  port.Answer(test::Script().On("(OpenUB)", "(BOOTLOAD)").On("(ReadDN)", GetParam().Sent()));
  Open({"/dev/ttyUSB0"});
  Advance(700);  // 650 connected, 700 "(ReadDN)" and the noise
  ASSERT_EQ(Wizard->LinkState(), CDownloadMain::kWaitDeviceName);
  EXPECT_EQ(port.Waiting(), 0u) << "the wizard stopped reading";
  Advance(1000);
  EXPECT_NE(Status(), kDisconnected);
  Advance(50);
  EXPECT_EQ(Status(), kDisconnected);
  EXPECT_TRUE(Page1->Of(WM_DEV_NAME).empty());
  EXPECT_EQ(Page1->Of(WM_DEV_LOST).size(), 1u);
  EXPECT_EQ(port.Written(), "(OpenUB)(ReadDN)");

  port.Answer(BootLoaderIdentity());
  EXPECT_TRUE(AdvanceUntil([&] { return Wizard->LinkState() == CDownloadMain::kKeepAlive; }, 10000));
  ASSERT_EQ(Page1->Of(WM_DEV_NAME).size(), 1u);
  EXPECT_EQ(Page1->Of(WM_DEV_NAME)[0].Text(), "VERIV-MX88");
}

INSTANTIATE_TEST_SUITE_P(Lines, DownloadNoiseTest,
                         ::testing::Values(NoiseCase{"TenMiBOfNoise", &Noise},
                                           NoiseCase{"AReplyThatNeverCloses",
                                                     [] { return "(VERIV-MX88" + std::string(100000, 'A'); }},
                                           NoiseCase{"OpeningsOnly", [] { return std::string(100000, '('); }}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(DownloadMainTest, NextFollowsConnectionPageAndImage) {
  vqsim::Unit& unit = Env.AddSerialUnit("/dev/ttyUSB0", BootLoader());
  Open({"/dev/ttyUSB0"});
  EXPECT_FALSE(NextEnabled());
  Advance(649);
  EXPECT_FALSE(NextEnabled());
  Advance(1);  // connected on page 1: Next at once
  EXPECT_TRUE(NextEnabled());

  Press(kWizardNextId);  // page 2 registers: Next off, the identity is read again for it
  EXPECT_FALSE(NextEnabled());
  Advance(400);
  EXPECT_EQ(Page2->TextsOf(WM_DEV_NAME), std::vector<std::string>{"VERIV-MX88"});
  EXPECT_EQ(Page2->TextsOf(WM_DEV_UNIT_NAME), std::vector<std::string>{"Studio-A"});
  EXPECT_EQ(Page2->TextsOf(WM_DEV_APP_VERSION), std::vector<std::string>{"1.02"});
  EXPECT_EQ(Page2->TextsOf(WM_DEV_RELEASE_DATE), std::vector<std::string>{"2026/11/30"});
  EXPECT_TRUE(Page2->Of(WM_DEV_BOOT_VERSION).empty());
  EXPECT_FALSE(NextEnabled());  // no image yet

  LoadImage("");  // an empty image is none
  EXPECT_FALSE(NextEnabled());
  LoadImage(std::string(300, 'x'));  // connected and an image: Next
  EXPECT_TRUE(NextEnabled());
  LoadImage("");  // a file that declares no payload: the image before is gone, and Next with it
  EXPECT_FALSE(NextEnabled());
  LoadImage(std::string(300, 'x'));
  EXPECT_TRUE(NextEnabled());

  Page2->Post(WM_TCP_CLOSED);  // a closing connection takes Next away on pages 1 and 2
  Env.RunUntilIdle();
  EXPECT_FALSE(NextEnabled());

  // Lost while on page 2: Next off; an image loaded meanwhile does not bring it back.
  Env.Port("/dev/ttyUSB0").HangUp();
  Advance(1100);
  ASSERT_EQ(Status(), kDisconnected);
  EXPECT_EQ(Page2->Of(WM_DEV_LOST).size(), 1u);
  LoadImage(std::string(10, 'y'));
  EXPECT_FALSE(NextEnabled());

  // Found again: on page 2 "Connected" alone is not enough; the end of the reads enables Next.
  Env.ConnectSerial(unit, "/dev/ttyUSB0");
  ASSERT_TRUE(AdvanceUntil([&] { return Status() == kConnected; }));
  EXPECT_FALSE(NextEnabled());
  Advance(300);
  EXPECT_TRUE(NextEnabled());
}

// ---- The transfer ----

struct TransferCase {
  const char* Name;
  std::size_t Size;
  int BadAckEvery;
  std::vector<std::pair<int, int>> Progress;  // (blocks sent, byte offset)
};

class DownloadTransferTest : public DownloadMainTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(DownloadTransferTest, UnitReceivesThePayloadFilledUpWithZerosThenVersionDateAndJump) {
  const TransferCase& c = GetParam();
  vqsim::UnitOptions options = BootLoader();
  options.BadAckEvery = c.BadAckEvery;
  vqsim::Unit& unit = Env.AddSerialUnit("/dev/ttyUSB0", options);
  // Bytes with zero runs in them, so some sub-blocks carry the checksum 0.
  std::string payload(c.Size, '\0');
  for (std::size_t i = 0; i < c.Size; ++i) payload[i] = static_cast<char>(i < 64 ? 0 : (i * 7 + 3) & 0xFF);
  Open({"/dev/ttyUSB0"});
  ConnectAndStartDownload(payload);
  const std::size_t before = Env.Port("/dev/ttyUSB0").Written().size();
  EXPECT_FALSE(BackEnabled());
  EXPECT_FALSE(FinishEnabled());

  // An image handed over now is not the one the unit gets.
  LoadImage(std::string(c.Size, 'Z'), "9.99", "1999/09/09");

  ASSERT_TRUE(AdvanceUntil([&] { return FinishEnabled(); }, 20000));
  EXPECT_EQ(unit.ReceivedImage(), simtest::ZeroFilled(payload));
  EXPECT_EQ(unit.Version(), "2.00");
  EXPECT_EQ(unit.ReleaseDate(), "2027/01/15");
  EXPECT_TRUE(Wizard->DownloadComplete());
  EXPECT_FALSE(Env.Port("/dev/ttyUSB0").IsOpen());

  ASSERT_EQ(Page3->Of(WM_BLOCK_TOTAL).size(), 1u);
  EXPECT_EQ(Page3->Of(WM_BLOCK_TOTAL)[0].WParam, c.Progress.size());
  std::vector<std::pair<int, int>> progress;
  for (const auto& m : Page3->Of(WM_BLOCK_PROGRESS)) {
    progress.emplace_back(static_cast<int>(m.WParam), static_cast<int>(m.LParam));
  }
  EXPECT_EQ(progress, c.Progress);
  EXPECT_EQ(Page3->TextsOf(WM_PROGRESS_TEXT), std::vector<std::string>{kCompleted});

  // What went on the wire, from "(DownFW)" on.
  const std::string image = simtest::ZeroFilled(payload);
  std::string expected = "(DownFW)S0100O";
  const std::size_t blocks = image.size() / 256;
  int acks = 0;
  for (std::size_t block = 0; block < blocks; ++block) {
    for (std::size_t sub = 0; sub < 16; ++sub) {
      const std::string text = SubBlockOnWire(image, block * 256 + sub * 16);
      expected += text;
      // The unit counts every sub-block it takes, resent ones too.
      while (c.BadAckEvery > 0 && ++acks % c.BadAckEvery == 0) expected += "E" + text;
    }
    expected += block + 1 < blocks ? "F" : "X";
  }
  expected += "(SaveAV<2.00>)(SaveRD<2027/01/15>)(JumpAP)";
  EXPECT_EQ(Env.Port("/dev/ttyUSB0").Written().substr(before), expected);

  // The link stays closed: the wizard waits for Finish.
  const std::size_t after = Env.Port("/dev/ttyUSB0").Written().size();
  Advance(10000);
  EXPECT_EQ(Env.Port("/dev/ttyUSB0").Written().size(), after);
  EXPECT_EQ(Page3->TextsOf(WM_PROGRESS_TEXT).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Images, DownloadTransferTest,
    ::testing::Values(TransferCase{"OneBlock", 256, 0, {{1, 0}}},
                      TransferCase{"TwoBlocksLastFilled", 300, 0, {{1, 256}, {2, 0}}},
                      TransferCase{"BadAcknowledgements", 300, 5, {{1, 256}, {2, 0}}},
                      TransferCase{"OneByte", 1, 3, {{1, 0}}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The test plays the unit byte by byte, so it can answer ahead of time.
TEST_F(DownloadMainTest, BytesDuringThePauseBeforeABlockWaitUntilItsFirstSubBlockWentOut) {
  auto& port = Env.Port("/dev/ttyUSB0");
  port.Answer(BootLoaderIdentity().On("(DownFW)", "(OKAY)"));
  std::string payload(300, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 13 + 1);
  const std::string image = simtest::ZeroFilled(payload);
  Open({"/dev/ttyUSB0"});
  ConnectAndStartDownload(payload);
  ASSERT_TRUE(AdvanceUntil([&] { return port.Written().ends_with("(DownFW)"); }));
  Advance(50);  // "(OKAY)" seen: "S"
  ASSERT_TRUE(port.Written().ends_with("S"));

  const auto say = [&](const std::string& bytes) {
    port.Send(bytes);
    Env.RunUntilIdle();
  };
  say("A");
  EXPECT_TRUE(port.Written().ends_with("01"));
  say("01");
  EXPECT_TRUE(port.Written().ends_with("00"));
  say("00");
  EXPECT_TRUE(port.Written().ends_with("O"));
  say("?");
  EXPECT_TRUE(port.Written().ends_with("OO"));
  say("A");
  for (std::size_t sub = 0; sub < 16; ++sub) {
    const std::string text = SubBlockOnWire(image, sub * 16);
    ASSERT_TRUE(port.Written().ends_with(text)) << sub;
    say(AckOf(text));
  }
  ASSERT_TRUE(port.Written().ends_with("F"));

  // "A" for the block, and at once the answer to the next block's first sub-block.
  const std::string first = SubBlockOnWire(image, 256);
  const std::string second = SubBlockOnWire(image, 272);
  const std::size_t mark = port.Written().size();
  say("A" + AckOf(first));
  Advance(9);
  EXPECT_EQ(port.Written().size(), mark);  // resting
  EXPECT_EQ(Page3->Of(WM_BLOCK_PROGRESS).size(), 0u);
  Advance(1);
  EXPECT_EQ(port.Written().substr(mark), first + second);
  ASSERT_EQ(Page3->Of(WM_BLOCK_PROGRESS).size(), 1u);
  EXPECT_EQ(Page3->Of(WM_BLOCK_PROGRESS)[0].WParam, 1u);
  EXPECT_EQ(Page3->Of(WM_BLOCK_PROGRESS)[0].LParam, 256);
}

// ---- The watchdog ----

struct WatchdogCase {
  const char* Name;
  bool Tcp;
  int SilentAfter;
  int CloseAfter;
};

class DownloadWatchdogTest : public DownloadMainTest, public ::testing::WithParamInterface<WatchdogCase> {};

TEST_P(DownloadWatchdogTest, UnitGoneMidBlockEndsInTheRestartTextOnTheThirtyFirstTickAfterItsLastByte) {
  const WatchdogCase& c = GetParam();
  vqsim::UnitOptions options = BootLoader();
  options.SilentAfterSubBlocks = c.SilentAfter;
  options.CloseAfterSubBlocks = c.CloseAfter;
  std::function<const std::string&()> written;
  if (c.Tcp) {
    ASSERT_NO_FATAL_FAILURE(OpenOnTcpUnit(options));
    written = [this]() -> const std::string& { return Env.Endpoint("192.168.1.100:23").Last()->Written(); };
  } else {
    Env.AddSerialUnit("/dev/ttyUSB0", options);
    Open({"/dev/ttyUSB0"});
    written = [this]() -> const std::string& { return Env.Port("/dev/ttyUSB0").Written(); };
  }
  ConnectAndStartDownload(std::string(1000, '\x5A'));
  const auto start = Env.Now();

  // 50 ms: "(DownFW)"; 100 ms: "(OKAY)" seen, and the unit answers each byte at once up to its last
  // sub-block (over TCP the fault strikes in the second block, after "F" and the rest before it, at
  // 115 ms). The watchdog starts again at 30 then and counts down on its ticks, every 100 ms.
  Advance(3199);
  EXPECT_TRUE(Page3->Of(WM_PROGRESS_TEXT).empty());
  EXPECT_NE(Status(), kDisconnected);
  Advance(1);  // 3.1 s after the last byte: the tick that finds the count at 0
  EXPECT_EQ(Page3->TextsOf(WM_PROGRESS_TEXT), std::vector<std::string>{kRestartText});
  EXPECT_EQ(Status(), kDisconnected);
  EXPECT_EQ(Page3->Of(WM_BLOCK_PROGRESS).size(), c.Tcp ? 1u : 0u);
  EXPECT_TRUE(Page1->Of(WM_DEV_LOST).empty());

  // Nothing starts again: no second text, no search, and no second download from page 3.
  const std::string before = written();
  Page3->Post(WM_PAGE3_READY, Page3->Id());
  Advance(20000);
  EXPECT_EQ(Page3->Of(WM_PROGRESS_TEXT).size(), 1u);
  EXPECT_EQ(Page3->Of(WM_BLOCK_TOTAL).size(), 1u);
  EXPECT_EQ(written(), before);
  EXPECT_FALSE(FinishEnabled());
  if (!c.Tcp) {
    EXPECT_FALSE(Env.Port("/dev/ttyUSB0").IsOpen());
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, DownloadWatchdogTest,
                         ::testing::Values(WatchdogCase{"SerialSilent", false, 5, -1},
                                           WatchdogCase{"SerialClosed", false, -1, 5},
                                           WatchdogCase{"TcpSilent", true, 21, -1},
                                           WatchdogCase{"TcpClosed", true, -1, 21}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A unit that stops taking bytes while it goes on talking never falls silent, so the watchdog would
// never fire: the first send it does not take within the deadline ends the download in the watchdog's
// words, at once.
TEST_F(DownloadMainTest, TcpSendTheUnitNeverTakesEndsTheDownloadInTheRestartTextAtThatTick) {
  ASSERT_NO_FATAL_FAILURE(OpenOnTcpUnit(BootLoader()));
  ConnectAndStartDownload(std::string(1000, '\x5A'));  // four blocks
  test::VirtualConnection& line = *Env.Endpoint("192.168.1.100:23").Last();

  // Each block goes through at once; the first progress comes at the end of the rest before block 2,
  // which then goes through too. The unit stops reading during the rest before block 3.
  ASSERT_TRUE(AdvanceUntil([&] { return !Page3->Of(WM_BLOCK_PROGRESS).empty(); }));
  EXPECT_TRUE(Wizard->TransferStarted());
  line.Stuck = true;
  line.Send("A");  // and keeps talking
  const std::string before = line.Written();
  Advance(CDownloadMain::kBlockPauseMs - 1);
  EXPECT_TRUE(Page3->Of(WM_PROGRESS_TEXT).empty());
  EXPECT_EQ(line.StuckSends(), 0);

  Advance(1);  // the rest ends: block 3's first sub-block is not taken
  EXPECT_EQ(line.StuckSends(), 1);
  EXPECT_EQ(line.LastSendDeadline(), CTcpClient::kSendDeadline);
  EXPECT_EQ(Page3->TextsOf(WM_PROGRESS_TEXT), std::vector<std::string>{kRestartText});
  EXPECT_EQ(Status(), kDisconnected);
  EXPECT_EQ(Wizard->LinkState(), CDownloadMain::kFindPorts);
  EXPECT_FALSE(line.IsOpen());  // the link is closed, as the watchdog closes it
  EXPECT_EQ(Page3->Of(WM_BLOCK_PROGRESS).size(), 2u);
  EXPECT_TRUE(Page1->Of(WM_DEV_LOST).empty());
  EXPECT_FALSE(Wizard->DownloadComplete());
  EXPECT_FALSE(Env.Loop().TimerPeriod(Wizard->Id(), CDownloadMain::TIMER_WATCHDOG).has_value());

  // Nothing starts again, and the watchdog has nothing left to say.
  Page3->Post(WM_PAGE3_READY, Page3->Id());
  Advance(20000);
  EXPECT_EQ(Page3->Of(WM_PROGRESS_TEXT).size(), 1u);
  EXPECT_EQ(Page3->Of(WM_BLOCK_TOTAL).size(), 1u);
  EXPECT_EQ(line.Written(), before);
  EXPECT_EQ(line.StuckSends(), 1);
  EXPECT_FALSE(FinishEnabled());
}

// Outside a download the stall is a lost connection like any other: Next goes off at once, and the
// wait in progress runs out as it does when the unit closes.
TEST_F(DownloadMainTest, TcpSendTheUnitNeverTakesBeforeTheDownloadLosesTheLinkWithoutTheRestartText) {
  ASSERT_NO_FATAL_FAILURE(OpenOnTcpUnit(BootLoader()));
  ASSERT_TRUE(AdvanceUntil([&] { return Wizard->LinkState() == CDownloadMain::kKeepAlive && NextEnabled(); }));
  test::VirtualConnection& line = *Env.Endpoint("192.168.1.100:23").Last();
  line.Stuck = true;

  // The next keep-alive is not taken: the connection is given up, Next goes off.
  ASSERT_TRUE(AdvanceUntil([&] { return line.StuckSends() > 0; }, 2000));
  EXPECT_TRUE(Wizard->TcpClient().SendStalled());
  EXPECT_FALSE(NextEnabled());
  EXPECT_NE(Status(), kDisconnected);
  ASSERT_TRUE(AdvanceUntil([&] { return Status() == kDisconnected; }, 3000));
  EXPECT_EQ(Page1->Of(WM_DEV_LOST).size(), 1u);
  EXPECT_TRUE(Page3->Of(WM_PROGRESS_TEXT).empty());
  EXPECT_EQ(line.StuckSends(), 1);
}

TEST_F(DownloadMainTest, UnansweredSaveGivesBackTheBackButtonAndSearchesAgain) {
  Env.AddSerialUnit("/dev/ttyUSB0", BootLoader());
  Open({"/dev/ttyUSB0"});
  ConnectAndStartDownload(std::string(300, 'q'));
  const auto lastBlockTaken = [&] {
    const auto progress = Page3->Of(WM_BLOCK_PROGRESS);
    return !progress.empty() && progress.back().LParam == 0;
  };
  ASSERT_TRUE(AdvanceUntil(lastBlockTaken));
  Env.Port("/dev/ttyUSB0").HangUp();  // the version never reaches the unit

  // 100 ms: "(SaveAV<...>)"; twenty ticks of 100 ms count the wait; the twenty-first gives up.
  Advance(2199);
  EXPECT_NE(Status(), kDisconnected);
  EXPECT_FALSE(BackEnabled());
  Advance(1);
  EXPECT_EQ(Status(), kDisconnected);
  EXPECT_TRUE(BackEnabled());
  EXPECT_FALSE(FinishEnabled());
  EXPECT_EQ(Page1->Of(WM_DEV_LOST).size(), 1u);
  EXPECT_EQ(Page2->Of(WM_DEV_LOST).size(), 1u);
  EXPECT_EQ(Wizard->LinkState(), CDownloadMain::kFindPorts);
  ASSERT_TRUE(Env.Loop().TimerPeriod(Wizard->Id(), CDownloadMain::TIMER_LINK).has_value());
  EXPECT_EQ(*Env.Loop().TimerPeriod(Wizard->Id(), CDownloadMain::TIMER_LINK), 50);
  EXPECT_TRUE(Page3->Of(WM_PROGRESS_TEXT).empty());
  EXPECT_FALSE(Wizard->DownloadComplete());
}

TEST_F(DownloadMainTest, UnansweredDownloadRequestClosesTheLinkAndSearchesAgainWithoutTheRestartText) {
  auto& port = Env.Port("/dev/ttyUSB0");
  port.Answer(BootLoaderIdentity());  // and nothing to "(DownFW)"
  Open({"/dev/ttyUSB0"});
  ConnectAndStartDownload(std::string(10, 'a'));
  // 50 ms: "(DownFW)"; then twenty ticks of 50 ms count the wait; the twenty-first gives up.
  Advance(1099);
  EXPECT_NE(Status(), kDisconnected);
  Advance(1);
  EXPECT_EQ(Status(), kDisconnected);
  EXPECT_EQ(Page1->Of(WM_DEV_LOST).size(), 1u);
  EXPECT_EQ(Page2->Of(WM_DEV_LOST).size(), 1u);
  // The search starts again and finds the unit; the progress page keeps only its start text.
  ASSERT_TRUE(AdvanceUntil([&] { return Status() == kConnected; }));
  Advance(10000);
  EXPECT_TRUE(Page3->Of(WM_PROGRESS_TEXT).empty());
  EXPECT_FALSE(FinishEnabled());
}

}  // namespace
}  // namespace vq
