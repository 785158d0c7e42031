// The TCP/IP connection dialog in virtual time, under a small owner that plays the wizard: it lends
// its TCP client on WM_TCPDLG_READY and answers each current WM_TCP_CONNECT_DONE with WM_TCPDLG_RESULT.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "link/scripted_socket_api.h"
#include "link/tcp_client.h"
#include "link/tcpip_connection_dlg.h"
#include "link/test_window.h"
#include "res/tcpip_template.h"
#include "shell/messages.h"
#include "shell/notify_windows.h"
#include "shell/settings_file.h"
#include "ui/services.h"

namespace {

using namespace std::chrono_literals;
using Outcome = vq::test::ScriptedSocketApi::Outcome;
using vq::test::RunUntil;
namespace res = vq::res;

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
      if (ok) Client.SetSocketOpen();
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

class TcpIpDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vq-tcpdlg-XXXXXX";
    Folder = ::mkdtemp(pattern);
    Previous = std::filesystem::current_path();
    std::filesystem::current_path(Folder);  // the settings file lives in the current folder
  }
  void TearDown() override {
    std::filesystem::current_path(Previous);
    std::filesystem::remove_all(Folder);
  }

  // Opens the dialog modally over the wizard and lets the two exchange their first messages.
  void Open(bool portEditable = false) {
    auto dialog = std::make_unique<vq::CTcpIpConnectionDlg>();
    dialog->PortEditable = portEditable;
    Dlg = dialog.get();
    ui::OpenModal(&Wizard, std::move(dialog), [this](int r) { Result = r; });
    Loop.AdvanceBy(0ms);  // as many runs as the exchange takes
    ASSERT_EQ(Wizard.DialogWindow, Dlg->Id());
  }
  std::string Status() { return Dlg->Item(res::kIdcTcpIpStatus).Text(); }
  void Press() { Dlg->Command(res::kIdcTcpIpConnect); }
  bool DeadlineArmed() {
    return Loop.TimerPeriod(Dlg->Id(), vq::CTcpIpConnectionDlg::TIMER_CONNECT_DEADLINE).has_value();
  }
  bool WaitForStatus(const std::string& text) { return RunUntil(Loop, [&] { return Status() == text; }); }

  std::filesystem::path Folder, Previous;
  ui::ManualClock Clock;
  ui::EventLoop Loop{Clock};
  ui::RecordingMessageBoxService Boxes;
  vq::test::ScriptedSocketApi Api;
  FakeWizard Wizard{Api};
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
  Dlg->Item(res::kIdcTcpIpAddress).SetAddress({127, 0, 0, 9});
  Press();
  EXPECT_EQ(Status(), "Connecting.");
  EXPECT_TRUE(Dlg->Item(res::kIdcTcpIpStatus).IsVisible());
  EXPECT_FALSE(Dlg->Item(res::kIdcTcpIpConnect).IsEnabled());
  EXPECT_EQ(Api.Streams, 1);
  Press();  // a second press while connecting does nothing
  EXPECT_EQ(Api.Streams, 1);

  const std::vector<std::pair<const char*, int>> ticks = {
      {"Connecting...", 1},  {"Connecting....", 1}, {"Connecting.....", 1}, {"Connecting.", 2},
      {"Connecting..", 2},   {"Connecting...", 2},  {"Connecting....", 2},  {"Connecting.....", 2},
      {"Connecting.", 3},    {"Connecting..", 3}};
  for (const auto& [text, attempts] : ticks) {
    Loop.AdvanceBy(500ms);
    EXPECT_EQ(Status(), text);
    EXPECT_EQ(Api.Streams, attempts);
  }
  Loop.RunPending();
  EXPECT_EQ(Wizard.Targets, (std::vector<std::pair<int, std::string>>{{23, "127.0.0.9"}}));
  EXPECT_EQ(Wizard.Client.AddressPort(), 23);

  // Stored even though nothing connected.
  vq::SettingsRecord record{};
  vq::ReadSettings(record);
  EXPECT_EQ(std::vector<int>(record.IpAddress, record.IpAddress + 4), (std::vector<int>{127, 0, 0, 9}));
}

TEST_F(TcpIpDialogTest, CancelDuringTheAttemptFailsItAndLeavesTheDialogOpen) {
  Open();
  Press();
  for (int i = 0; i < 3; ++i) Loop.AdvanceBy(500ms);  // the animation is at its last text
  Dlg->Command(ui::IDCANCEL);
  ASSERT_TRUE(WaitForStatus("Disconnected"));
  EXPECT_FALSE(Dlg->IsConnecting());
  EXPECT_TRUE(Dlg->Item(res::kIdcTcpIpConnect).IsEnabled());
  Loop.AdvanceBy(5s);
  EXPECT_EQ(Status(), "Disconnected");  // no further attempts
  EXPECT_EQ(Api.Streams, 1);

  // Pressed again, and cancelled before the first tick, twice: the texts start over, never past the end.
  for (const char* expected : {"Connecting.....", "Connecting."}) {
    Press();
    EXPECT_EQ(Status(), expected);
    Dlg->Command(ui::IDCANCEL);
    ASSERT_TRUE(WaitForStatus("Disconnected"));
  }
  Dlg->Command(ui::IDCANCEL);
  Loop.RunPending();
  EXPECT_EQ(Result, ui::IDCANCEL);
}

TEST_F(TcpIpDialogTest, ConnectedClosesTheDialogOneSecondLaterWithCancelDisabled) {
  Api.Push(Outcome::Ok);
  Open();
  Press();
  ASSERT_TRUE(WaitForStatus("Connected"));
  EXPECT_FALSE(Dlg->Item(ui::IDCANCEL).IsEnabled());
  Loop.AdvanceBy(999ms);
  EXPECT_EQ(Result, -2);
  EXPECT_EQ(Status(), "Connected");  // the animation stopped
  Loop.AdvanceBy(1ms);
  EXPECT_EQ(Result, ui::IDOK);
}

TEST_F(TcpIpDialogTest, EditablePortIsReadAsAtoiReadsFiveCharactersAndStoredModulo65536) {
  Open(true);
  Dlg->Item(res::kIdcTcpIpPort).SetText("700001");
  Press();
  EXPECT_EQ(Dlg->Port(), 70000);
  EXPECT_EQ(Wizard.Client.AddressPort(), 70000 - 65536);
  vq::SettingsRecord record{};
  vq::ReadSettings(record);
  EXPECT_EQ(record.TcpPort, 70000 - 65536);
  Loop.RunPending();
  EXPECT_EQ(Wizard.Targets.at(0).first, 23);  // the target names the port the dialog was opened with
}

TEST_F(TcpIpDialogTest, ConnectWhileConnectedClosesTheConnectionFirst) {
  Api.Names["unit"] = htonl(INADDR_LOOPBACK);
  Api.Push(Outcome::Ok);
  Open();
  ASSERT_TRUE(Wizard.Client.Connect("unit", 23));
  ASSERT_TRUE(WaitForStatus("Connected"));  // the wizard answered the dialog too
  Wizard.Client.StartReceive();
  ASSERT_TRUE(Wizard.Client.ReceiveActive());

  Press();
  EXPECT_FALSE(Wizard.Client.ReceiveActive());
  EXPECT_EQ(Api.Streams, 2);
  ASSERT_TRUE(RunUntil(Loop, [&] { return Wizard.Closed == 1; }));
}

TEST_F(TcpIpDialogTest, ReportedFailureShowsDisconnectedAndEndsTheAttempts) {
  Api.Push(Outcome::Refused);
  Open();
  Dlg->Item(res::kIdcTcpIpAddress).SetAddress({255, 255, 255, 255});
  Press();
  EXPECT_EQ(Boxes.Texts, std::vector<std::string>{"Error: Invalid Host IP"});
  ASSERT_TRUE(WaitForStatus("Disconnected"));
  EXPECT_FALSE(Dlg->Item(res::kIdcTcpIpConnect).IsEnabled());  // usable again only after a Cancel
  Loop.AdvanceBy(5s);
  EXPECT_EQ(Api.Streams, 1);
  Dlg->Command(ui::IDCANCEL);
  Loop.RunPending();
  EXPECT_EQ(Result, ui::IDCANCEL);
}

TEST_F(TcpIpDialogTest, UnansweredConnectGivesUpTwentyOneSecondsAfterThePress) {
  Open();
  Press();
  ASSERT_TRUE(DeadlineArmed());
  Loop.AdvanceBy(20999ms);
  EXPECT_NE(Status(), "Disconnected");
  EXPECT_TRUE(Dlg->IsConnecting());
  EXPECT_TRUE(Wizard.Client.SocketOpen());
  EXPECT_EQ(Api.Streams, 9);  // the press, then 2 s and every 2.5 s up to 19.5 s
  EXPECT_EQ(Wizard.Failed, 0);

  Loop.AdvanceBy(1ms);
  // Failed as a Cancel fails it: the client closed, the current attempt reported, the wizard told.
  EXPECT_EQ(Wizard.Failed, 1);
  EXPECT_FALSE(Wizard.Client.SocketOpen());
  EXPECT_EQ(Status(), "Disconnected");
  EXPECT_FALSE(Dlg->IsConnecting());
  EXPECT_FALSE(DeadlineArmed());
  EXPECT_FALSE(Dlg->Item(res::kIdcTcpIpConnect).IsEnabled());  // as after any reported failure

  Loop.AdvanceBy(10s);
  EXPECT_EQ(Api.Streams, 9);
  EXPECT_EQ(Status(), "Disconnected");
  Dlg->Command(ui::IDCANCEL);
  Loop.RunPending();
  EXPECT_EQ(Result, ui::IDCANCEL);
}

TEST_F(TcpIpDialogTest, ConnectedJustBeforeTheDeadlineKeepsTheConnection) {
  Wizard.Answer = false;  // the result is told by hand, half a second before the deadline
  Open();
  Press();
  Loop.AdvanceBy(20500ms);
  Loop.Post({Dlg->Id(), vq::WM_TCPDLG_RESULT, 1, 0, {}});
  Loop.RunPending();
  EXPECT_EQ(Status(), "Connected");
  EXPECT_FALSE(DeadlineArmed());

  Loop.AdvanceBy(500ms);  // where the deadline would have been
  EXPECT_EQ(Status(), "Connected");
  EXPECT_TRUE(Wizard.Client.SocketOpen());
  EXPECT_EQ(Wizard.Failed, 0);
  Loop.AdvanceBy(500ms);
  EXPECT_EQ(Result, ui::IDOK);
}

TEST_F(TcpIpDialogTest, ReportedFailureDisarmsTheDeadline) {
  Api.Push(Outcome::Refused);
  Open();
  Press();
  ASSERT_TRUE(WaitForStatus("Disconnected"));
  EXPECT_FALSE(DeadlineArmed());
  Loop.AdvanceBy(30s);
  EXPECT_EQ(Wizard.Failed, 1);
  EXPECT_EQ(Api.Streams, 1);
}

TEST_F(TcpIpDialogTest, CloseBoxDoesNothingInTheConnectedSecond) {
  Api.Push(Outcome::Ok);
  Open();
  Press();
  ASSERT_TRUE(WaitForStatus("Connected"));
  Wizard.Client.StartReceive();  // as the wizard does on success

  Dlg->SysCommand(ui::Dialog::SC_CLOSE);
  Loop.Post({Dlg->Id(), ui::WM_SYSCOMMAND, ui::Dialog::SC_CLOSE, 0, {}});  // the same from the queue
  Loop.RunPending();
  EXPECT_TRUE(Wizard.Client.ReceiveActive());  // the new link stays
  EXPECT_EQ(Status(), "Connected");
  EXPECT_EQ(Result, -2);
  Loop.AdvanceBy(1s);
  EXPECT_EQ(Result, ui::IDOK);
  EXPECT_TRUE(Wizard.Client.ReceiveActive());
}

TEST_F(TcpIpDialogTest, CloseBoxActsAsCancelWhileCancelIsEnabled) {
  Open();
  Press();
  Dlg->SysCommand(ui::Dialog::SC_CLOSE);  // during the attempt: the attempt fails, the dialog stays
  ASSERT_TRUE(WaitForStatus("Disconnected"));
  EXPECT_TRUE(Dlg->Item(res::kIdcTcpIpConnect).IsEnabled());
  EXPECT_EQ(Result, -2);
  Dlg->SysCommand(ui::Dialog::SC_CLOSE);  // then it closes the dialog
  Loop.RunPending();
  EXPECT_EQ(Result, ui::IDCANCEL);
}

}  // namespace
