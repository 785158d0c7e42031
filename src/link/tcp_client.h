#pragma once
// The TCP/IP link to the unit: an IPv4 client socket, a thread per connect attempt and one receive
// thread per connection, reporting to g_hTcpNotifyWnd:
//   WM_TCP_CONNECT_DONE  wParam 0 connected or -1 failed; lParam the attempt's tag
//   WM_TCP_RX            wParam the count n (1..1024); the payload holds exactly those n bytes
//   WM_TCP_CLOSED        once when the receive thread ends (peer closed, error, or Close); wParam
//                        kClosedBySendStall when the client ended the connection itself because a send
//                        was not taken within kSendDeadline, else 0
// A new Connect supersedes the attempt before it: that attempt is stopped, its socket closed, and a
// result it may already have posted carries an old tag, which IsCurrentAttempt tells apart.
//
// Blocks in flight: at most kBlocksInFlight WM_TCP_RX messages are posted and not yet dispatched. The
// receive thread reads no further until the UI thread has taken one, so a peer that floods the link
// fills the kernel's buffers, not our memory. The consumer need not do anything for it: a block counts
// as taken as soon as its message has been dispatched (handled, or dropped because its window is gone).
//
// Sends run on the UI thread and wait at most kSendDeadline for the socket to take the bytes. A peer
// that stops reading (while it may well go on sending) fills the kernel's buffers; the send that runs
// into its deadline ends the connection as a peer's close does (the receive ends and WM_TCP_CLOSED is
// posted, marked as above), and every send after it returns 0 at once until the next Connect.
//
// Every member is for the UI thread (a debug build aborts when Connect, StartReceive, Close or Send
// runs on another). Close, Connect and the destructor stop and join the threads
// before they let the socket go; the event loop must outlive the client. With a socket API that
// delivers inline (a test double in virtual time) no thread is started: the outcome of a connect, the
// blocks and the end arrive on the UI thread and are posted just the same.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "link/socket_api.h"
#include "ui/thread_checker.h"

namespace ui {
class EventLoop;
}

namespace vq {

class CTcpClient {
 public:
  static constexpr std::size_t kBlockSize = 1024;
  static constexpr int kBlocksInFlight = 16;
  // How long one send may wait for the peer to take its bytes.
  static constexpr std::chrono::milliseconds kSendDeadline{3000};
  // WM_TCP_CLOSED's wParam when a send ran into kSendDeadline.
  static constexpr std::uintptr_t kClosedBySendStall = 1;

  explicit CTcpClient(SocketApi& api = SystemSocketApi());
  ~CTcpClient();
  CTcpClient(const CTcpClient&) = delete;
  CTcpClient& operator=(const CTcpClient&) = delete;

  // Starts a connect attempt to the dotted address or host name; the port is taken modulo 65536.
  // False (no attempt) when the name cannot be resolved or no socket or thread can be had.
  bool Connect(const std::string& host, int port);
  // After a successful WM_TCP_CONNECT_DONE: starts the receive thread (never a second one).
  void StartReceive();
  // -1 when neither flag is set; else clears both, stops the threads, closes the socket and gives the
  // result of closing it.
  int Close();
  // One send, waiting at most kSendDeadline; the count the socket took. 0 at once after a send that
  // ran into its deadline (see above).
  std::size_t Send(const std::uint8_t* bytes, std::size_t length);
  std::size_t Send(std::string_view text);

  // The receive loop runs (a live connection, as the TCP/IP dialog and reconnect treat it).
  bool ReceiveActive() const { return ReceiveActive_.load(); }
  // A socket exists (connecting, or connected).
  bool SocketOpen() const { return SocketOpen_.load(); }
  // The wizard marks the connection as standing when the connect succeeded.
  void SetSocketOpen() { SocketOpen_.store(true); }
  // A send of the current connection ran into kSendDeadline: the connection is given up.
  bool SendStalled() const { return SendStalled_.load(); }
  // Whether the lParam of a WM_TCP_CONNECT_DONE belongs to the latest attempt.
  bool IsCurrentAttempt(std::intptr_t tag) const { return tag == Attempt_.load(); }
  // WM_TCP_RX blocks of the current connection posted and not yet dispatched (a snapshot).
  int BlocksInFlight() const;

  int Port() const { return Port_; }                        // as given
  std::uint16_t AddressPort() const { return AddressPort_; }  // as used
  std::uint32_t Address() const { return Address_; }          // network order

 private:
  struct Flow;

  void ConnectThread(int socket, std::uint32_t address, std::uint16_t port, std::intptr_t tag);
  void ReceiveThread(int socket, std::shared_ptr<Flow> flow);
  void StartReceiveInline();
  bool PostBlock(const std::shared_ptr<Flow>& flow, const std::uint8_t* bytes, std::size_t count);
  void StopThreads();
  void PostClosed();
  int CloseSocket();
  void PostToWizard(std::uint32_t id, std::uintptr_t wParam, std::intptr_t lParam);

  SocketApi& Api_;
  int Socket_ = -1;
  int Waker_ = -1;  // wakes both threads' blocking calls; made on the first Connect
  std::atomic<bool> ReceiveActive_{false};
  std::atomic<bool> SocketOpen_{false};
  std::atomic<bool> Receiving_{false};  // the receive thread has not ended yet
  std::atomic<bool> Quiet_{false};      // being destroyed: the threads post nothing more
  std::atomic<bool> SendStalled_{false};  // read by the receive thread when it tells its end
  std::atomic<std::intptr_t> Attempt_{0};
  std::intptr_t PendingAttempt_ = 0;  // inline: the attempt that has not reported yet, 0 none
  int Port_ = 0;
  std::uint16_t AddressPort_ = 0;
  std::uint32_t Address_ = 0;
  std::thread ConnectThread_;
  std::thread ReceiveThread_;
  std::shared_ptr<Flow> Flow_;  // of the current receive
  std::atomic<ui::EventLoop*> Loop_{nullptr};
  ui::ThreadChecker UiThread_;
};

}  // namespace vq
