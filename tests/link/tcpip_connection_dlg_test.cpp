// The TCP/IP connection dialog in virtual time on the socket double, under a small owner that plays the
// wizard: it lends its TCP client on WM_TCPDLG_READY and answers each current WM_TCP_CONNECT_DONE with
// WM_TCPDLG_RESULT. One test runs over a real loopback socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "link/tcp_client.h"
#include "link/tcpip_connection_dlg.h"
#include "res/tcpip_template.h"
#include "shell/messages.h"
#include "shell/notify_windows.h"
#include "shell/settings_file.h"
#include "support/host_window.h"
#include "support/link_environment.h"
#include "ui/services.h"

namespace {

using namespace std::chrono_literals;
using vq::test::ConnectOutcome;
namespace res = vq::res;

constexpr const char* kStoredUnit = "192.168.1.239:23";  // the address of a new settings file

class FakeWizard : public ui::Dialog {
 public:
  explicit FakeWizard(vq::SocketApi& api) : Dialog(vq::test::kHostTemplate), Client(api) {
    CreateTopLevel(nullptr);
    vq::g_hTcpNotifyWnd = Id();
  }
  ~FakeWizard() override {
    vq::g_hTcpNotifyWnd = 0;
    Destroy();
  }

  bool PreTranslateMessage(ui::Message& m) override {
    if (m.Id == vq::WM_TCPDLG_READY) {
      DialogWindow = static_cast<ui::WindowId>(m.WParam);
      Loop().Post({DialogWindow, vq::WM_TCPDLG_CLIENT, reinterpret_cast<std::uintptr_t>(&Client), 0, {}});
    } else if (m.Id == vq::WM_TCP_TARGET) {
      Targets.emplace_back(static_cast<int>(m.WParam), m.Text());
    } else if (m.Id == vq::WM_TCP_CONNECT_DONE && Client.IsCurrentAttempt(m.LParam)) {
      const bool ok = m.WParam == 0;
      ++(ok ? Connected : Failed);
      if (!Answer) return false;
      if (ok) {
        Client.SetSocketOpen();
        Client.StartReceive();
      }
      Loop().Post({DialogWindow, vq::WM_TCPDLG_RESULT, ok ? 1u : 0u, 0, {}});
    } else if (m.Id == vq::WM_TCP_CLOSED) {
      ++Closed;
    }
    return false;
  }

  vq::CTcpClient Client;
  ui::WindowId DialogWindow = 0;
  std::vector<std::pair<int, std::string>> Targets;
  int Closed = 0;
  int Connected = 0, Failed = 0;  // current attempts' results
  bool Answer = true;             // tells the dialog the results
};

// The settings file lives in the current folder: each test gets a fresh one.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/vq-tcpdlg-XXXXXX";
    Folder_ = ::mkdtemp(pattern);
    Previous_ = std::filesystem::current_path();
    std::filesystem::current_path(Folder_);
  }
  ~TempFolder() {
    std::filesystem::current_path(Previous_);
    std::filesystem::remove_all(Folder_);
  }

 private:
  std::filesystem::path Folder_, Previous_;
};

class TcpIpDialogTest : public ::testing::Test {
 protected:
  // Opens the dialog modally over the wizard and lets the two exchange their first messages.
  void Open(bool portEditable = false) {
    auto dialog = std::make_unique<vq::CTcpIpConnectionDlg>();
    dialog->PortEditable = portEditable;
    Dlg = dialog.get();
    ui::OpenModal(&Wizard, std::move(dialog), [this](int r) { Result = r; });
    Env.RunUntilIdle();
    ASSERT_EQ(Wizard.DialogWindow, Dlg->Id());
  }
  std::string Status() { return Dlg->Item(res::kIdcTcpIpStatus).Text(); }
  void Press() { Dlg->Command(res::kIdcTcpIpConnect); }
  bool DeadlineArmed() {
    return Env.Loop().TimerPeriod(Dlg->Id(), vq::CTcpIpConnectionDlg::TIMER_CONNECT_DEADLINE).has_value();
  }

  TempFolder Folder;
  vq::test::LinkEnvironment Env;
  ui::RecordingMessageBoxService Boxes;
  FakeWizard Wizard{Env.Sockets()};
  vq::CTcpIpConnectionDlg* Dlg = nullptr;
  int Result = -2;
};

struct InitCase {
  const char* Name;
  bool PortEditable;
  bool StoredRecord;
  std::array<std::uint8_t, 4> Address;
  const char* PortText;
};

class TcpIpDialogInitTest : public TcpIpDialogTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(TcpIpDialogInitTest, ShowsTheStoredAddressAndThePortItMayEdit) {
  const auto& c = GetParam();
  if (c.StoredRecord) {
    vq::SettingsRecord record{};
    vq::WriteDefaultSettings(record);
    record.IpAddress[0] = 10, record.IpAddress[1] = 0, record.IpAddress[2] = 0, record.IpAddress[3] = 7;
    record.TcpPort = 5000;
    vq::WriteSettings(record);
  }
  Open(c.PortEditable);
  EXPECT_EQ(Dlg->Caption(), "TCPIP Connection");
  EXPECT_EQ(Dlg->Item(res::kIdcTcpIpAddress).Address(), c.Address);
  EXPECT_EQ(Dlg->Item(res::kIdcTcpIpPort).Text(), c.PortText);
  EXPECT_EQ(Dlg->Item(res::kIdcTcpIpPort).IsEnabled(), c.PortEditable);
  EXPECT_FALSE(Dlg->Item(res::kIdcTcpIpStatus).IsVisible());
  EXPECT_TRUE(Dlg->Item(res::kIdcTcpIpConnect).IsEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TcpIpDialogInitTest,
    ::testing::Values(InitCase{"NewFileDownloadWizard", false, false, {192, 168, 1, 239}, "23"},
                      InitCase{"NewFileSetupWizard", true, false, {192, 168, 1, 239}, "23"},
                      InitCase{"StoredDownloadWizard", false, true, {10, 0, 0, 7}, "23"},
                      InitCase{"StoredSetupWizard", true, true, {10, 0, 0, 7}, "5000"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TcpIpDialogTest, UnansweredAttemptsRepeatTwoSecondsAfterThePressThenEveryTwoAndAHalf) {
  Open();
  Dlg->Item(res::kIdcTcpIpAddress).SetAddress({10, 9, 9, 9});  // drops the packets: connects stay pending
  Press();
  EXPECT_EQ(Status(), "Connecting.");
  EXPECT_TRUE(Dlg->Item(res::kIdcTcpIpStatus).IsVisible());
  EXPECT_FALSE(Dlg->Item(res::kIdcTcpIpConnect).IsEnabled());
  EXPECT_EQ(Env.SocketsOpened(), 1);
  Press();  // a second press while connecting does nothing
  EXPECT_EQ(Env.SocketsOpened(), 1);

  const std::vector<std::pair<const char*, int>> ticks = {
      {"Connecting...", 1},  {"Connecting....", 1}, {"Connecting.....", 1}, {"Connecting.", 2},
      {"Connecting..", 2},   {"Connecting...", 2},  {"Connecting....", 2},  {"Connecting.....", 2},
      {"Connecting.", 3},    {"Connecting..", 3}};
  for (const auto& [text, attempts] : ticks) {
    Env.AdvanceBy(500ms);
    EXPECT_EQ(Status(), text);
    EXPECT_EQ(Env.Endpoint("10.9.9.9:23").Connects(), attempts);
    EXPECT_EQ(Env.SocketsOpen(), 1);  // a superseded attempt's socket goes
  }
  EXPECT_EQ(Wizard.Targets, (std::vector<std::pair<int, std::string>>{{23, "10.9.9.9"}}));
  EXPECT_EQ(Wizard.Client.AddressPort(), 23);
  EXPECT_EQ(Wizard.Failed, 0);

  // Stored even though nothing connected.
  vq::SettingsRecord record{};
  vq::ReadSettings(record);
  EXPECT_EQ(std::vector<int>(record.IpAddress, record.IpAddress + 4), (std::vector<int>{10, 9, 9, 9}));
}

TEST_F(TcpIpDialogTest, CancelDuringTheAttemptFailsItAndLeavesTheDialogOpen) {
  Open();
  Press();
  Env.AdvanceBy(1500ms);  // the animation is at its last text
  Dlg->Command(ui::IDCANCEL);
  Env.RunUntilIdle();
  EXPECT_EQ(Status(), "Disconnected");
  EXPECT_EQ(Wizard.Failed, 1);
  EXPECT_EQ(Env.SocketsOpen(), 0);
  EXPECT_FALSE(Dlg->IsConnecting());
  EXPECT_TRUE(Dlg->Item(res::kIdcTcpIpConnect).IsEnabled());
  Env.AdvanceBy(30s);
  EXPECT_EQ(Status(), "Disconnected");  // no further attempts, and no deadline left to fire
  EXPECT_EQ(Env.SocketsOpened(), 1);
  EXPECT_EQ(Wizard.Failed, 1);

  // Pressed again, and cancelled before the first tick, twice: the texts start over, never past the end.
  for (const char* expected : {"Connecting.....", "Connecting."}) {
    Press();
    EXPECT_EQ(Status(), expected);
    Dlg->Command(ui::IDCANCEL);
    Env.RunUntilIdle();
    EXPECT_EQ(Status(), "Disconnected");
  }
  Dlg->Command(ui::IDCANCEL);
  Env.RunUntilIdle();
  EXPECT_EQ(Result, ui::IDCANCEL);
}

TEST_F(TcpIpDialogTest, ConnectedClosesTheDialogOneSecondLaterWithCancelDisabled) {
  Env.Endpoint(kStoredUnit).Listening = true;
  Env.Endpoint(kStoredUnit).ConnectDelay = 300ms;
  Open();
  Press();
  Env.AdvanceBy(299ms);
  EXPECT_EQ(Status(), "Connecting.");
  Env.AdvanceBy(1ms);
  EXPECT_EQ(Status(), "Connected");
  EXPECT_FALSE(Dlg->Item(ui::IDCANCEL).IsEnabled());
  Env.AdvanceBy(999ms);
  EXPECT_EQ(Result, -2);
  EXPECT_EQ(Status(), "Connected");  // the animation stopped
  Env.AdvanceBy(1ms);
  EXPECT_EQ(Result, ui::IDOK);
  EXPECT_TRUE(Wizard.Client.ReceiveActive());  // the wizard keeps the connection
  EXPECT_TRUE(Env.Endpoint(kStoredUnit).Last()->IsOpen());
}

// The setup wizard's port box: the leading digits of its first five characters, and only a port a
// unit can listen on. A refused port leaves everything as it was: the live connection, the settings
// file, the wizard's target, and Connect usable for a corrected port.
TEST_F(TcpIpDialogTest, EditablePortIsUsedAndStoredOnlyFromOneTo65535) {
  struct Row {
    const char* Text;
    int Port;  // 0: refused
  } const rows[] = {{"0", 0},     {"70000", 0}, {"65535", 65535}, {"65536", 0},    {"", 0},
                    {"abc", 0},   {"80x", 80},  {"00023", 23},    {"700001", 0}, {"123456", 12345}};
  Env.AddName("live", "10.1.1.1");
  Env.Endpoint("10.1.1.1:23").Listening = true;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Text);
    vq::SettingsRecord stored{};
    vq::WriteDefaultSettings(stored);
    stored.TcpPort = 4001;
    vq::WriteSettings(stored);
    // A connection made before the dialog opens, so its result goes to no dialog.
    ASSERT_TRUE(Wizard.Client.Connect("live", 23));
    Env.RunUntilIdle();
    ASSERT_TRUE(Wizard.Client.ReceiveActive());
    Open(true);
    const std::string unit = "10.0.0.9:" + std::to_string(row.Port);
    Env.Endpoint(unit).Listening = true;
    Wizard.Targets.clear();
    const int socketsBefore = Env.SocketsOpened();

    Dlg->Item(res::kIdcTcpIpAddress).SetAddress({10, 0, 0, 9});
    Dlg->Item(res::kIdcTcpIpPort).SetText(row.Text);
    Press();
    Env.RunUntilIdle();
    vq::SettingsRecord record{};
    vq::ReadSettings(record);
    if (row.Port == 0) {
      EXPECT_EQ(Status(), "Port must be 1 to 65535");
      EXPECT_TRUE(Dlg->Item(res::kIdcTcpIpStatus).IsVisible());
      EXPECT_FALSE(Dlg->IsConnecting());
      EXPECT_TRUE(Dlg->Item(res::kIdcTcpIpConnect).IsEnabled());
      EXPECT_EQ(Env.SocketsOpened(), socketsBefore);
      EXPECT_TRUE(Env.Endpoint("10.1.1.1:23").Last()->IsOpen());
      EXPECT_TRUE(Wizard.Targets.empty());
      EXPECT_EQ(record.TcpPort, 4001);
      EXPECT_EQ(record.IpAddress[0], 192);
      Dlg->Command(ui::IDCANCEL);
      Env.RunUntilIdle();
      EXPECT_EQ(Result, ui::IDCANCEL);
    } else {
      EXPECT_EQ(Status(), "Connected");
      EXPECT_EQ(Env.Endpoint(unit).Connects(), 1);
      EXPECT_EQ(Dlg->Port(), row.Port);
      EXPECT_EQ(record.TcpPort, row.Port);
      EXPECT_EQ(record.IpAddress[0], 10);
      EXPECT_EQ(Wizard.Targets.at(0).first, 4001);  // the port the dialog was opened with
      Env.AdvanceBy(1000ms);
      EXPECT_EQ(Result, ui::IDOK);
    }
    Wizard.Client.Close();
    Env.RunUntilIdle();
    Result = -2;
  }
}

// vqmanager --demo: both wizards' dialogs start at the simulated unit's address and port, the download
// wizard's too, and a connect to it leaves the settings file as it was.
TEST_F(TcpIpDialogTest, DemoTargetIsWhereBothDialogsStartAndIsNotStored) {
  struct Restore {
    ~Restore() { vq::SetDemoTcpTarget(std::nullopt); }
  } restore;
  vq::SetDemoTcpTarget(vq::TcpTarget{{127, 0, 0, 1}, 40123});
  Env.Endpoint("127.0.0.1:40123").Listening = true;
  for (bool editable : {false, true}) {
    SCOPED_TRACE(editable);
    vq::SettingsRecord stored{};
    vq::WriteDefaultSettings(stored);
    stored.TcpPort = 4001;
    vq::WriteSettings(stored);
    Open(editable);
    EXPECT_EQ(Dlg->Item(res::kIdcTcpIpAddress).Address(), (std::array<std::uint8_t, 4>{127, 0, 0, 1}));
    EXPECT_EQ(Dlg->Item(res::kIdcTcpIpPort).Text(), "40123");
    EXPECT_EQ(Dlg->Item(res::kIdcTcpIpPort).IsEnabled(), editable);
    Wizard.Targets.clear();
    Press();
    Env.RunUntilIdle();
    EXPECT_EQ(Status(), "Connected");
    EXPECT_EQ(Wizard.Targets, (std::vector<std::pair<int, std::string>>{{40123, "127.0.0.1"}}));
    vq::SettingsRecord record{};
    vq::ReadSettings(record);
    EXPECT_EQ(std::vector<int>(record.IpAddress, record.IpAddress + 4), (std::vector<int>{192, 168, 1, 239}));
    EXPECT_EQ(record.TcpPort, 4001);
    Env.AdvanceBy(1000ms);
    EXPECT_EQ(Result, ui::IDOK);
    Wizard.Client.Close();
    Env.RunUntilIdle();
  }
  // Another address typed in the demo is a real unit's, and is stored as always.
  Env.Endpoint("10.0.0.9:23").Listening = true;
  Open(true);
  Dlg->Item(res::kIdcTcpIpAddress).SetAddress({10, 0, 0, 9});
  Dlg->Item(res::kIdcTcpIpPort).SetText("23");
  Press();
  vq::SettingsRecord record{};
  vq::ReadSettings(record);
  EXPECT_EQ(record.IpAddress[0], 10);
  EXPECT_EQ(record.TcpPort, 23);
}

TEST_F(TcpIpDialogTest, ConnectWhileConnectedClosesTheConnectionFirst) {
  Env.AddName("unit", "10.1.1.1");
  Env.Endpoint("10.1.1.1:23").Listening = true;
  Open();
  ASSERT_TRUE(Wizard.Client.Connect("unit", 23));
  Env.RunUntilIdle();
  ASSERT_EQ(Status(), "Connected");  // the wizard answered the dialog too
  ASSERT_TRUE(Wizard.Client.ReceiveActive());

  Press();
  EXPECT_FALSE(Env.Endpoint("10.1.1.1:23").Last()->IsOpen());
  EXPECT_EQ(Env.Endpoint(kStoredUnit).Connects(), 1);
  Env.RunUntilIdle();
  EXPECT_EQ(Wizard.Closed, 1);
}

TEST_F(TcpIpDialogTest, ReportedFailureShowsDisconnectedAndEndsTheAttempts) {
  Env.Endpoint("255.255.255.255:23");  // named, nobody listens: refused
  Open();
  Dlg->Item(res::kIdcTcpIpAddress).SetAddress({255, 255, 255, 255});
  Press();
  EXPECT_EQ(Boxes.Texts, std::vector<std::string>{"Error: Invalid Host IP"});
  Env.RunUntilIdle();
  EXPECT_EQ(Status(), "Disconnected");
  EXPECT_FALSE(Dlg->Item(res::kIdcTcpIpConnect).IsEnabled());  // usable again only after a Cancel
  EXPECT_FALSE(DeadlineArmed());
  Env.AdvanceBy(30s);
  EXPECT_EQ(Env.SocketsOpened(), 1);
  EXPECT_EQ(Wizard.Failed, 1);
  Dlg->Command(ui::IDCANCEL);
  Env.RunUntilIdle();
  EXPECT_EQ(Result, ui::IDCANCEL);
}

TEST_F(TcpIpDialogTest, UnansweredConnectGivesUpTwentyOneSecondsAfterThePress) {
  Open();
  Dlg->Item(res::kIdcTcpIpAddress).SetAddress({10, 9, 9, 9});
  Press();
  ASSERT_TRUE(DeadlineArmed());
  Env.AdvanceBy(20999ms);
  EXPECT_NE(Status(), "Disconnected");
  EXPECT_TRUE(Dlg->IsConnecting());
  EXPECT_TRUE(Wizard.Client.SocketOpen());
  EXPECT_EQ(Env.SocketsOpened(), 9);  // the press, then 2 s and every 2.5 s up to 19.5 s
  EXPECT_EQ(Wizard.Failed, 0);

  Env.AdvanceBy(1ms);
  // Failed as a Cancel fails it: the client closed, the current attempt reported, the wizard told.
  EXPECT_EQ(Wizard.Failed, 1);
  EXPECT_FALSE(Wizard.Client.SocketOpen());
  EXPECT_EQ(Env.SocketsOpen(), 0);
  EXPECT_EQ(Status(), "Disconnected");
  EXPECT_FALSE(Dlg->IsConnecting());
  EXPECT_FALSE(DeadlineArmed());
  EXPECT_FALSE(Dlg->Item(res::kIdcTcpIpConnect).IsEnabled());  // as after any reported failure

  Env.AdvanceBy(10s);
  EXPECT_EQ(Env.SocketsOpened(), 9);
  EXPECT_EQ(Status(), "Disconnected");
  Dlg->Command(ui::IDCANCEL);
  Env.RunUntilIdle();
  EXPECT_EQ(Result, ui::IDCANCEL);
}

TEST_F(TcpIpDialogTest, ConnectedJustBeforeTheDeadlineKeepsTheConnection) {
  // Eight attempts are lost; the ninth, at 19.5 s, is accepted a second later.
  auto& unit = Env.Endpoint(kStoredUnit);
  for (int i = 0; i < 8; ++i) unit.Push(ConnectOutcome::Pending);
  unit.Listening = true;
  unit.ConnectDelay = 1000ms;
  Open();
  Press();
  Env.AdvanceBy(20499ms);
  EXPECT_NE(Status(), "Connected");
  Env.AdvanceBy(1ms);
  EXPECT_EQ(Status(), "Connected");
  EXPECT_EQ(unit.Connects(), 9);
  EXPECT_FALSE(DeadlineArmed());

  Env.AdvanceBy(500ms);  // where the deadline would have been
  EXPECT_EQ(Status(), "Connected");
  EXPECT_TRUE(Wizard.Client.ReceiveActive());
  EXPECT_TRUE(unit.Last()->IsOpen());
  EXPECT_EQ(Wizard.Failed, 0);
  Env.AdvanceBy(500ms);
  EXPECT_EQ(Result, ui::IDOK);
  EXPECT_TRUE(unit.Last()->IsOpen());
}

TEST_F(TcpIpDialogTest, DeadlineStopsTheAttemptsEvenWhenTheWizardNeverAnswers) {
  Wizard.Answer = false;
  Open();
  Dlg->Item(res::kIdcTcpIpAddress).SetAddress({10, 9, 9, 9});
  Press();
  Env.AdvanceBy(21s);
  EXPECT_EQ(Wizard.Failed, 1);  // the client was closed
  EXPECT_EQ(Env.SocketsOpen(), 0);
  const std::string frozen = Status();
  Env.AdvanceBy(10s);
  EXPECT_EQ(Env.SocketsOpened(), 9);  // no further attempt, though nobody told the dialog
  EXPECT_EQ(Status(), frozen);
}

TEST_F(TcpIpDialogTest, CloseBoxDoesNothingInTheConnectedSecond) {
  Env.Endpoint(kStoredUnit).Listening = true;
  Open();
  Press();
  Env.RunUntilIdle();
  ASSERT_EQ(Status(), "Connected");

  Dlg->SysCommand(ui::Dialog::SC_CLOSE);
  Env.Loop().Post({Dlg->Id(), ui::WM_SYSCOMMAND, ui::Dialog::SC_CLOSE, 0, {}});  // the same from the queue
  Env.RunUntilIdle();
  EXPECT_TRUE(Wizard.Client.ReceiveActive());  // the new link stays
  EXPECT_TRUE(Env.Endpoint(kStoredUnit).Last()->IsOpen());
  EXPECT_EQ(Status(), "Connected");
  EXPECT_EQ(Result, -2);
  Env.AdvanceBy(1s);
  EXPECT_EQ(Result, ui::IDOK);
  EXPECT_TRUE(Wizard.Client.ReceiveActive());
}

TEST_F(TcpIpDialogTest, CloseBoxActsAsCancelWhileCancelIsEnabled) {
  Open();
  Press();
  Dlg->SysCommand(ui::Dialog::SC_CLOSE);  // during the attempt: the attempt fails, the dialog stays
  Env.RunUntilIdle();
  EXPECT_EQ(Status(), "Disconnected");
  EXPECT_TRUE(Dlg->Item(res::kIdcTcpIpConnect).IsEnabled());
  EXPECT_EQ(Result, -2);
  Dlg->SysCommand(ui::Dialog::SC_CLOSE);  // then it closes the dialog
  Env.RunUntilIdle();
  EXPECT_EQ(Result, ui::IDCANCEL);
}

// ---- Over a real loopback socket: the client's own threads, the system's connect

TEST(TcpIpDialogLoopbackTest, ConnectsToAListeningUnitAndClosesItself) {
  TempFolder folder;
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.51", &a.sin_addr);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t size = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size);
  vq::SettingsRecord record{};
  vq::WriteDefaultSettings(record);
  record.IpAddress[0] = 127, record.IpAddress[1] = 0, record.IpAddress[2] = 0, record.IpAddress[3] = 51;
  record.TcpPort = ntohs(a.sin_port);
  vq::WriteSettings(record);

  ui::ManualClock clock;
  ui::EventLoop loop{clock};
  {
    FakeWizard wizard{vq::SystemSocketApi()};
    int result = -2;
    auto dialog = std::make_unique<vq::CTcpIpConnectionDlg>();
    dialog->PortEditable = true;
    auto* dlg = dialog.get();
    ui::OpenModal(&wizard, std::move(dialog), [&](int r) { result = r; });
    loop.AdvanceBy(0ms);
    dlg->Command(res::kIdcTcpIpConnect);
    ASSERT_TRUE(vq::test::RunUntil(loop, [&] { return wizard.Connected == 1; }));
    loop.RunPending();
    EXPECT_EQ(dlg->Item(res::kIdcTcpIpStatus).Text(), "Connected");
    EXPECT_TRUE(wizard.Client.ReceiveActive());
    loop.AdvanceBy(1s);
    EXPECT_EQ(result, ui::IDOK);
  }
  ::close(listener);
}

}  // namespace
