// The links in virtual time with the simulated unit behind them, driven the way the wizards drive
// theirs: a 50 ms window timer sends the open request on each tick, the replies are read back on the
// UI thread, and a wait fails on the tick that finds its counter at 20.
#include <gtest/gtest.h>

#include "link/serial_comm.h"
#include "link/tcp_client.h"
#include "shell/messages.h"
#include "shell/notify_windows.h"
#include "support/host_window.h"
#include "support/link_environment.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kNotifyId = 8;
constexpr int kTimerLink = 1;
constexpr const char* kPort = "/dev/ttyUSB0";

// A controller in miniature: on each tick of its link timer it sends the open request until a reply
// has come, and gives up on the tick that finds 20 unanswered ticks.
class Prober : public vq::test::HostWindow {
 public:
  void Start() { SetTimer(kTimerLink, 50); }
  void OnTimer(int timerId) override {
    HostWindow::OnTimer(timerId);
    if (timerId != kTimerLink) return;
    if (Answered()) {
      KillTimer(kTimerLink);
    } else if (Waited == 20) {
      Failed = true;
      KillTimer(kTimerLink);
    } else {
      ++Waited;
      Send();
    }
  }
  bool Answered() const { return Reply.find(')') != std::string::npos; }

  std::function<void()> Send;
  std::string Reply;  // the bytes received, as the wizard's parser would see them
  int Waited = 0;
  bool Failed = false;
};

class LinkEnvironmentTest : public ::testing::Test {
 protected:
  // The serial side of a wizard: opens the port, sends on each tick, drains the ring on WM_SERIAL_RX.
  void UseSerial(const char* request) {
    ASSERT_TRUE(Serial.Open(kPort, 115200, kNotifyId));
    Wizard.Send = [this, request] { Serial.Write(request); };
    Wizard.Handler = [this](const ui::Message& m) {
      if (m.Id != vq::WM_SERIAL_RX) return;
      std::uint8_t b = 0;
      while (Serial.GetByte(b)) Wizard.Reply += static_cast<char>(b);
    };
  }
  // The TCP side: connects, starts receiving on success, sends on each tick, keeps each block.
  void UseTcp(const std::string& address, int port, const char* request) {
    Wizard.Send = [this, request] { Tcp.Send(request); };
    Wizard.Handler = [this](const ui::Message& m) {
      if (m.Id == vq::WM_TCP_CONNECT_DONE && m.WParam == 0 && Tcp.IsCurrentAttempt(m.LParam)) {
        Tcp.SetSocketOpen();
        Tcp.StartReceive();
      }
      if (m.Id == vq::WM_TCP_RX) Wizard.Reply.append(m.Bytes().begin(), m.Bytes().end());
    };
    ASSERT_TRUE(Tcp.Connect(address, port));
    Env.RunUntilIdle();
    ASSERT_TRUE(Tcp.ReceiveActive());
  }
  // Connects anew, sends one request and gives back what came.
  std::string AskOverTcp(const std::string& address, int port, const char* request) {
    Wizard.Reply.clear();
    UseTcp(address, port, request);
    Tcp.Send(request);
    Env.RunUntilIdle();
    return Wizard.Reply;
  }

  vq::test::LinkEnvironment Env;
  Prober Wizard;
  vq::test::NotifyTo SerialNotify{vq::g_hSerialNotifyWnd, Wizard};
  vq::test::NotifyTo TcpNotify{vq::g_hTcpNotifyWnd, Wizard};
  vq::CSerialComm Serial{Env.MakeSerialDevice()};
  vq::CTcpClient Tcp{Env.Sockets()};
};

struct ModeCase {
  vqsim::Mode Mode;
  const char* Reply;
};

TEST_F(LinkEnvironmentTest, UnitBehindTheSerialPortAnswersTheOpenRequestOnTheFirstTick) {
  for (const ModeCase c : {ModeCase{vqsim::Mode::BootLoader, "(BOOTLOAD)"},
                           ModeCase{vqsim::Mode::Application, "(MATRIXAPP)"}}) {
    SCOPED_TRACE(c.Reply);
    vq::test::LinkEnvironment env;
    env.AddSerialUnit(kPort, {.StartMode = c.Mode});
    Prober wizard;
    vq::test::NotifyTo notify{vq::g_hSerialNotifyWnd, wizard};
    vq::CSerialComm serial(env.MakeSerialDevice());
    ASSERT_TRUE(serial.Open(kPort, 115200, kNotifyId));
    wizard.Send = [&] { serial.Write("(OpenUB)"); };
    wizard.Handler = [&](const ui::Message& m) {
      std::uint8_t b = 0;
      if (m.Id == vq::WM_SERIAL_RX) {
        while (serial.GetByte(b)) wizard.Reply += static_cast<char>(b);
      }
    };
    wizard.Start();
    env.AdvanceBy(49ms);
    EXPECT_EQ(wizard.Waited, 0);
    env.AdvanceBy(1ms);
    EXPECT_EQ(wizard.Reply, c.Reply);
    env.AdvanceBy(50ms);
    EXPECT_EQ(wizard.Waited, 1);  // answered: no second request
    EXPECT_EQ(env.Port(kPort).Written(), "(OpenUB)");
  }
}

TEST_F(LinkEnvironmentTest, SilentUnitOnTheSerialPortFailsTheWaitOnThe21stTickExactly) {
  Env.AddSerialUnit(kPort, {.Silent = true});
  ASSERT_NO_FATAL_FAILURE(UseSerial("(OpenUB)"));
  Wizard.Start();
  Env.AdvanceBy(21 * 50ms - 1ms);
  EXPECT_FALSE(Wizard.Failed);
  EXPECT_EQ(Wizard.Waited, 20);
  Env.AdvanceBy(1ms);
  EXPECT_TRUE(Wizard.Failed);
  EXPECT_EQ(Wizard.Ticks[kTimerLink], 21);
  EXPECT_EQ(Env.Port(kPort).Written().size(), 20 * std::string("(OpenUB)").size());
  EXPECT_TRUE(Wizard.Reply.empty());
}

TEST_F(LinkEnvironmentTest, UnitOnTheNetworkAnswersOverTcp) {
  Env.AddTcpUnit({.StartMode = vqsim::Mode::BootLoader});
  ASSERT_NO_FATAL_FAILURE(UseTcp("192.168.1.100", 23, "(OpenIP)"));
  Wizard.Start();
  Env.AdvanceBy(50ms);
  EXPECT_EQ(Wizard.Reply, "(BOOTLOAD)");
}

TEST_F(LinkEnvironmentTest, SilentUnitOnTheNetworkFailsTheWaitOnThe21stTickExactly) {
  Env.AddTcpUnit({.Silent = true});
  ASSERT_NO_FATAL_FAILURE(UseTcp("192.168.1.100", 23, "(OpenIP)"));
  Wizard.Start();
  Env.AdvanceBy(21 * 50ms - 1ms);
  EXPECT_FALSE(Wizard.Failed);
  Env.AdvanceBy(1ms);
  EXPECT_TRUE(Wizard.Failed);
  EXPECT_EQ(Env.Endpoint("192.168.1.100:23").Last()->Written().size(), 20 * std::string("(OpenIP)").size());
}

TEST_F(LinkEnvironmentTest, TimedAnswersArriveAtTheirVirtualTimes) {
  Env.AddSerialUnit(kPort);
  ASSERT_NO_FATAL_FAILURE(UseSerial(""));
  std::vector<std::pair<long long, std::string>> arrivals;  // (ms, text) per notification
  Wizard.Handler = [&](const ui::Message& m) {
    if (m.Id != vq::WM_SERIAL_RX) return;
    std::string text;
    std::uint8_t b = 0;
    while (Serial.GetByte(b)) text += static_cast<char>(b);
    arrivals.emplace_back(Env.Now().count(), text);
  };
  Serial.Write("SPCEDIDAD02\r");  // all eight inputs, one EDID line every 300 ms
  Env.AdvanceBy(3s);
  ASSERT_EQ(arrivals.size(), 9u);
  EXPECT_EQ(arrivals[0], std::make_pair(0LL, std::string("SPCEDIDAD02\r\n")));
  for (int input = 1; input <= 8; ++input) {
    SCOPED_TRACE(input);
    EXPECT_EQ(arrivals[input].first, input * 300);
    EXPECT_NE(arrivals[input].second.find("Input 0" + std::to_string(input) + " EDID D02 Succesfully"),
              std::string::npos);
  }
  EXPECT_NE(arrivals.back().second.find("</user>"), std::string::npos);
}

TEST_F(LinkEnvironmentTest, UnitRestartingDropsTheConnectionAndListensAgainAfterItsDelay) {
  Env.AddTcpUnit({.RestartDelay = 3000ms});
  ASSERT_NO_FATAL_FAILURE(UseTcp("192.168.1.100", 23, "(JUMPBP)"));
  Tcp.Send("(JUMPBP)");
  Env.RunUntilIdle();
  EXPECT_EQ(Wizard.Reply, "(DONE)");
  EXPECT_EQ(Wizard.CountOf(vq::WM_TCP_CLOSED), 1);  // after the reply

  ASSERT_TRUE(Tcp.Connect("192.168.1.100", 23));
  Env.AdvanceBy(2999ms);
  EXPECT_EQ(Wizard.Messages.back().Id, vq::WM_TCP_CONNECT_DONE);
  EXPECT_EQ(Wizard.Messages.back().WParam, static_cast<std::uintptr_t>(-1));  // refused while restarting

  Env.AdvanceBy(1ms);
  EXPECT_EQ(AskOverTcp("192.168.1.100", 23, "(OpenIP)"), "(BOOTLOAD)");
}

TEST_F(LinkEnvironmentTest, UnitGivenANewAddressListensThereAfterItsNetworkRestart) {
  vqsim::Unit& unit = Env.AddTcpUnit({.RestartDelay = 3000ms});
  ASSERT_NO_FATAL_FAILURE(UseTcp("192.168.1.100", 23, "(OpenIP)"));
  Tcp.Send("(SaveIP<C0A80107>)(SavePT<1800>)(AppNET)");  // 192.168.1.7, port 24 (low byte first)
  Env.RunUntilIdle();
  EXPECT_EQ(Wizard.Reply, "(DONE)(DONE)(DONE)");
  EXPECT_EQ(Wizard.CountOf(vq::WM_TCP_CLOSED), 1);

  Env.AdvanceBy(3000ms);
  EXPECT_EQ(unit.ListenPort(), 24);
  EXPECT_FALSE(Env.Endpoint("192.168.1.100:23").Listening);
  EXPECT_EQ(AskOverTcp("192.168.1.7", 24, "(OpenIP)"), "(MATRIXAPP)");
}

TEST_F(LinkEnvironmentTest, PortsWithoutAUnitAndScriptedPortsSitBesideAUnitsPort) {
  Env.Port("/dev/ttyS0");  // there, but nothing answers
  Env.Port("/dev/ttyS1").Answer(vq::test::Script().On("(ReadDN)", "(SCRIPTED)").On("(OpenUB)", "(BOOTLOAD)"));
  Env.AddSerialUnit(kPort);
  std::string replies;
  Wizard.Handler = [&](const ui::Message& m) {
    std::uint8_t b = 0;
    if (m.Id == vq::WM_SERIAL_RX) {
      while (Serial.GetByte(b)) replies += static_cast<char>(b);
    }
  };
  for (const char* path : {"/dev/ttyS0", "/dev/ttyS1", kPort}) {
    ASSERT_TRUE(Serial.Open(path, 115200, kNotifyId)) << path;
    // One write carries both requests in a row, split in an odd place.
    Serial.Write("(OpenUB)(Re");
    Serial.Write("adDN)");
    Env.RunUntilIdle();
    replies += '|';
  }
  EXPECT_EQ(replies, "|(BOOTLOAD)(SCRIPTED)|(MATRIXAPP)(VERIV-MX88)|");
}

TEST_F(LinkEnvironmentTest, UnitThatDropsTheConnectionClosesItAfterItsLastAnswer) {
  Env.AddTcpUnit({.StartMode = vqsim::Mode::BootLoader, .CloseAfterSubBlocks = 0});
  ASSERT_NO_FATAL_FAILURE(UseTcp("192.168.1.100", 23, "(OpenIP)"));
  for (const char* step : {"(DownFW)", "S", "01", "00", "O", "0123456789ABCDEF0123456789ABCDEF"}) {
    Tcp.Send(step);
  }
  Env.RunUntilIdle();
  EXPECT_EQ(Wizard.Reply, "(OKAY)A0100A");  // the sub-block is not answered: the connection is gone
  EXPECT_EQ(Wizard.CountOf(vq::WM_TCP_CLOSED), 1);
  EXPECT_EQ(Wizard.Messages.back().Id, vq::WM_TCP_CLOSED);
  EXPECT_EQ(Tcp.Send("X"), 0u);
}

}  // namespace
