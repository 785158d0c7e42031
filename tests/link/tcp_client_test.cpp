// The TCP client: in virtual time on the socket API double, and on loopback for what the operating
// system does (each test on its own 127.0.0.x address and an ephemeral port).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <numeric>
#include <thread>

#include "link/tcp_client.h"
#include "shell/messages.h"
#include "shell/notify_windows.h"
#include "support/host_window.h"
#include "support/link_environment.h"
#include "ui/misuse.h"
#include "ui/services.h"

namespace {

using namespace std::chrono_literals;
using vq::test::ConnectOutcome;
using vq::test::RunUntil;

constexpr std::uintptr_t kFailed = static_cast<std::uintptr_t>(-1);
constexpr const char* kUnit = "192.168.1.100:23";

const ui::Message& Last(const vq::test::HostWindow& host, std::uint32_t id) {
  for (auto it = host.Messages.rbegin(); it != host.Messages.rend(); ++it) {
    if (it->Id == id) return *it;
  }
  static const ui::Message none;
  return none;
}

std::string Received(const vq::test::HostWindow& host) {
  std::string joined;
  for (const auto& m : host.Messages) {
    if (m.Id == vq::WM_TCP_RX) joined.append(m.Bytes().begin(), m.Bytes().end());
  }
  return joined;
}

// ---- In virtual time, on the socket API double

class TcpVirtualTest : public ::testing::Test {
 protected:
  // Connects to the endpoint and starts receiving, as the wizard does on a successful connect.
  void ConnectTo(const std::string& host, int port) {
    ASSERT_TRUE(Client.Connect(host, port));
    Env.RunUntilIdle();
    ASSERT_EQ(Host.CountOf(vq::WM_TCP_CONNECT_DONE), 1);
    ASSERT_EQ(Last(Host, vq::WM_TCP_CONNECT_DONE).WParam, 0u);
    ASSERT_TRUE(Client.IsCurrentAttempt(Last(Host, vq::WM_TCP_CONNECT_DONE).LParam));
    Client.SetSocketOpen();
    Client.StartReceive();
    EXPECT_TRUE(Client.ReceiveActive());
  }

  vq::test::LinkEnvironment Env;
  vq::test::HostWindow Host;
  vq::test::NotifyTo Notify{vq::g_hTcpNotifyWnd, Host};
  ui::RecordingMessageBoxService Boxes;
  vq::CTcpClient Client{Env.Sockets()};
};

TEST_F(TcpVirtualTest, BlocksCarryExactlyTheBytesThatArrived) {
  vq::test::VirtualEndpoint& unit = Env.Endpoint(kUnit);
  unit.Listening = true;
  ASSERT_NO_FATAL_FAILURE(ConnectTo("192.168.1.100", 23));
  EXPECT_EQ(Client.Send("(OpenIP)"), 8u);
  ASSERT_NE(unit.Last(), nullptr);
  EXPECT_EQ(unit.Last()->Written(), "(OpenIP)");

  std::string bytes(1500, '\0');
  std::iota(bytes.begin(), bytes.end(), 1);
  unit.Last()->Send(bytes);
  Env.RunUntilIdle();
  std::vector<std::size_t> sizes;
  for (const auto& m : Host.Messages) {
    if (m.Id != vq::WM_TCP_RX) continue;
    EXPECT_EQ(m.Bytes().size(), m.WParam);
    sizes.push_back(m.WParam);
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1024, 476}));
  EXPECT_EQ(Received(Host), bytes);
}

TEST_F(TcpVirtualTest, PeerClosingGivesExactlyOneClosedAndCloseStillClosesTheSocket) {
  Env.Endpoint(kUnit).Listening = true;
  ASSERT_NO_FATAL_FAILURE(ConnectTo("192.168.1.100", 23));
  Env.Endpoint(kUnit).Last()->Send("bye");
  Env.Endpoint(kUnit).Last()->Close();
  Env.RunUntilIdle();
  EXPECT_EQ(Received(Host), "bye");
  EXPECT_EQ(Host.CountOf(vq::WM_TCP_CLOSED), 1);
  EXPECT_EQ(Host.Messages.back().Id, vq::WM_TCP_CLOSED);  // after the last bytes
  EXPECT_TRUE(Client.ReceiveActive());  // the flags stay until Close
  EXPECT_EQ(Env.SocketsOpen(), 1);
  EXPECT_EQ(Client.Close(), 0);
  EXPECT_EQ(Env.SocketsOpen(), 0);
  EXPECT_EQ(Client.Close(), -1);  // nothing left to close
  Env.RunUntilIdle();
  EXPECT_EQ(Host.CountOf(vq::WM_TCP_CLOSED), 1);
}

TEST_F(TcpVirtualTest, CloseDuringAReceiveGivesOneClosed) {
  Env.Endpoint(kUnit).Listening = true;
  ASSERT_NO_FATAL_FAILURE(ConnectTo("192.168.1.100", 23));
  EXPECT_EQ(Client.Close(), 0);
  EXPECT_FALSE(Client.ReceiveActive());
  EXPECT_FALSE(Client.SocketOpen());
  EXPECT_FALSE(Env.Endpoint(kUnit).Last()->IsOpen());
  Env.RunUntilIdle();
  EXPECT_EQ(Host.CountOf(vq::WM_TCP_CLOSED), 1);
}

TEST_F(TcpVirtualTest, RefusedConnectReportsFailureAndKeepsTheSocketUntilClose) {
  Env.Endpoint(kUnit);  // named, nobody listens
  ASSERT_TRUE(Client.Connect("192.168.1.100", 23));
  Env.RunUntilIdle();
  EXPECT_EQ(Last(Host, vq::WM_TCP_CONNECT_DONE).WParam, kFailed);
  EXPECT_TRUE(Client.SocketOpen());
  EXPECT_EQ(Env.SocketsOpen(), 1);
  EXPECT_EQ(Client.Close(), 0);
  EXPECT_EQ(Env.SocketsOpen(), 0);
  Env.RunUntilIdle();
  EXPECT_EQ(Host.CountOf(vq::WM_TCP_CONNECT_DONE), 1);  // Close reports nothing for a finished attempt
}

TEST_F(TcpVirtualTest, PortIsTakenModulo65536AndNamesAreLookedUp) {
  Env.AddName("velkor-unit", "192.168.1.100");
  Env.Endpoint(kUnit).Listening = true;
  ASSERT_TRUE(Client.Connect("velkor-unit", 23 + 65536));
  EXPECT_EQ(Client.Port(), 23 + 65536);
  EXPECT_EQ(Client.AddressPort(), 23);
  EXPECT_EQ(Client.Address(), ::inet_addr("192.168.1.100"));
  Env.RunUntilIdle();
  EXPECT_EQ(Last(Host, vq::WM_TCP_CONNECT_DONE).WParam, 0u);
  EXPECT_EQ(Env.Endpoint(kUnit).Connects(), 1);
  EXPECT_TRUE(Boxes.Texts.empty());
}

TEST_F(TcpVirtualTest, BadDottedAddressIsReportedAndTheAttemptGoesOnAndFails) {
  Env.Endpoint("255.255.255.255:23");
  ASSERT_TRUE(Client.Connect("255.255.255.255", 23));
  EXPECT_EQ(Boxes.Texts, std::vector<std::string>{"Error: Invalid Host IP"});
  Env.RunUntilIdle();
  EXPECT_EQ(Env.Endpoint("255.255.255.255:23").Connects(), 1);
  EXPECT_EQ(Last(Host, vq::WM_TCP_CONNECT_DONE).WParam, kFailed);
}

TEST_F(TcpVirtualTest, UnknownNameIsReportedAndNoAttemptStarts) {
  EXPECT_FALSE(Client.Connect("velkor-unit", 23));
  EXPECT_EQ(Boxes.Texts, std::vector<std::string>{"Error: Invalid Host Address"});
  EXPECT_EQ(Env.SocketsOpened(), 0);
  EXPECT_FALSE(Client.SocketOpen());
  EXPECT_EQ(Client.Close(), -1);
}

TEST_F(TcpVirtualTest, SupersededAttemptIsStoppedAndItsResultIsNotTheCurrentOne) {
  vq::test::VirtualEndpoint& unit = Env.Endpoint(kUnit);
  unit.Listening = true;
  // A first attempt that never finishes is stopped quietly, and its socket closed, by the next one.
  unit.Push(ConnectOutcome::Pending);
  ASSERT_TRUE(Client.Connect("192.168.1.100", 23));
  ASSERT_TRUE(Client.Connect("192.168.1.100", 23));
  Env.RunUntilIdle();
  ASSERT_EQ(Host.CountOf(vq::WM_TCP_CONNECT_DONE), 1);
  EXPECT_EQ(Last(Host, vq::WM_TCP_CONNECT_DONE).WParam, 0u);
  EXPECT_TRUE(Client.IsCurrentAttempt(Last(Host, vq::WM_TCP_CONNECT_DONE).LParam));
  EXPECT_EQ(Env.SocketsOpen(), 1);

  // A result already posted when a newer attempt starts is told apart by its tag.
  unit.Push(ConnectOutcome::Pending);
  ASSERT_TRUE(Client.Connect("192.168.1.100", 23));
  EXPECT_FALSE(Client.IsCurrentAttempt(Last(Host, vq::WM_TCP_CONNECT_DONE).LParam));

  // Close during the pending attempt makes it fail, as the TCP/IP dialog's Cancel expects.
  EXPECT_EQ(Client.Close(), 0);
  Env.RunUntilIdle();
  ASSERT_EQ(Host.CountOf(vq::WM_TCP_CONNECT_DONE), 2);
  EXPECT_EQ(Last(Host, vq::WM_TCP_CONNECT_DONE).WParam, kFailed);
  EXPECT_TRUE(Client.IsCurrentAttempt(Last(Host, vq::WM_TCP_CONNECT_DONE).LParam));
  EXPECT_EQ(Env.SocketsOpen(), 0);
}

TEST_F(TcpVirtualTest, AddressThatDropsPacketsStaysPendingUntilClose) {
  // One address the test never named, one it names as dropping packets.
  Env.Endpoint("10.9.8.8:23").WhenNotListening = ConnectOutcome::Pending;
  int failures = 0;
  for (const char* address : {"10.9.8.7", "10.9.8.8"}) {
    SCOPED_TRACE(address);
    ASSERT_TRUE(Client.Connect(address, 23));
    Env.AdvanceBy(60s);
    EXPECT_EQ(Host.CountOf(vq::WM_TCP_CONNECT_DONE), failures);
    EXPECT_EQ(Client.Close(), 0);
    Env.RunUntilIdle();
    EXPECT_EQ(Host.CountOf(vq::WM_TCP_CONNECT_DONE), ++failures);
    EXPECT_EQ(Last(Host, vq::WM_TCP_CONNECT_DONE).WParam, kFailed);
  }
}

TEST_F(TcpVirtualTest, ConnectOutcomeLandsAfterItsDelayExactly) {
  vq::test::VirtualEndpoint& unit = Env.Endpoint(kUnit);
  unit.Listening = true;
  unit.ConnectDelay = 300ms;
  ASSERT_TRUE(Client.Connect("192.168.1.100", 23));
  Env.AdvanceBy(299ms);
  EXPECT_EQ(Host.CountOf(vq::WM_TCP_CONNECT_DONE), 0);
  Env.AdvanceBy(1ms);
  ASSERT_EQ(Host.CountOf(vq::WM_TCP_CONNECT_DONE), 1);
  EXPECT_EQ(Last(Host, vq::WM_TCP_CONNECT_DONE).WParam, 0u);
}

TEST_F(TcpVirtualTest, ReconnectWhileConnectedEndsTheOldReceiveOnce) {
  vq::test::VirtualEndpoint& unit = Env.Endpoint(kUnit);
  unit.Listening = true;
  ASSERT_NO_FATAL_FAILURE(ConnectTo("192.168.1.100", 23));
  ASSERT_TRUE(Client.Connect("192.168.1.100", 23));
  Env.RunUntilIdle();
  EXPECT_EQ(Host.CountOf(vq::WM_TCP_CLOSED), 1);
  EXPECT_EQ(Host.CountOf(vq::WM_TCP_CONNECT_DONE), 2);
  ASSERT_EQ(unit.Connections().size(), 2u);
  EXPECT_FALSE(unit.Connections()[0]->IsOpen());
  EXPECT_EQ(Env.SocketsOpen(), 1);
}

TEST_F(TcpVirtualTest, FloodKeepsAtMostTheBoundInFlightAndLosesNothing) {
  vq::test::VirtualEndpoint& unit = Env.Endpoint(kUnit);
  unit.Listening = true;
  ASSERT_NO_FATAL_FAILURE(ConnectTo("192.168.1.100", 23));
  int mostInFlight = 0;
  Host.Handler = [&](const ui::Message& m) {
    if (m.Id == vq::WM_TCP_RX) mostInFlight = std::max(mostInFlight, Client.BlocksInFlight());
  };
  std::string flood(100 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<char>(i % 251);
  unit.Last()->Send(flood);
  EXPECT_EQ(Client.BlocksInFlight(), vq::CTcpClient::kBlocksInFlight);
  EXPECT_EQ(unit.Last()->Waiting(), flood.size() - vq::CTcpClient::kBlocksInFlight * vq::CTcpClient::kBlockSize);
  Env.RunUntilIdle();
  EXPECT_EQ(mostInFlight, vq::CTcpClient::kBlocksInFlight);
  EXPECT_EQ(Client.BlocksInFlight(), 0);
  EXPECT_EQ(unit.Last()->Waiting(), 0u);
  EXPECT_EQ(Received(Host), flood);
}

TEST_F(TcpVirtualTest, SendThatThePeerNeverTakesEndsTheConnectionOnceAndLaterSendsReturnAtOnce) {
  vq::test::VirtualEndpoint& unit = Env.Endpoint(kUnit);
  unit.Listening = true;
  ASSERT_NO_FATAL_FAILURE(ConnectTo("192.168.1.100", 23));
  vq::test::VirtualConnection& line = *unit.Last();
  EXPECT_EQ(Client.Send("(OpenIP)"), 8u);
  EXPECT_EQ(line.LastSendDeadline(), vq::CTcpClient::kSendDeadline);
  line.Stuck = true;  // the unit stops reading and goes on talking

  EXPECT_EQ(Client.Send("(ReadDN)"), 0u);
  EXPECT_TRUE(Client.SendStalled());
  EXPECT_EQ(line.StuckSends(), 1);
  // Given up: no second wait, and what the unit still says is not handed on.
  EXPECT_EQ(Client.Send("(ReadUN)"), 0u);
  EXPECT_EQ(line.StuckSends(), 1);
  line.Send("(BOOTLOAD)");
  Env.RunUntilIdle();
  EXPECT_EQ(Received(Host), "");
  ASSERT_EQ(Host.CountOf(vq::WM_TCP_CLOSED), 1);
  EXPECT_EQ(Last(Host, vq::WM_TCP_CLOSED).WParam, vq::CTcpClient::kClosedBySendStall);
  EXPECT_EQ(line.Written(), "(OpenIP)");

  // Close lets the socket go; a new connection sends again.
  EXPECT_EQ(Client.Close(), 0);
  EXPECT_FALSE(line.IsOpen());
  Host.Messages.clear();
  ASSERT_NO_FATAL_FAILURE(ConnectTo("192.168.1.100", 23));
  EXPECT_FALSE(Client.SendStalled());
  EXPECT_EQ(Client.Send("(OpenIP)"), 8u);
  EXPECT_EQ(unit.Last()->Written(), "(OpenIP)");
  unit.Last()->Close();
  Env.RunUntilIdle();
  ASSERT_EQ(Host.CountOf(vq::WM_TCP_CLOSED), 1);
  EXPECT_EQ(Last(Host, vq::WM_TCP_CLOSED).WParam, 0u);  // a close by the peer is no stall
}

TEST_F(TcpVirtualTest, DestroyingTheClientPostsNothing) {
  {
    vq::CTcpClient client(Env.Sockets());
    ASSERT_TRUE(client.Connect("10.9.8.7", 23));
  }
  Env.RunUntilIdle();
  EXPECT_EQ(Host.CountOf(vq::WM_TCP_CONNECT_DONE), 0);
  EXPECT_EQ(Env.SocketsOpen(), 0);
}

// ---- On loopback

// A listening socket on a loopback address; the port is picked by the system.
class Listener {
 public:
  explicit Listener(const char* address, bool listen = true) {
    Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &a.sin_addr);
    if (::bind(Fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    socklen_t size = sizeof a;
    ::getsockname(Fd, reinterpret_cast<sockaddr*>(&a), &size);
    Port = ntohs(a.sin_port);
    if (listen) ::listen(Fd, 4);
  }
  ~Listener() {
    if (Peer >= 0) ::close(Peer);
    if (Fd >= 0) ::close(Fd);
  }
  bool Accept() {
    Peer = ::accept(Fd, nullptr, nullptr);
    return Peer >= 0;
  }
  // Sends and waits until the client's side has taken every byte into its receive queue.
  void SendAll(const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(::send(Peer, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    int unacked = 1;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (unacked > 0 && std::chrono::steady_clock::now() < end) {
      ASSERT_EQ(::ioctl(Peer, SIOCOUTQ, &unacked), 0);
      if (unacked > 0) std::this_thread::sleep_for(1ms);
    }
  }
  void ClosePeer() {
    ::close(Peer);
    Peer = -1;
  }
  int Fd = -1;
  int Peer = -1;
  int Port = 0;
};

class TcpLoopbackTest : public ::testing::Test {
 protected:
  bool WaitFor(std::uint32_t id, int count = 1) {
    return RunUntil(Loop, [&] { return Host.CountOf(id) >= count; });
  }
  // Connects the client to the listener and starts receiving, as the wizard does.
  void ConnectTo(Listener& server, const char* host) {
    ASSERT_TRUE(Client.Connect(host, server.Port));
    ASSERT_TRUE(WaitFor(vq::WM_TCP_CONNECT_DONE));
    ASSERT_EQ(Last(Host, vq::WM_TCP_CONNECT_DONE).WParam, 0u);
    ASSERT_TRUE(Client.IsCurrentAttempt(Last(Host, vq::WM_TCP_CONNECT_DONE).LParam));
    ASSERT_TRUE(server.Accept());
    Client.SetSocketOpen();
    Client.StartReceive();
    EXPECT_TRUE(Client.ReceiveActive());
  }

  ui::ManualClock Clock;
  ui::EventLoop Loop{Clock};
  vq::test::HostWindow Host;
  vq::test::NotifyTo Notify{vq::g_hTcpNotifyWnd, Host};
  ui::RecordingMessageBoxService Boxes;
  vq::CTcpClient Client;
};

TEST_F(TcpLoopbackTest, ConnectsSendsAndReceivesBlocksOfExactlyTheirBytes) {
  Listener server("127.0.0.2");
  ASSERT_NO_FATAL_FAILURE(ConnectTo(server, "127.0.0.2"));

  EXPECT_EQ(Client.Send("(OpenIP)"), 8u);
  char got[8] = {};
  ASSERT_EQ(::recv(server.Peer, got, sizeof got, MSG_WAITALL), 8);
  EXPECT_EQ(std::string(got, 8), "(OpenIP)");

  std::vector<std::uint8_t> bytes(1500);
  std::iota(bytes.begin(), bytes.end(), 1);
  server.SendAll(bytes);
  ASSERT_TRUE(RunUntil(Loop, [&] { return Received(Host).size() >= bytes.size(); }));
  for (const auto& m : Host.Messages) {
    if (m.Id != vq::WM_TCP_RX) continue;
    ASSERT_LE(m.WParam, 1024u);
    EXPECT_EQ(m.Bytes().size(), m.WParam);
  }
  EXPECT_EQ(Host.Messages[1].Id, vq::WM_TCP_RX);
  EXPECT_EQ(Host.Messages[1].WParam, 1024u);  // all 1500 were queued: the first block is full
  EXPECT_EQ(Received(Host), std::string(bytes.begin(), bytes.end()));
}

TEST_F(TcpLoopbackTest, PeerClosingGivesExactlyOneClosedAndCloseStillClosesTheSocket) {
  Listener server("127.0.0.3");
  ASSERT_NO_FATAL_FAILURE(ConnectTo(server, "127.0.0.3"));
  server.ClosePeer();
  ASSERT_TRUE(WaitFor(vq::WM_TCP_CLOSED));
  EXPECT_TRUE(Client.ReceiveActive());  // the flags stay until Close
  EXPECT_EQ(Client.Close(), 0);         // joins the receive thread: nothing more can come
  EXPECT_EQ(Client.Close(), -1);
  Loop.RunPending();
  EXPECT_EQ(Host.CountOf(vq::WM_TCP_CLOSED), 1);
}

TEST_F(TcpLoopbackTest, CloseDuringABlockedReceiveGivesOneClosed) {
  Listener server("127.0.0.4");
  ASSERT_NO_FATAL_FAILURE(ConnectTo(server, "127.0.0.4"));
  EXPECT_EQ(Client.Close(), 0);
  EXPECT_FALSE(Client.ReceiveActive());
  EXPECT_FALSE(Client.SocketOpen());
  Loop.RunPending();
  EXPECT_EQ(Host.CountOf(vq::WM_TCP_CLOSED), 1);
}

TEST_F(TcpLoopbackTest, RefusedConnectReportsFailure) {
  const int port = Listener("127.0.0.5", false).Port;  // bound, then let go: nobody listens there
  ASSERT_TRUE(Client.Connect("127.0.0.5", port));
  ASSERT_TRUE(WaitFor(vq::WM_TCP_CONNECT_DONE));
  EXPECT_EQ(Last(Host, vq::WM_TCP_CONNECT_DONE).WParam, kFailed);
  EXPECT_TRUE(Client.SocketOpen());
  EXPECT_EQ(Client.Close(), 0);
}

TEST_F(TcpLoopbackTest, NamesAreLookedUp) {
  Listener server("127.0.0.1");
  ASSERT_TRUE(Client.Connect("localhost", server.Port));
  ASSERT_TRUE(WaitFor(vq::WM_TCP_CONNECT_DONE));
  EXPECT_EQ(Last(Host, vq::WM_TCP_CONNECT_DONE).WParam, 0u);
  EXPECT_TRUE(Boxes.Texts.empty());
}

TEST_F(TcpLoopbackTest, FloodFromThePeerStaysBoundedWhileTheUiThreadIsSlow) {
  Listener server("127.0.0.6");
  ASSERT_NO_FATAL_FAILURE(ConnectTo(server, "127.0.0.6"));
  std::atomic<bool> stop{false};
  std::atomic<long long> sent{0};
  std::thread flood([&] {
    const std::vector<std::uint8_t> chunk(64 * 1024, 0x55);
    while (!stop.load()) {
      pollfd p{server.Peer, POLLOUT, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      const ssize_t n = ::send(server.Peer, chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) sent += n;
      if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    }
  });

  // A slow UI thread: each block takes a while. The loop runs in turns, as a toolkit's would, with a
  // 100 ms window timer; each turn moves virtual time by 10 ms. Turns go on until 4 MiB have come.
  long long received = 0;
  int mostInFlight = 0;
  Host.Handler = [&](const ui::Message& m) {
    if (m.Id != vq::WM_TCP_RX) return;
    received += static_cast<long long>(m.Bytes().size());
    mostInFlight = std::max(mostInFlight, Client.BlocksInFlight());
    std::this_thread::sleep_for(50us);
  };
  Host.SetTimer(1, 100);
  int turns = 0;
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (received < (4 << 20) && std::chrono::steady_clock::now() < end) {
    Clock.Set(Clock.Now() + 10ms);
    ++turns;
    if (!Loop.RunPending()) std::this_thread::sleep_for(1ms);
    mostInFlight = std::max(mostInFlight, Client.BlocksInFlight());
  }
  stop = true;
  flood.join();
  Client.Close();

  EXPECT_GE(received, 4 << 20);
  EXPECT_EQ(Host.Ticks[1], turns / 10);  // every turn that was due ran its tick
  EXPECT_LE(mostInFlight, vq::CTcpClient::kBlocksInFlight);
  EXPECT_GT(sent.load(), received);  // the rest waits in the kernel's buffers, not in ours
}

// A peer that accepts, talks without pause and never reads: the client's sends fill the kernel's
// buffers. The send that finds no room gives up at its deadline rather than holding the UI thread.
TEST_F(TcpLoopbackTest, SendToAPeerThatNeverReadsGivesUpAtItsDeadline) {
  Listener server("127.0.0.7");
  ASSERT_NO_FATAL_FAILURE(ConnectTo(server, "127.0.0.7"));
  std::atomic<bool> stop{false};
  std::thread talk([&] {
    const std::vector<std::uint8_t> chunk(4096, 'B');
    while (!stop.load()) {
      pollfd p{server.Peer, POLLOUT, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      const ssize_t n = ::send(server.Peer, chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    }
  });
  // Only against a hang, should the send block for good: the peer's socket is shut down after 30 s,
  // which ends any send, and the checks below then fail.
  std::mutex guardMutex;
  std::condition_variable guardWake;
  bool done = false;
  std::thread guard([&] {
    std::unique_lock lock(guardMutex);
    if (!guardWake.wait_for(lock, 30s, [&] { return done; })) ::shutdown(server.Peer, SHUT_RDWR);
  });

  // Sends until one is not taken whole: the one that met full buffers and waited out its deadline.
  const std::vector<std::uint8_t> chunk(64 * 1024, 'S');
  std::size_t sentTotal = 0;
  std::size_t last = chunk.size();
  std::chrono::steady_clock::duration lastTook{};
  for (int i = 0; i < 4096 && last == chunk.size(); ++i) {
    const auto start = std::chrono::steady_clock::now();
    last = Client.Send(chunk.data(), chunk.size());
    lastTook = std::chrono::steady_clock::now() - start;
    sentTotal += last;
  }
  {
    std::lock_guard lock(guardMutex);
    done = true;
  }
  guardWake.notify_one();
  guard.join();

  EXPECT_LT(last, chunk.size());
  EXPECT_GT(sentTotal, 0u);
  EXPECT_TRUE(Client.SendStalled());
  EXPECT_GE(lastTook, vq::CTcpClient::kSendDeadline);
  // A ceiling that tells a bounded wait from a blocked one (the guard's 30 s), not a measurement.
  EXPECT_LT(lastTook, vq::CTcpClient::kSendDeadline + 10s);
  // The connection ends as a closed one does, saying why; the next send does not wait again.
  ASSERT_TRUE(WaitFor(vq::WM_TCP_CLOSED));
  EXPECT_EQ(Last(Host, vq::WM_TCP_CLOSED).WParam, vq::CTcpClient::kClosedBySendStall);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Client.Send(chunk.data(), chunk.size()), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(Client.Close(), 0);
  stop = true;
  talk.join();
  vq::test::Settle(Loop);
  EXPECT_EQ(Host.CountOf(vq::WM_TCP_CLOSED), 1);
}

// ---- Used off the thread that first used it: a debug build aborts

struct TcpOffThreadCase {
  const char* Name;
  std::function<void(vq::CTcpClient&)> Act;
};

void PrintTo(const TcpOffThreadCase& c, std::ostream* os) { *os << c.Name; }

class TcpOffThreadTest : public TcpVirtualTest, public ::testing::WithParamInterface<TcpOffThreadCase> {};

TEST_P(TcpOffThreadTest, FailsLoudlyInDebugBuilds) {
  if (!ui::kCheckMisuse) GTEST_SKIP() << "checked in debug builds only";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Env.Endpoint(kUnit).Listening = true;
  ASSERT_NO_FATAL_FAILURE(ConnectTo("192.168.1.100", 23));
  const auto& c = GetParam();
  EXPECT_DEATH(
      {
        std::thread t([&] { c.Act(Client); });
        t.join();
      },
      std::string("CTcpClient::") + c.Name + " called off its owner's thread");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TcpOffThreadTest,
    ::testing::Values(TcpOffThreadCase{"Connect", [](vq::CTcpClient& c) { c.Connect("192.168.1.100", 23); }},
                      TcpOffThreadCase{"StartReceive", [](vq::CTcpClient& c) { c.StartReceive(); }},
                      TcpOffThreadCase{"Close", [](vq::CTcpClient& c) { c.Close(); }},
                      TcpOffThreadCase{"Send", [](vq::CTcpClient& c) { c.Send("(OpenIP)"); }}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
