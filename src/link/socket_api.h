#pragma once
// The operating system's side of the TCP client: IPv4 addresses, name look-up, and stream sockets
// whose blocking calls can be woken from another thread. CTcpClient is written against this.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vq {

enum class NetResult {
  Ok,
  Refused,  // nobody listens there
  Failed,   // any other failure of the connect (unreachable, timed out, an address it cannot use)
  Woken,    // the wake-up channel was signalled
  Closed,   // the peer closed the connection
};

struct NetTransfer {
  NetResult Result = NetResult::Failed;
  std::size_t Count = 0;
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
  // Blocks until the socket has taken all the bytes or failed; the count it took.
  virtual std::size_t Send(int socket, const std::uint8_t* bytes, std::size_t length) = 0;
  // The result of closing: 0, or -1.
  virtual int CloseSocket(int socket) = 0;

  // A wake-up channel: once signalled it stays signalled until Reset.
  virtual int OpenWaker() = 0;
  virtual void Signal(int wakeHandle) = 0;
  virtual void Reset(int wakeHandle) = 0;
  virtual void CloseWaker(int wakeHandle) = 0;
};

// POSIX sockets (IPv4, getaddrinfo, poll on the socket and an eventfd, MSG_NOSIGNAL).
SocketApi& SystemSocketApi();

}  // namespace vq
