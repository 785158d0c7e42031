// The serial channel on real pseudo-terminals, and on a fake port for what a pty cannot do.
#include <gtest/gtest.h>
#include <termios.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "link/pty_pair.h"
#include "link/serial_comm.h"
#include "link/test_window.h"
#include "shell/messages.h"
#include "shell/notify_windows.h"
#include "ui/services.h"

namespace {

using namespace std::chrono_literals;
using vq::test::RunUntil;

constexpr std::uint16_t kNotifyId = 8;

std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 31 + i / 256) & 0xFF);
  return v;
}

class SerialCommTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Pty.Ok());
    Host.Handler = [this](const ui::Message& m) {
      if (m.Id != vq::WM_SERIAL_RX || !Drain) return;
      EXPECT_EQ(m.WParam, kNotifyId);
      std::uint8_t b = 0;
      while (Comm.GetByte(b)) Received.push_back(b);
      if (SlowConsumer) std::this_thread::sleep_for(200us);
    };
  }

  ui::ManualClock Clock;
  ui::EventLoop Loop{Clock};
  vq::test::HostWindow Host;
  vq::test::NotifyTo Notify{vq::g_hSerialNotifyWnd, Host};
  vq::test::PtyPair Pty;
  vq::CSerialComm Comm;
  std::vector<std::uint8_t> Received;
  bool Drain = true;
  bool SlowConsumer = false;
};

TEST_F(SerialCommTest, BytesTravelBothWaysInOrder) {
  ASSERT_TRUE(Comm.Open(Pty.SlavePath, 115200, kNotifyId));
  EXPECT_EQ(Comm.Write("(OpenUB)"), 8u);
  const auto sent = Pty.Receive(8, 10s);
  EXPECT_EQ(std::string(sent.begin(), sent.end()), "(OpenUB)");

  const auto reply = Pattern(3000);
  ASSERT_TRUE(Pty.Send(reply));
  ASSERT_TRUE(RunUntil(Loop, [&] { return Received.size() >= reply.size(); }));
  EXPECT_EQ(Received, reply);
}

TEST_F(SerialCommTest, FullRingKeeps1023BytesAndTheKernelTheRest) {
  Drain = false;
  ASSERT_TRUE(Comm.Open(Pty.SlavePath, 115200, kNotifyId));
  const auto bytes = Pattern(2500);
  ASSERT_TRUE(Pty.Send(bytes));
  ASSERT_TRUE(RunUntil(Loop, [&] { return Comm.Ring().Count() == 1023; }));
  std::this_thread::sleep_for(50ms);
  Loop.RunPending();
  EXPECT_EQ(Comm.Ring().Count(), 1023u);  // the reader waits for room instead of dropping

  Drain = true;
  std::uint8_t b = 0;
  while (Comm.GetByte(b)) Received.push_back(b);  // taking bytes wakes the waiting reader
  ASSERT_TRUE(RunUntil(Loop, [&] { return Received.size() >= bytes.size(); }));
  EXPECT_EQ(Received, bytes);
}

TEST_F(SerialCommTest, SlowConsumerLosesNothingOfOneMebibyte) {
  SlowConsumer = true;
  ASSERT_TRUE(Comm.Open(Pty.SlavePath, 115200, kNotifyId));
  const auto bytes = Pattern(1 << 20);
  std::thread unit([&] { Pty.Send(bytes); });
  const bool all = RunUntil(Loop, [&] { return Received.size() >= bytes.size(); }, 120s);
  unit.join();
  ASSERT_TRUE(all) << Received.size();
  EXPECT_TRUE(Received == bytes);
}

TEST_F(SerialCommTest, PortInUseElsewhereFailsToOpen) {
  ASSERT_TRUE(Comm.Open(Pty.SlavePath, 57600, kNotifyId));
  vq::CSerialComm second;
  EXPECT_FALSE(second.Open(Pty.SlavePath, 57600, kNotifyId));
  EXPECT_EQ(second.LastOpenResult(), vq::DeviceResult::Busy);
  Comm.Close();
  EXPECT_TRUE(second.Open(Pty.SlavePath, 57600, kNotifyId));
}

TEST_F(SerialCommTest, MissingPortFailsToOpen) {
  EXPECT_FALSE(Comm.Open("/dev/no-such-port-here", 115200, kNotifyId));
  EXPECT_EQ(Comm.LastOpenResult(), vq::DeviceResult::NotFound);
  EXPECT_FALSE(Comm.IsOpen());
}

TEST_F(SerialCommTest, CloseDuringTheWaitEndsTheReaderWithoutNotification) {
  ASSERT_TRUE(Comm.Open(Pty.SlavePath, 115200, kNotifyId));
  std::this_thread::sleep_for(20ms);  // let the reader reach its wait
  Comm.Close();
  Loop.RunPending();
  EXPECT_EQ(Host.CountOf(vq::WM_SERIAL_RX), 0);

  // Bytes sent while closed are not read; the ring keeps what it had across Close and Open.
  ASSERT_TRUE(Comm.Open(Pty.SlavePath, 115200, kNotifyId));
  ASSERT_TRUE(Comm.Open(Pty.SlavePath, 115200, kNotifyId));  // reopening replaces the reader
  ASSERT_TRUE(Pty.Send({1, 2, 3}));
  ASSERT_TRUE(RunUntil(Loop, [&] { return Received.size() >= 3; }));
  EXPECT_EQ(Received, (std::vector<std::uint8_t>{1, 2, 3}));
}

struct LineCase {
  int Baud;
  speed_t Speed;
  bool HardwareFlow;
};

class SerialLineTest : public SerialCommTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SerialLineTest, LineSettingsReadBackFromThePort) {
  const auto c = GetParam();
  termios before{};
  ASSERT_EQ(::tcgetattr(Pty.Slave, &before), 0);
  before.c_iflag |= IXON | IXOFF;
  before.c_cflag = c.HardwareFlow ? (before.c_cflag | CRTSCTS) : (before.c_cflag & ~CRTSCTS);
  before.c_cflag |= PARENB | CSTOPB;
  ASSERT_EQ(::tcsetattr(Pty.Slave, TCSANOW, &before), 0);

  ASSERT_TRUE(Comm.Open(Pty.SlavePath, c.Baud, kNotifyId));
  termios t{};
  ASSERT_EQ(::tcgetattr(Pty.Slave, &t), 0);
  EXPECT_EQ(::cfgetispeed(&t), c.Speed);
  EXPECT_EQ(::cfgetospeed(&t), c.Speed);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB));
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.HardwareFlow);  // left as it was
}

INSTANTIATE_TEST_SUITE_P(Rates, SerialLineTest,
                         ::testing::Values(LineCase{115200, B115200, false}, LineCase{57600, B57600, true},
                                           LineCase{9600, B9600, false}),
                         [](const auto& info) { return "Baud" + std::to_string(info.param.Baud); });

TEST(SerialWriteDeadlineTest, OnlySlowRatesHaveAWriteDeadline) {
  EXPECT_EQ(vq::CSerialComm::WriteDeadline(9600, 10), std::chrono::milliseconds(20));
  EXPECT_EQ(vq::CSerialComm::WriteDeadline(19200, 10), std::chrono::milliseconds(10));
  EXPECT_EQ(vq::CSerialComm::WriteDeadline(57600, 10), std::nullopt);
  EXPECT_EQ(vq::CSerialComm::WriteDeadline(115200, 10), std::nullopt);
}

// A port that plays back scripted waits, for start-up failure and a vanishing device.
class FakePort : public vq::SerialPortDevice {
 public:
  vq::DeviceResult Open(const std::string&) override { return vq::DeviceResult::Ok; }
  vq::DeviceResult Configure(int) override { return vq::DeviceResult::Ok; }
  bool PrepareWait() override { return CanWait; }
  vq::WaitResult Wait(bool) override {
    ++Waits;
    std::lock_guard lock(Mutex);
    if (Script.empty()) return vq::WaitResult::Hangup;
    auto r = Script.front();
    Script.pop_front();
    return r;
  }
  void Wake() override {}
  long Read(std::uint8_t* buffer, std::size_t) override {
    buffer[0] = 0x42;
    return 1;
  }
  std::size_t Write(const std::uint8_t*, std::size_t n, std::optional<std::chrono::milliseconds>) override {
    return n;
  }
  void Close() override {}

  bool CanWait = true;
  std::atomic<int> Waits{0};
  std::mutex Mutex;
  std::deque<vq::WaitResult> Script;
};

class SerialFakePortTest : public ::testing::Test {
 protected:
  ui::ManualClock Clock;
  ui::EventLoop Loop{Clock};
  vq::test::HostWindow Host;
  vq::test::NotifyTo Notify{vq::g_hSerialNotifyWnd, Host};
  ui::RecordingMessageBoxService Boxes;
};

TEST_F(SerialFakePortTest, ReaderThatCannotStartIsReportedAndOpenFails) {
  auto port = std::make_unique<FakePort>();
  port->CanWait = false;
  vq::CSerialComm comm(std::move(port));
  EXPECT_FALSE(comm.Open("/dev/ttyUSB3", 115200, kNotifyId));
  ASSERT_EQ(Boxes.Texts.size(), 1u);
  EXPECT_EQ(Boxes.Texts[0], "Error while creating SerialWatchThread, /dev/ttyUSB3");
  EXPECT_FALSE(comm.IsOpen());
}

TEST_F(SerialFakePortTest, VanishingDeviceEndsTheReaderQuietly) {
  auto port = std::make_unique<FakePort>();
  FakePort* fake = port.get();
  fake->Script = {vq::WaitResult::Readable, vq::WaitResult::Readable, vq::WaitResult::Hangup};
  vq::CSerialComm comm(std::move(port));
  ASSERT_TRUE(comm.Open("/dev/ttyUSB3", 115200, kNotifyId));
  ASSERT_TRUE(RunUntil(Loop, [&] { return fake->Waits == 3 && Host.CountOf(vq::WM_SERIAL_RX) == 2; }));
  std::this_thread::sleep_for(20ms);
  Loop.RunPending();
  EXPECT_EQ(fake->Waits, 3);  // no more waits after the hang-up
  EXPECT_EQ(Host.CountOf(vq::WM_SERIAL_RX), 2);
  EXPECT_TRUE(Boxes.Texts.empty());
  comm.Close();
}

}  // namespace
