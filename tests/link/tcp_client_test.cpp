// The TCP client on loopback (each test on its own 127.0.0.x address and an ephemeral port), and with
// scripted connects for the attempts that a loopback cannot hold pending.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <numeric>

#include "link/scripted_socket_api.h"
#include "link/tcp_client.h"
#include "link/test_window.h"
#include "shell/messages.h"
#include "shell/notify_windows.h"
#include "ui/services.h"

namespace {

using namespace std::chrono_literals;
using vq::test::RunUntil;
using Outcome = vq::test::ScriptedSocketApi::Outcome;

constexpr std::uintptr_t kFailed = static_cast<std::uintptr_t>(-1);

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

class TcpClientTest : public ::testing::Test {
 protected:
  bool WaitFor(std::uint32_t id, int count = 1) {
    return RunUntil(Loop, [&] { return Host.CountOf(id) >= count; });
  }
  const ui::Message& Last(std::uint32_t id) const {
    for (auto it = Host.Messages.rbegin(); it != Host.Messages.rend(); ++it) {
      if (it->Id == id) return *it;
    }
    static const ui::Message none;
    return none;
  }
  // Connects the client to the listener and starts receiving, as the wizard does.
  void ConnectTo(vq::CTcpClient& client, Listener& server, const char* host) {
    ASSERT_TRUE(client.Connect(host, server.Port));
    ASSERT_TRUE(WaitFor(vq::WM_TCP_CONNECT_DONE));
    ASSERT_EQ(Last(vq::WM_TCP_CONNECT_DONE).WParam, 0u);
    ASSERT_TRUE(client.IsCurrentAttempt(Last(vq::WM_TCP_CONNECT_DONE).LParam));
    ASSERT_TRUE(server.Accept());
    client.SetSocketOpen();
    client.StartReceive();
    EXPECT_TRUE(client.ReceiveActive());
  }

  ui::ManualClock Clock;
  ui::EventLoop Loop{Clock};
  vq::test::HostWindow Host;
  vq::test::NotifyTo Notify{vq::g_hTcpNotifyWnd, Host};
  ui::RecordingMessageBoxService Boxes;
};

TEST_F(TcpClientTest, ConnectsSendsAndReceivesBlocksWithTheirZeroByte) {
  Listener server("127.0.0.2");
  vq::CTcpClient client;
  ASSERT_NO_FATAL_FAILURE(ConnectTo(client, server, "127.0.0.2"));

  EXPECT_EQ(client.Send("(OpenIP)"), 8u);
  char got[8] = {};
  ASSERT_EQ(::recv(server.Peer, got, sizeof got, MSG_WAITALL), 8);
  EXPECT_EQ(std::string(got, 8), "(OpenIP)");

  std::vector<std::uint8_t> bytes(1500);
  std::iota(bytes.begin(), bytes.end(), 1);
  server.SendAll(bytes);
  ASSERT_TRUE(RunUntil(Loop, [&] {
    std::size_t n = 0;
    for (const auto& m : Host.Messages) n += m.Id == vq::WM_TCP_RX ? m.WParam : 0;
    return n >= bytes.size();
  }));
  std::vector<std::uint8_t> joined;
  for (const auto& m : Host.Messages) {
    if (m.Id != vq::WM_TCP_RX) continue;
    ASSERT_LE(m.WParam, 1024u);
    ASSERT_EQ(m.Bytes().size(), m.WParam + 1);
    EXPECT_EQ(m.Bytes().back(), 0);
    joined.insert(joined.end(), m.Bytes().begin(), m.Bytes().end() - 1);
  }
  EXPECT_EQ(Host.Messages[1].Id, vq::WM_TCP_RX);
  EXPECT_EQ(Host.Messages[1].WParam, 1024u);  // all 1500 were queued: the first block is full
  EXPECT_EQ(joined, bytes);
}

TEST_F(TcpClientTest, PeerClosingGivesExactlyOneClosedAndCloseStillClosesTheSocket) {
  Listener server("127.0.0.3");
  vq::CTcpClient client;
  ASSERT_NO_FATAL_FAILURE(ConnectTo(client, server, "127.0.0.3"));
  server.ClosePeer();
  ASSERT_TRUE(WaitFor(vq::WM_TCP_CLOSED));
  std::this_thread::sleep_for(20ms);
  Loop.RunPending();
  EXPECT_EQ(Host.CountOf(vq::WM_TCP_CLOSED), 1);
  EXPECT_TRUE(client.ReceiveActive());  // the flags stay until Close
  EXPECT_EQ(client.Close(), 0);
  EXPECT_EQ(client.Close(), -1);  // nothing left to close
  Loop.RunPending();
  EXPECT_EQ(Host.CountOf(vq::WM_TCP_CLOSED), 1);
}

TEST_F(TcpClientTest, CloseDuringABlockedReceiveGivesOneClosed) {
  Listener server("127.0.0.4");
  vq::CTcpClient client;
  ASSERT_NO_FATAL_FAILURE(ConnectTo(client, server, "127.0.0.4"));
  std::this_thread::sleep_for(20ms);  // let the receive block
  EXPECT_EQ(client.Close(), 0);
  EXPECT_FALSE(client.ReceiveActive());
  EXPECT_FALSE(client.SocketOpen());
  Loop.RunPending();
  EXPECT_EQ(Host.CountOf(vq::WM_TCP_CLOSED), 1);
}

TEST_F(TcpClientTest, RefusedConnectReportsFailureAndKeepsTheSocketUntilClose) {
  const int port = Listener("127.0.0.5", false).Port;  // bound, then let go: nobody listens there
  vq::CTcpClient client;
  ASSERT_TRUE(client.Connect("127.0.0.5", port));
  ASSERT_TRUE(WaitFor(vq::WM_TCP_CONNECT_DONE));
  EXPECT_EQ(Last(vq::WM_TCP_CONNECT_DONE).WParam, kFailed);
  EXPECT_TRUE(client.SocketOpen());
  EXPECT_EQ(client.Close(), 0);
}

TEST_F(TcpClientTest, PortIsTakenModulo65536AndNamesAreLookedUp) {
  Listener server("127.0.0.1");
  vq::CTcpClient client;
  ASSERT_TRUE(client.Connect("localhost", server.Port + 65536));
  EXPECT_EQ(client.Port(), server.Port + 65536);
  EXPECT_EQ(client.AddressPort(), server.Port);
  ASSERT_TRUE(WaitFor(vq::WM_TCP_CONNECT_DONE));
  EXPECT_EQ(Last(vq::WM_TCP_CONNECT_DONE).WParam, 0u);
  EXPECT_TRUE(Boxes.Texts.empty());
}

TEST_F(TcpClientTest, BadDottedAddressIsReportedAndTheAttemptFails) {
  vq::CTcpClient client;
  ASSERT_TRUE(client.Connect("255.255.255.255", 23));
  ASSERT_EQ(Boxes.Texts, std::vector<std::string>{"Error: Invalid Host IP"});
  ASSERT_TRUE(WaitFor(vq::WM_TCP_CONNECT_DONE));
  EXPECT_EQ(Last(vq::WM_TCP_CONNECT_DONE).WParam, kFailed);
  client.Close();
}

TEST_F(TcpClientTest, UnknownNameIsReportedAndNoAttemptStarts) {
  vq::test::ScriptedSocketApi api;
  vq::CTcpClient client(api);
  EXPECT_FALSE(client.Connect("velkor-unit", 23));
  EXPECT_EQ(Boxes.Texts, std::vector<std::string>{"Error: Invalid Host Address"});
  EXPECT_EQ(api.Streams, 0);
  EXPECT_FALSE(client.SocketOpen());
  EXPECT_EQ(client.Close(), -1);
}

TEST_F(TcpClientTest, SupersededAttemptIsStoppedAndItsResultIsNotTheCurrentOne) {
  vq::test::ScriptedSocketApi api;
  api.Names["velkor-unit"] = htonl(INADDR_LOOPBACK);
  vq::CTcpClient client(api);

  // A first attempt that never finishes is stopped quietly by the next one.
  api.Push(Outcome::Pending);
  ASSERT_TRUE(client.Connect("velkor-unit", 23));
  api.Push(Outcome::Ok);
  ASSERT_TRUE(client.Connect("velkor-unit", 23));
  ASSERT_TRUE(WaitFor(vq::WM_TCP_CONNECT_DONE));
  std::this_thread::sleep_for(20ms);
  Loop.RunPending();
  ASSERT_EQ(Host.CountOf(vq::WM_TCP_CONNECT_DONE), 1);
  EXPECT_TRUE(client.IsCurrentAttempt(Last(vq::WM_TCP_CONNECT_DONE).LParam));

  // A result already on its way when a newer attempt starts is told apart by its tag.
  api.Push(Outcome::Pending);
  ASSERT_TRUE(client.Connect("velkor-unit", 23));
  EXPECT_FALSE(client.IsCurrentAttempt(Last(vq::WM_TCP_CONNECT_DONE).LParam));

  // Close during the pending attempt makes it fail, as the TCP/IP dialog's Cancel expects.
  EXPECT_EQ(client.Close(), 0);
  ASSERT_TRUE(WaitFor(vq::WM_TCP_CONNECT_DONE, 2));
  EXPECT_EQ(Last(vq::WM_TCP_CONNECT_DONE).WParam, kFailed);
  EXPECT_TRUE(client.IsCurrentAttempt(Last(vq::WM_TCP_CONNECT_DONE).LParam));
}

TEST_F(TcpClientTest, DestroyingTheClientStopsItsThreads) {
  vq::test::ScriptedSocketApi api;
  api.Names["velkor-unit"] = htonl(INADDR_LOOPBACK);
  {
    vq::CTcpClient client(api);
    api.Push(Outcome::Pending);
    ASSERT_TRUE(client.Connect("velkor-unit", 23));
  }
  Loop.RunPending();
  EXPECT_EQ(Host.CountOf(vq::WM_TCP_CONNECT_DONE), 0);
}

}  // namespace
