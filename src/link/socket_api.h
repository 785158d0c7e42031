#pragma once
// The operating system's side of the TCP client: IPv4 addresses, name look-up, and stream sockets
// whose blocking calls can be woken from another thread. CTcpClient is written against this.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vq {

enum class NetResult {
  Ok,
  Refused,  // nobody listens there
  Failed,   // any other failure of the connect (unreachable, timed out, an address it cannot use)
  Woken,    // the wake-up channel was signalled
  Closed,   // the peer closed the connection
  TimedOut, // a send's deadline passed before the peer took all of it (it stopped reading)
};

struct NetTransfer {
  NetResult Result = NetResult::Failed;
  std::size_t Count = 0;
};

// Where a socket API that delivers inline hands a connection's bytes, on the UI thread.
struct InlineReceiver {
  // Takes bytes and returns how many it took: fewer while the client has too many blocks in flight.
  std::function<std::size_t(const std::uint8_t* bytes, std::size_t count)> Bytes;
  // Once, after the last bytes: the peer closed the connection or it failed.
  std::function<void()> End;
};

class SocketApi {
 public:
  virtual ~SocketApi() = default;

  // The dotted form to an address in network order, as the classic inet_addr reads it;
  // 0xFFFFFFFF (INADDR_NONE) for text it cannot read.
  virtual std::uint32_t ParseDotted(const std::string& text) = 0;
  // The host's first IPv4 address in network order, or none.
  virtual std::optional<std::uint32_t> Resolve(const std::string& host) = 0;

  // A TCP socket, -1 when none can be had.
  virtual int OpenStream() = 0;
  // Blocks until the connection stands, fails, or wakeHandle is signalled.
  virtual NetResult Connect(int socket, std::uint32_t address, std::uint16_t port, int wakeHandle) = 0;
  // Blocks until bytes come (Ok with their count), the peer closes, the socket fails, or a wake-up.
  virtual NetTransfer Receive(int socket, std::uint8_t* buffer, std::size_t size, int wakeHandle) = 0;
  // Waits until the socket has taken all the bytes (Ok), failed (Failed, or Closed once the peer has
  // gone), or the deadline passed first (TimedOut); never longer than the deadline, so a peer that
  // stops reading cannot hold the caller. Count is what the socket took, all or part.
  virtual NetTransfer Send(int socket, const std::uint8_t* bytes, std::size_t length,
                           std::chrono::milliseconds deadline) = 0;
  // The result of closing: 0, or -1.
  virtual int CloseSocket(int socket) = 0;

  // A wake-up channel: once signalled it stays signalled until Reset.
  virtual int OpenWaker() = 0;
  virtual void Signal(int wakeHandle) = 0;
  virtual void Reset(int wakeHandle) = 0;
  virtual void CloseWaker(int wakeHandle) = 0;

  // A socket API that delivers on the UI thread itself (a test double in virtual time) says so; the
  // client then starts no threads and uses the calls below in place of Connect and Receive. Such an API
  // calls a socket's callbacks on the UI thread only, and never after CloseSocket of that socket.
  virtual bool DeliversInline() const { return false; }
  // Starts the connect; its outcome comes through done, at once or later.
  virtual void ConnectInline(int /*socket*/, std::uint32_t /*address*/, std::uint16_t /*port*/,
                             std::function<void(NetResult)> /*done*/) {}
  // From now on the connection's bytes and its end go to the receiver. What Bytes did not take is kept
  // and offered again after ResumeInline.
  virtual void ReceiveInline(int /*socket*/, InlineReceiver /*receiver*/) {}
  virtual void ResumeInline(int /*socket*/) {}
};

// POSIX sockets (IPv4, getaddrinfo, poll on the socket and an eventfd, MSG_NOSIGNAL; a connected socket
// stays non-blocking, and a send waits for room with poll up to its deadline).
SocketApi& SystemSocketApi();

}  // namespace vq
