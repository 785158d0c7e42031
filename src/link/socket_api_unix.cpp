/*
 * Carries out the socket interface with POSIX calls for IPv4 TCP and makes each wake-up channel
 * from an eventfd. Connect and Receive block in WaitFor, which polls the wake-up handle beside the
 * socket, so another thread can end them with Signal. Send takes no wake-up handle and is bounded
 * by its deadline instead. Waiting does not consume a signal: one Signal ends both a connect and a
 * receive, and Reset belongs after both have returned.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "link/socket_api.h"

namespace vq {

namespace {

// Polls the socket and the wake-up channel; true when the socket is ready, false when woken.
bool WaitFor(int socket, short events, int wakeHandle, short& revents) {
  pollfd fds[2] = {{wakeHandle, POLLIN, 0}, {socket, events, 0}};
  for (;;) {
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      revents = POLLERR;
      return true;
    }
    // Tested before the socket, so a stop request wins when both are ready. An error on the
    // wake-up handle counts as a wake-up too.
    if (fds[0].revents) return false;
    if (fds[1].revents) {
      revents = fds[1].revents;
      return true;
    }
  }
}

class UnixSocketApi final : public SocketApi {
 public:
  std::uint32_t ParseDotted(const std::string& text) override { return ::inet_addr(text.c_str()); }

  std::optional<std::uint32_t> Resolve(const std::string& host) override {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    // The AF_INET hint makes this cast valid. The address is copied out before freeaddrinfo
    // releases the list it lies in.
    const auto address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return address;
  }

  int OpenStream() override {
    // Non-blocking so that a connect can be waited for beside the wake-up channel.
    return ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  }

  NetResult Connect(int socket, std::uint32_t address, std::uint16_t port, int wakeHandle) override {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    int error = 0;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      error = errno;
      // An interrupted connect goes on in the kernel like one in progress, so both are waited for
      // and not started again.
      if (error == EINPROGRESS || error == EINTR) {
        short revents = 0;
        if (!WaitFor(socket, POLLOUT, wakeHandle, revents)) return NetResult::Woken;
        socklen_t size = sizeof error;
        // A socket turns writable on failure as well as on success. SO_ERROR tells which: it
        // replaces EINPROGRESS with 0 or with the error, such as ECONNREFUSED.
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      }
    }
    if (error == ECONNREFUSED) return NetResult::Refused;
    if (error != 0) return NetResult::Failed;
    // The socket stays non-blocking: a send waits for room only as long as its deadline allows.
    return NetResult::Ok;
  }

  NetTransfer Receive(int socket, std::uint8_t* buffer, std::size_t size, int wakeHandle) override {
    for (;;) {
      short revents = 0;
      if (!WaitFor(socket, POLLIN, wakeHandle, revents)) return {NetResult::Woken, 0};
      const ssize_t n = ::recv(socket, buffer, size, MSG_DONTWAIT);
      if (n > 0) return {NetResult::Ok, static_cast<std::size_t>(n)};
      // The peer ended its side in order. A size of 0 would look the same, so the buffer must have
      // room.
      if (n == 0) return {NetResult::Closed, 0};
      if (errno == EINTR || errno == EAGAIN) continue;
      return {NetResult::Failed, 0};
    }
  }

  NetTransfer Send(int socket, const std::uint8_t* bytes, std::size_t length,
                   std::chrono::milliseconds deadline) override {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + deadline;
    std::size_t done = 0;
    while (done < length) {
      // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; otherwise SIGPIPE would by
      // default end the process.
      const ssize_t n = ::send(socket, bytes + done, length - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) return {NetResult::Closed, done};
      // A count of 0 is tested first because errno is not set then.
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return {NetResult::Failed, done};
      // The socket's buffer is full: the peer is not taking what it has. Wait for room, not past the end.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
      // Rounding up makes 0.4 ms left count as 1, so the send gives up only once the deadline has
      // really passed.
      if (left <= 0) return {NetResult::TimedOut, done};
      pollfd out{socket, POLLOUT, 0};
      const int r = ::poll(&out, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || (out.revents & POLLNVAL)) return {NetResult::Failed, done};
      // Ready, failed (the next send says how) or timed out (the next turn finds no time left).
    }
    return {NetResult::Ok, done};
  }

  int CloseSocket(int socket) override { return ::close(socket) == 0 ? 0 : -1; }

  int OpenWaker() override { return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }
  void Signal(int wakeHandle) override {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto put = ::write(wakeHandle, &one, sizeof one);
  }
  void Reset(int wakeHandle) override {
    std::uint64_t count = 0;
    // One read sets the whole counter to 0, however many signals it held; with none pending it
    // returns at once, as the handle is non-blocking.
    [[maybe_unused]] auto got = ::read(wakeHandle, &count, sizeof count);
  }
  void CloseWaker(int wakeHandle) override { ::close(wakeHandle); }
};

}  // namespace

SocketApi& SystemSocketApi() {
  static UnixSocketApi api;
  return api;
}

}  // namespace vq
