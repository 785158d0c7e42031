// The serial channel: in virtual time on the port double, on real pseudo-terminals for what the
// operating system does (line settings, exclusive use, a stuck port, the reader thread), and on small
// fake ports for the reader's start and end.
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "link/serial_comm.h"
#include "shell/messages.h"
#include "shell/notify_windows.h"
#include "support/host_window.h"
#include "support/link_environment.h"
#include "support/pty_pair.h"
#include "ui/misuse.h"
#include "ui/services.h"

namespace {

using namespace std::chrono_literals;
using vq::test::RunUntil;

constexpr std::uint16_t kNotifyId = 8;
constexpr const char* kPort = "/dev/ttyUSB0";

// Consecutive bytes step by 31, and i / 256 shifts each block of 256 by one: index 0 gives 0,
// index 1 gives 31, index 256 gives 1. A lost, repeated or swapped block of 256 therefore changes
// the data, which only repeats after 65536 bytes.
std::string Pattern(std::size_t n) {
  std::string v(n, '\0');
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<char>((i * 31 + i / 256) & 0xFF);
  return v;
}

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// ---- In virtual time, on the port double

class SerialVirtualTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each serial message is counted, and with Drain on the ring is emptied until GetByte returns
    // false. With Drain off the bytes stay in the ring, which is how the tests fill it.
    Host.Handler = [this](const ui::Message& m) {
      if (m.Id != vq::WM_SERIAL_RX) return;
      EXPECT_EQ(m.WParam, kNotifyId);
      ++Notifications;
      if (!Drain) return;
      std::uint8_t b = 0;
      while (Comm.GetByte(b)) Received.push_back(static_cast<char>(b));
    };
  }

  // The order of these members matters: Port refers into Env, Notify takes Host, and Comm takes a
  // device made by Env. Destruction runs backwards, so Comm goes before all of them.
  vq::test::LinkEnvironment Env;
  vq::test::VirtualSerialPort& Port = Env.Port(kPort);
  vq::test::HostWindow Host;
  vq::test::NotifyTo Notify{vq::g_hSerialNotifyWnd, Host};
  vq::CSerialComm Comm{Env.MakeSerialDevice()};
  std::string Received;
  int Notifications = 0;
  bool Drain = true;
};

TEST_F(SerialVirtualTest, RequestAndReplyTravelInOrderOnTheUiThread) {
  // More than the ring holds, so the reply needs three fills: 1023, 1023 and 954 bytes.
  const std::string reply = Pattern(3000);
  Port.Answer(vq::test::Script().On("(OpenUB)", reply));
  ASSERT_TRUE(Comm.Open(kPort, 115200, kNotifyId));
  EXPECT_EQ(Port.Baud(), 115200);

  EXPECT_EQ(Comm.Write("(Open"), 5u);
  Env.RunUntilIdle();
  EXPECT_EQ(Notifications, 0);  // half a request gets no answer
  EXPECT_EQ(Comm.Write("UB)"), 3u);
  EXPECT_EQ(Port.Written(), "(OpenUB)");
  Env.RunUntilIdle();
  EXPECT_EQ(Received, reply);
  // The ring takes at most 1023 bytes a time; each delivery is one notification.
  EXPECT_EQ(Notifications, 3);
}

TEST_F(SerialVirtualTest, FullRingKeeps1023BytesAndThePortTheRestUntilThereIsRoom) {
  // Nobody takes bytes, so the first delivery fills the ring and 2500 - 1023 = 1477 bytes have to
  // wait in the port. With no room there is no second delivery, hence the single notification.
  Drain = false;
  ASSERT_TRUE(Comm.Open(kPort, 115200, kNotifyId));
  const std::string bytes = Pattern(2500);
  Port.Send(bytes);
  Env.RunUntilIdle();
  EXPECT_EQ(Comm.Ring().Count(), 1023u);
  EXPECT_EQ(Port.Waiting(), 2500u - 1023u);
  EXPECT_EQ(Notifications, 1);

  // Taking bytes makes room: the rest follows on the next turn of the loop, nothing is lost.
  Drain = true;
  // This loop takes the 1023 bytes already held. The other 1477 are more than one ring holds and
  // arrive through the handler, which drains again.
  std::uint8_t b = 0;
  while (Comm.GetByte(b)) Received.push_back(static_cast<char>(b));
  Env.RunUntilIdle();
  EXPECT_EQ(Port.Waiting(), 0u);
  EXPECT_EQ(Received, bytes);
}

TEST_F(SerialVirtualTest, OneMebibyteThroughASlowConsumerLosesNothing) {
  // The consumer takes at most 300 bytes every 10 ms instead of draining on each notification.
  Drain = false;
  constexpr int kTake = 1;
  Host.TimerHandler = [this](int) {
    std::uint8_t b = 0;
    // The count is tested before GetByte is called. The other way round, a 301st byte would be
    // taken from the ring and then dropped.
    for (int i = 0; i < 300 && Comm.GetByte(b); ++i) Received.push_back(static_cast<char>(b));
  };
  Host.SetTimer(kTake, 10);
  ASSERT_TRUE(Comm.Open(kPort, 115200, kNotifyId));
  const std::string bytes = Pattern(1 << 20);
  Port.Send(bytes);
  Env.AdvanceBy(1000ms);
  // 1000 ms hold 100 ticks of 10 ms, and each tick found a full 300 bytes because the ring was
  // refilled in between.
  EXPECT_EQ(Received.size(), 100u * 300u);
  // A byte is in the ring, in the port or already received, so the three counts must add up to
  // everything sent, even halfway through.
  EXPECT_EQ(Comm.Ring().Count() + Port.Waiting() + Received.size(), bytes.size());
  while (Received.size() < bytes.size() && Env.Now() < 3600s) Env.AdvanceBy(1000ms);
  // At 300 bytes a tick, 1048576 bytes take 3496 ticks, about 35 s of virtual time; the limit of
  // 3600 s only ends the loop if bytes stop coming. Comparing inside EXPECT_TRUE keeps a failure
  // from printing both megabytes.
  EXPECT_TRUE(Received == bytes);
}

struct OpenFailureCase {
  const char* Name;
  vq::DeviceResult Result;
};

TEST_F(SerialVirtualTest, OpenFailuresAreReportedPerPath) {
  const OpenFailureCase cases[] = {{"/dev/ttyS4", vq::DeviceResult::Busy},
                                   {"/dev/ttyS5", vq::DeviceResult::Denied},
                                   {"/dev/ttyS6", vq::DeviceResult::Unsupported}};
  // All results are set before the first Open, so a result that reached the wrong path would show
  // in the second loop.
  for (const auto& c : cases) Env.Port(c.Name).OpenResult = c.Result;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_FALSE(Comm.Open(c.Name, 115200, kNotifyId));
    EXPECT_EQ(Comm.LastOpenResult(), c.Result);
    EXPECT_FALSE(Comm.IsOpen());
  }
  EXPECT_FALSE(Comm.Open("/dev/ttyS7", 115200, kNotifyId));  // never named: not there
  EXPECT_EQ(Comm.LastOpenResult(), vq::DeviceResult::NotFound);

  // One port fails, another opens: only the good one is held.
  EXPECT_TRUE(Comm.Open(kPort, 57600, kNotifyId));
  EXPECT_TRUE(Port.IsOpen());
}

TEST_F(SerialVirtualTest, PortWhoseConfigurationFailsIsLetGo) {
  Port.ConfigureResult = vq::DeviceResult::Unsupported;
  EXPECT_FALSE(Comm.Open(kPort, 115200, kNotifyId));
  EXPECT_EQ(Comm.LastOpenResult(), vq::DeviceResult::Unsupported);
  EXPECT_FALSE(Port.IsOpen());

  Port.ConfigureResult = vq::DeviceResult::Ok;
  // Comm still exists here, so this Open can only succeed if Comm let go of the port after the
  // failed configuration. A port still held would answer Busy.
  vq::CSerialComm other(Env.MakeSerialDevice());
  EXPECT_TRUE(other.Open(kPort, 115200, kNotifyId));
}

TEST_F(SerialVirtualTest, PortInUseByAnotherChannelIsBusyUntilClosed) {
  ASSERT_TRUE(Comm.Open(kPort, 115200, kNotifyId));
  vq::CSerialComm second(Env.MakeSerialDevice());
  EXPECT_FALSE(second.Open(kPort, 115200, kNotifyId));
  EXPECT_EQ(second.LastOpenResult(), vq::DeviceResult::Busy);
  Comm.Close();
  EXPECT_TRUE(second.Open(kPort, 115200, kNotifyId));
}

TEST_F(SerialVirtualTest, HangUpStopsBytesAndWritesUntilThePortIsOpenedAgain) {
  Port.Answer(vq::test::Script().On("?", "!"));
  ASSERT_TRUE(Comm.Open(kPort, 115200, kNotifyId));
  Port.HangUp();
  Port.Send("lost");
  EXPECT_EQ(Comm.Write("?"), 0u);
  Env.RunUntilIdle();
  EXPECT_EQ(Notifications, 0);

  // Opened again without a Close in between: Open itself has to replace the port that hung up.
  ASSERT_TRUE(Comm.Open(kPort, 115200, kNotifyId));
  EXPECT_EQ(Comm.Write("?"), 1u);
  Env.RunUntilIdle();
  EXPECT_EQ(Received, "!");
}

TEST_F(SerialVirtualTest, BytesLeftInTheRingSurviveCloseAndOpen) {
  Drain = false;
  ASSERT_TRUE(Comm.Open(kPort, 115200, kNotifyId));
  Port.Send("abc");
  // The loop must run before Close, so that "abc" has moved from the port into the ring. The ring
  // belongs to the channel and is not cleared by Close or Open, while bytes sent to the closed
  // port are gone.
  Env.RunUntilIdle();
  Comm.Close();
  Port.Send("lost while closed");
  ASSERT_TRUE(Comm.Open(kPort, 115200, kNotifyId));
  Port.Send("d");
  // From here the handler drains again, so the notification for "d" also brings out "abc", oldest
  // bytes first.
  Drain = true;
  Env.RunUntilIdle();
  EXPECT_EQ(Received, "abcd");
}

// Ms is the whole deadline expected. Ten bytes at 9600 baud are 100 bits or 10.4 ms, rounded up to
// 11, which gives 111; 4096 bytes at 115200 baud are 355.6 ms, which gives 456.
struct DeadlineCase {
  int Baud;
  std::size_t Length;
  long long Ms;
};

// No bytes, or a baud rate of zero, leaves just the margin of 100 ms. The zero rate needs its own
// path, since the line time is a division by the rate.
TEST(SerialWriteDeadlineTest, EveryWriteHasTheLineTimeOfItsBytesPlusAMargin) {
  // 10 bits a byte at the baud rate, rounded up, plus 100 ms; never none, also at the fast rates.
  const DeadlineCase cases[] = {{9600, 10, 111},     {19200, 10, 106},   {57600, 8, 102},
                                {115200, 32, 103},   {115200, 0, 100},   {115200, 4096, 456},
                                {57600, 65536, 11478}, {0, 10, 100}};
  for (const auto& c : cases) {
    EXPECT_EQ(vq::CSerialComm::WriteDeadline(c.Baud, c.Length).count(), c.Ms) << c.Baud << " " << c.Length;
  }
}

TEST_F(SerialVirtualTest, WriteToAStuckPortEndsShortWithItsDeadline) {
  Port.Stuck = true;
  // Eight bytes give 101, 102 and 109 ms at these rates. All three differ, so a deadline still
  // computed from the rate of an earlier Open would fail the comparison.
  for (const int baud : {115200, 57600, 9600}) {
    SCOPED_TRACE(baud);
    ASSERT_TRUE(Comm.Open(kPort, baud, kNotifyId));
    EXPECT_EQ(Comm.Write("(OpenUB)"), 0u);
    EXPECT_EQ(Port.LastWriteDeadline(), vq::CSerialComm::WriteDeadline(baud, 8));
  }
}

// ---- On real pseudo-terminals

class SerialPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // pseudo-terminal.
    ASSERT_TRUE(Pty.Ok());
    Host.Handler = [this](const ui::Message& m) {
      if (m.Id != vq::WM_SERIAL_RX) return;
      EXPECT_EQ(m.WParam, kNotifyId);
      std::uint8_t b = 0;
      while (Comm.GetByte(b)) Received.push_back(b);
      // Runs on the loop's thread after each drain. The pause lets the reader thread get ahead, so
      // that it meets a full ring and has to wait for room.
      if (SlowConsumer) std::this_thread::sleep_for(200us);
    };
  }

  ui::ManualClock Clock;
  ui::EventLoop Loop{Clock};
  vq::test::HostWindow Host;
  vq::test::NotifyTo Notify{vq::g_hSerialNotifyWnd, Host};
  vq::test::PtyPair Pty;
  // Built without a device, unlike the channel of the virtual fixture, so Open works on the path
  // of a real terminal. It is declared after Host and Pty and so destroyed before them.
  vq::CSerialComm Comm;
  std::vector<std::uint8_t> Received;
  bool SlowConsumer = false;

  // Reads through the test's own descriptor of the port, until count bytes came or the deadline passed.
  std::vector<std::uint8_t> ReadOwnSlave(std::size_t count, std::chrono::milliseconds deadline) const {
    std::vector<std::uint8_t> got;
    const auto end = std::chrono::steady_clock::now() + deadline;
    // Polling in slices of 50 ms lets the deadline be checked even when nothing arrives. The
    // result can be shorter than count, after the deadline or a failed read, or longer, since one
    // read takes up to 64 bytes.
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
      pollfd p{Pty.Slave, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      std::uint8_t buffer[64];
      const ssize_t n = ::read(Pty.Slave, buffer, sizeof buffer);
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }
};

TEST_F(SerialPtyTest, BytesTravelBothWaysInOrder) {
  ASSERT_TRUE(Comm.Open(Pty.SlavePath, 115200, kNotifyId));
  EXPECT_EQ(Comm.Write("(OpenUB)"), 8u);
  const auto sent = Pty.Receive(8, 10s);
  EXPECT_EQ(std::string(sent.begin(), sent.end()), "(OpenUB)");

  const auto reply = Bytes(Pattern(3000));
  ASSERT_TRUE(Pty.Send(reply));
  // Waiting for at least the expected size, then comparing exactly, makes a surplus byte fail the
  // test as well as a missing one.
  ASSERT_TRUE(RunUntil(Loop, [&] { return Received.size() >= reply.size(); }));
  EXPECT_EQ(Received, reply);
}

TEST_F(SerialPtyTest, SlowConsumerLosesNothingOfOneMebibyte) {
  SlowConsumer = true;
  ASSERT_TRUE(Comm.Open(Pty.SlavePath, 115200, kNotifyId));
  const auto bytes = Bytes(Pattern(1 << 20));
  // Sending needs its own thread: a terminal buffers far less than a mebibyte, so Send can only
  // finish while the loop on this thread keeps draining the ring.
  std::thread unit([&] { Pty.Send(bytes); });
  const bool all = RunUntil(Loop, [&] { return Received.size() >= bytes.size(); }, 120s);
  // The join comes before the assertion, because a failed ASSERT returns from the test, and
  // destroying a thread that is still joinable terminates the program.
  unit.join();
  ASSERT_TRUE(all) << Received.size();
  EXPECT_TRUE(Received == bytes);
}

TEST_F(SerialPtyTest, PortInUseElsewhereFailsToOpen) {
  ASSERT_TRUE(Comm.Open(Pty.SlavePath, 57600, kNotifyId));
  // Both channels live in one process, so exclusive use has to hold between two opens of the same
  // process too.
  vq::CSerialComm second;
  EXPECT_FALSE(second.Open(Pty.SlavePath, 57600, kNotifyId));
  EXPECT_EQ(second.LastOpenResult(), vq::DeviceResult::Busy);
  Comm.Close();
  EXPECT_TRUE(second.Open(Pty.SlavePath, 57600, kNotifyId));
}

TEST_F(SerialPtyTest, PortWhoseConfigurationFailsIsClosedAndUnlocked) {
  EXPECT_FALSE(Comm.Open(Pty.SlavePath, 12345, kNotifyId));  // a rate the port cannot take
  EXPECT_EQ(Comm.LastOpenResult(), vq::DeviceResult::Unsupported);
  EXPECT_FALSE(Comm.IsOpen());
  // The path itself opened and only the rate was refused, so Comm had already claimed the port.
  // This second Open shows that the claim was given up.
  vq::CSerialComm second;
  EXPECT_TRUE(second.Open(Pty.SlavePath, 115200, kNotifyId));
}

TEST_F(SerialPtyTest, MissingPortFailsToOpen) {
  EXPECT_FALSE(Comm.Open("/dev/no-such-port-here", 115200, kNotifyId));
  EXPECT_EQ(Comm.LastOpenResult(), vq::DeviceResult::NotFound);
  EXPECT_FALSE(Comm.IsOpen());
}

TEST_F(SerialPtyTest, CloseEndsTheReaderWithoutAnotherNotification) {
  ASSERT_TRUE(Comm.Open(Pty.SlavePath, 115200, kNotifyId));
  ASSERT_TRUE(Pty.Send({7}));
  // Waiting for the first byte proves that the reader runs and that its message was handled, so
  // the count of one below is a firm starting point.
  ASSERT_TRUE(RunUntil(Loop, [&] { return Received.size() == 1; }));
  Comm.Close();  // joins the reader: nothing can be posted after this
  // Bytes that come after Close stay in the port: no reader is left to take them.
  ASSERT_TRUE(Pty.Send({8, 9}));
  EXPECT_EQ(ReadOwnSlave(2, 10s), (std::vector<std::uint8_t>{8, 9}));
  // Gives a message posted late its chance to arrive before the count is checked.
  Loop.RunPending();
  EXPECT_EQ(Host.CountOf(vq::WM_SERIAL_RX), 1);
  std::uint8_t left = 0;
  EXPECT_FALSE(Comm.GetByte(left));

  // A second Open replaces the reader.
  ASSERT_TRUE(Comm.Open(Pty.SlavePath, 115200, kNotifyId));
  ASSERT_TRUE(Comm.Open(Pty.SlavePath, 115200, kNotifyId));
  ASSERT_TRUE(Pty.Send({1, 2, 3}));
  // Four bytes in all: the 7 from the first session is still in Received, followed by 1, 2 and 3.
  ASSERT_TRUE(RunUntil(Loop, [&] { return Received.size() >= 4; }));
  EXPECT_EQ(Received, (std::vector<std::uint8_t>{7, 1, 2, 3}));
}

TEST_F(SerialPtyTest, WriteToAPortNobodyReadsEndsShortInsteadOfBlocking) {
  ASSERT_TRUE(Comm.Open(Pty.SlavePath, 115200, kNotifyId));
  // Fill what the pseudo-terminal buffers: the write that finds it full ends at its deadline, short.
  const std::string chunk(1024, 'x');
  // The bound of 4096 chunks, 4 MiB in all, keeps the test finite if the terminal never fills up.
  for (int writes = 0; writes < 4096; ++writes) {
    const auto start = std::chrono::steady_clock::now();
    if (Comm.Write(chunk) == chunk.size()) continue;
    // For 1024 bytes the deadline is 89 + 100 = 189 ms. A short write that returned sooner would
    // have given up at the first full buffer instead of waiting for room.
    EXPECT_GE(std::chrono::steady_clock::now() - start, vq::CSerialComm::WriteDeadline(115200, chunk.size()));
    return;
  }
  FAIL() << "every write went through";
}

// HardwareFlow is both the state set on the port before Open and the state expected after it.
struct LineCase {
  int Baud;
  speed_t Speed;
  bool HardwareFlow;
};

class SerialLineTest : public SerialPtyTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SerialLineTest, LineSettingsReadBackFromThePort) {
  const auto c = GetParam();
  termios before{};
  ASSERT_EQ(::tcgetattr(Pty.Slave, &before), 0);
  // The port first gets the opposite of what Open should set: software flow control, parity and
  // two stop bits. Otherwise the checks could pass on the terminal's defaults alone.
  before.c_iflag |= IXON | IXOFF;
  before.c_cflag = c.HardwareFlow ? (before.c_cflag | CRTSCTS) : (before.c_cflag & ~CRTSCTS);
  before.c_cflag |= PARENB | CSTOPB;
  ASSERT_EQ(::tcsetattr(Pty.Slave, TCSANOW, &before), 0);

  ASSERT_TRUE(Comm.Open(Pty.SlavePath, c.Baud, kNotifyId));
  // Line settings belong to the terminal and not to a descriptor, so the test's own descriptor
  // reads back what Comm configured.
  termios t{};
  ASSERT_EQ(::tcgetattr(Pty.Slave, &t), 0);
  EXPECT_EQ(::cfgetispeed(&t), c.Speed);
  EXPECT_EQ(::cfgetospeed(&t), c.Speed);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB));
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
  // Any of these would spoil binary data: ICANON holds bytes back until a line ends, ECHO sends
  // input back to the unit, and ISIG turns some byte values into signals. OPOST, checked next, can
  // rewrite newlines on output.
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.HardwareFlow);  // left as it was
}

INSTANTIATE_TEST_SUITE_P(Rates, SerialLineTest,
                         ::testing::Values(LineCase{115200, B115200, false}, LineCase{57600, B57600, true},
                                           LineCase{9600, B9600, false}),
                         [](const auto& info) { return "Baud" + std::to_string(info.param.Baud); });

// ---- The reader thread on fake ports

// A port that plays back scripted waits; a wait with nothing scripted blocks until Wake (or reports a
// hang-up when told to). It counts the readers inside Wait, to catch two at once.
class FakePort : public vq::SerialPortDevice {
 public:
  vq::DeviceResult Open(const std::string&) override { return vq::DeviceResult::Ok; }
  vq::DeviceResult Configure(int) override { return vq::DeviceResult::Ok; }
  bool PrepareWait() override { return CanWait; }
  vq::WaitResult Wait(vq::WaitFor) override {
    std::unique_lock lock(Mutex);
    ++Waits;
    ++Inside;
    MostInside = std::max(MostInside, Inside);
    Changed.notify_all();
    vq::WaitResult r = vq::WaitResult::Hangup;
    if (!Script.empty()) {
      r = Script.front();
      Script.pop_front();
    } else if (BlockWhenIdle) {
      // Waiting releases Mutex, so Wake and WaitForReader can get in. Woken is a stored flag, so a
      // Wake that comes before this wait still ends it; it is cleared afterwards so that one Wake
      // ends one idle wait.
      Changed.wait(lock, [this] { return Woken; });
      Woken = false;
      r = vq::WaitResult::Woken;
    }
    --Inside;
    Changed.notify_all();
    // Counts the reader thread as ended once it has run to its end, not only left Wait.
    thread_local EndMark mark;
    mark.Port = this;
    return r;
  }
  void Wake() override {
    std::lock_guard lock(Mutex);
    Woken = true;
    Changed.notify_all();
  }
  // Hands over a single byte whatever the buffer size, so each Readable in the script leads to one
  // read of one byte.
  long Read(std::uint8_t* buffer, std::size_t) override {
    buffer[0] = 0x42;
    return 1;
  }
  std::size_t Write(const std::uint8_t*, std::size_t n, std::chrono::milliseconds) override { return n; }
  void Close() override {}

  // Waits (real time, generously) until a reader is inside Wait.
  bool WaitForReader() {
    std::unique_lock lock(Mutex);
    // Inside is raised under the same mutex, so a reader that entered Wait before this call is
    // seen at once.
    return Changed.wait_for(lock, 20s, [this] { return Inside > 0; });
  }

  bool CanWait = true;
  bool BlockWhenIdle = false;
  // Guards the script and the counters while a reader runs. CanWait and BlockWhenIdle are read
  // without it in part, so tests set them before Open.
  std::mutex Mutex;
  std::condition_variable Changed;
  std::deque<vq::WaitResult> Script;
  bool Woken = false;
  int Waits = 0;
  int Inside = 0;
  int MostInside = 0;
  int Ended = 0;

 private:
  // As a thread_local, the mark is destroyed when the reader's thread exits, after its function
  // has returned and before a join on it completes. The destructor uses the port, so the port must
  // outlive the thread.
  struct EndMark {
    FakePort* Port = nullptr;
    ~EndMark() {
      if (Port == nullptr) return;
      std::lock_guard lock(Port->Mutex);
      ++Port->Ended;
      Port->Changed.notify_all();
    }
  };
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
  // The channel takes ownership below; this pointer stays valid for as long as comm lives.
  FakePort* fake = port.get();
  fake->Script = {vq::WaitResult::Readable, vq::WaitResult::Readable, vq::WaitResult::Hangup};
  vq::CSerialComm comm(std::move(port));
  ASSERT_TRUE(comm.Open("/dev/ttyUSB3", 115200, kNotifyId));
  ASSERT_TRUE(RunUntil(Loop, [&] { return Host.CountOf(vq::WM_SERIAL_RX) == 2; }));
  comm.Close();  // joins the reader, which ended at the hang-up
  Loop.RunPending();
  // Read without the mutex, which is fine only because Close has joined the reader. The three
  // waits are the two Readable ones and the hang-up.
  EXPECT_EQ(fake->Waits, 3);  // no more waits after the hang-up
  EXPECT_EQ(Host.CountOf(vq::WM_SERIAL_RX), 2);
  EXPECT_TRUE(Boxes.Texts.empty());
}

TEST_F(SerialFakePortTest, SecondOpenJoinsTheFirstReaderBeforeStartingItsOwn) {
  auto port = std::make_unique<FakePort>();
  FakePort* fake = port.get();
  fake->BlockWhenIdle = true;
  vq::CSerialComm comm(std::move(port));
  ASSERT_TRUE(comm.Open("/dev/ttyUSB3", 115200, kNotifyId));
  // The second Open must find the first reader blocked inside Wait, so that it has to wake and
  // join it.
  ASSERT_TRUE(fake->WaitForReader());
  ASSERT_TRUE(comm.Open("/dev/ttyUSB3", 115200, kNotifyId));
  {
    // The second reader may already be running and uses the same mutex. The block ends before
    // WaitForReader, which locks it again on this thread and would otherwise deadlock.
    std::lock_guard lock(fake->Mutex);
    EXPECT_EQ(fake->Ended, 1);  // the first reader's thread is over, not only out of Wait
  }
  ASSERT_TRUE(fake->WaitForReader());
  comm.Close();
  Loop.RunPending();
  EXPECT_EQ(Host.CountOf(vq::WM_SERIAL_RX), 0);
  std::lock_guard lock(fake->Mutex);
  EXPECT_EQ(fake->MostInside, 1);
  EXPECT_EQ(fake->Inside, 0);
  EXPECT_EQ(fake->Ended, 2);  // Close returned once the second reader's thread was over too
}

// ---- Used off the thread that first used it: a debug build aborts

struct SerialOffThreadCase {
  // Must be the exact method name: it becomes part of the expected abort message and also the name
  // of the test case.
  const char* Name;
  std::function<void(vq::CSerialComm&)> Act;
};

// GoogleTest finds this by name and prints the case with it, instead of dumping the bytes of the
// struct.
void PrintTo(const SerialOffThreadCase& c, std::ostream* os) { *os << c.Name; }

class SerialOffThreadTest : public SerialVirtualTest, public ::testing::WithParamInterface<SerialOffThreadCase> {};

TEST_P(SerialOffThreadTest, FailsLoudlyInDebugBuilds) {
  if (!ui::kCheckMisuse) GTEST_SKIP() << "checked in debug builds only";
  // The threadsafe style starts the test program anew for the dying child, which runs this test
  // from its beginning. That suits a statement that starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // This first use makes the test's thread the owner, so the call from the thread started below
  // comes from the wrong one.
  ASSERT_TRUE(Comm.Open(kPort, 115200, kNotifyId));
  const auto& c = GetParam();
  EXPECT_DEATH(
      {
        std::thread t([&] { c.Act(Comm); });
        t.join();
      },
      std::string("CSerialComm::") + c.Name + " called off its owner's thread");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialOffThreadTest,
    ::testing::Values(SerialOffThreadCase{"Open", [](vq::CSerialComm& c) { c.Open(kPort, 115200, kNotifyId); }},
                      SerialOffThreadCase{"Close", [](vq::CSerialComm& c) { c.Close(); }},
                      SerialOffThreadCase{"Write", [](vq::CSerialComm& c) { c.Write("(Open)"); }},
                      SerialOffThreadCase{"GetByte", [](vq::CSerialComm& c) {
                                            std::uint8_t b = 0;
                                            c.GetByte(b);
                                          }}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
