/*
 * Carries out the socket interface with Winsock for IPv4 TCP, using event objects both for socket
 * readiness and for wake-up channels. Connect and Receive each set up a SocketWait before the
 * socket call and block in it only when that call would block. Send takes no wake-up handle and
 * waits with select until its deadline. Wake-up handles are indexes into a table shared by all
 * users of the one API object, so each lookup takes the mutex. A signalled waker stays set until
 * Reset, which lets one Signal end several waits.
 */
#include <algorithm>
#include <chrono>
#include <climits>
#include <mutex>
#include <vector>

#include "link/socket_api.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

namespace vq {

namespace {

// Going through unsigned int keeps a negative int from being sign-extended into the wider SOCKET.
// Handles from OpenStream fit in an int, so they come back unchanged.
SOCKET AsSocket(int socket) { return static_cast<SOCKET>(static_cast<unsigned int>(socket)); }

// A zero timeout makes this a test that does not block. It leaves the event set, and an invalid
// handle gives false because the wait call fails.
bool Signalled(WSAEVENT waker) {
  return ::WSAWaitForMultipleEvents(1, &waker, FALSE, 0, FALSE) == WSA_WAIT_EVENT_0;
}

// Unlike the bool of a plain readiness test, this keeps a wait that could not be made apart from a
// ready socket.
enum class Waited { Ready, Woken, Failed };

// One wait for a socket's events beside the wake-up channel. The events are selected before the call
// they wait for, so none is missed; afterwards the socket is tied to no event (and stays non-blocking).
class SocketWait {
 public:
  SocketWait(SOCKET socket, long events) : Socket_(socket), Event_(::WSACreateEvent()) {
    Selected_ = Event_ != WSA_INVALID_EVENT && ::WSAEventSelect(socket, Event_, events) == 0;
  }
  ~SocketWait() {
    // The socket is untied before the event is closed, so it never refers to a closed handle.
    if (Selected_) ::WSAEventSelect(Socket_, nullptr, 0);
    if (Event_ != WSA_INVALID_EVENT) ::WSACloseEvent(Event_);
  }
  SocketWait(const SocketWait&) = delete;
  SocketWait& operator=(const SocketWait&) = delete;

  bool Selected() const { return Selected_; }

  // The wake-up channel comes first when both are ready.
  Waited Wait(WSAEVENT waker, WSANETWORKEVENTS& happened) {
    happened = WSANETWORKEVENTS{};
    if (!Selected_ || waker == WSA_INVALID_EVENT) return Waited::Failed;
    // The position matters: when several events are set, the wait reports the lowest index, so the
    // waker must stay at 0.
    const WSAEVENT events[2] = {waker, Event_};
    const DWORD r = ::WSAWaitForMultipleEvents(2, events, FALSE, WSA_INFINITE, FALSE);
    if (r == WSA_WAIT_EVENT_0) return Waited::Woken;
    // WSAEnumNetworkEvents copies what happened, with its error codes, and also clears the
    // socket's event.
    if (r != WSA_WAIT_EVENT_0 + 1 || ::WSAEnumNetworkEvents(Socket_, Event_, &happened) != 0) {
      return Waited::Failed;
    }
    return Waited::Ready;
  }

 private:
  SOCKET Socket_;
  WSAEVENT Event_;
  bool Selected_ = false;
};

class Win32SocketApi final : public SocketApi {
 public:
  std::uint32_t ParseDotted(const std::string& text) override { return ::inet_addr(text.c_str()); }

  std::optional<std::uint32_t> Resolve(const std::string& host) override {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    const auto address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return address;
  }

  int OpenStream() override {
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return -1;
    // Non-blocking so that a connect can be waited for beside the wake-up channel. The interface
    // carries a socket as an int; the system keeps socket handles small.
    u_long on = 1;
    // A handle above INT_MAX would not survive the trip through int, and could come out negative
    // and look like a failure, so it is closed and refused.
    if (::ioctlsocket(s, FIONBIO, &on) != 0 || s > static_cast<SOCKET>(INT_MAX)) {
      ::closesocket(s);
      return -1;
    }
    return static_cast<int>(s);
  }

  NetResult Connect(int socket, std::uint32_t address, std::uint16_t port, int wakeHandle) override {
    const SOCKET s = AsSocket(socket);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    // Made before connect, so that an outcome arriving right after the call still sets the event.
    SocketWait wait(s, FD_CONNECT);
    if (!wait.Selected()) return NetResult::Failed;
    int error = 0;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      error = ::WSAGetLastError();
      if (error == WSAEWOULDBLOCK || error == WSAEINPROGRESS) {
        WSANETWORKEVENTS happened{};
        const Waited waited = wait.Wait(Waker(wakeHandle), happened);
        if (waited == Waited::Woken) return NetResult::Woken;
        // The outcome of the connect comes with the event: 0 when connected, otherwise the error.
        // A failed wait, or one without FD_CONNECT, becomes WSAENOTCONN; any nonzero value other
        // than WSAECONNREFUSED ends as Failed below.
        error = waited == Waited::Ready && (happened.lNetworkEvents & FD_CONNECT)
                    ? happened.iErrorCode[FD_CONNECT_BIT]
                    : WSAENOTCONN;
      }
    }
    if (error == WSAECONNREFUSED) return NetResult::Refused;
    if (error != 0) return NetResult::Failed;
    // The socket stays non-blocking: a send waits for room only as long as its deadline allows.
    return NetResult::Ok;
  }

  NetTransfer Receive(int socket, std::uint8_t* buffer, std::size_t size, int wakeHandle) override {
    const SOCKET s = AsSocket(socket);
    // recv counts in int, so a larger buffer is filled only in part; the caller gets the actual
    // count.
    const int want = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
    const WSAEVENT waker = Waker(wakeHandle);
    for (;;) {
      // recv is tried before waiting, so a peer that always has data ready would otherwise keep a
      // stop request from being noticed.
      if (Signalled(waker)) return {NetResult::Woken, 0};
      // Selecting before recv closes the gap between them: bytes that arrive after recv found
      // nothing set the event and end the wait. Each turn makes a new wait and drops the old one.
      SocketWait wait(s, FD_READ | FD_CLOSE);
      const int n = ::recv(s, reinterpret_cast<char*>(buffer), want, 0);
      if (n > 0) return {NetResult::Ok, static_cast<std::size_t>(n)};
      if (n == 0) return {NetResult::Closed, 0};
      if (::WSAGetLastError() != WSAEWOULDBLOCK) return {NetResult::Failed, 0};
      WSANETWORKEVENTS happened{};
      const Waited waited = wait.Wait(waker, happened);
      if (waited == Waited::Woken) return {NetResult::Woken, 0};
      if (waited == Waited::Failed) return {NetResult::Failed, 0};
    }
  }

  NetTransfer Send(int socket, const std::uint8_t* bytes, std::size_t length,
                   std::chrono::milliseconds deadline) override {
    using Clock = std::chrono::steady_clock;
    const SOCKET s = AsSocket(socket);
    // Fixed once for the whole call, so partial sends do not extend the time allowed.
    const auto end = Clock::now() + deadline;
    std::size_t done = 0;
    while (done < length) {
      const int chunk = static_cast<int>(std::min<std::size_t>(length - done, INT_MAX));
      const int n = ::send(s, reinterpret_cast<const char*>(bytes + done), chunk, 0);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      const int error = n < 0 ? ::WSAGetLastError() : 0;
      if (error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN) {
        return {NetResult::Closed, done};
      }
      // A count of 0 leaves error at 0 and so also ends here. Bytes already taken are still
      // reported in done.
      if (error != WSAEWOULDBLOCK) return {NetResult::Failed, done};
      // The socket's buffer is full: the peer is not taking what it has. Wait for room, not past the end.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
      // The time left was rounded up, so 0.4 ms counts as 1 and only a deadline that has passed
      // gives TimedOut.
      if (left <= 0) return {NetResult::TimedOut, done};
      fd_set writable;
      fd_set failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      timeval wait{};
      // Splits the milliseconds for select: 2500 gives 2 seconds and 500000 microseconds.
      wait.tv_sec = static_cast<long>(left / 1000);
      wait.tv_usec = static_cast<long>((left % 1000) * 1000);
      if (::select(0, nullptr, &writable, &failed, &wait) == SOCKET_ERROR) return {NetResult::Failed, done};
      // Ready, failed (the next send says how) or timed out (the next turn finds no time left).
    }
    return {NetResult::Ok, done};
  }

  int CloseSocket(int socket) override { return ::closesocket(AsSocket(socket)) == 0 ? 0 : -1; }

  // A waker is an index into a table of manual-reset events: once set, an event stays set until reset.
  int OpenWaker() override {
    const WSAEVENT event = ::WSACreateEvent();
    if (event == WSA_INVALID_EVENT) return -1;
    const std::lock_guard lock(Mutex_);
    // Closed slots hold WSA_INVALID_EVENT and are used again: after wakers 0, 1 and 2 are opened
    // and 1 is closed, the next open returns 1. Slots are never erased, as that would shift the
    // indexes others hold.
    const auto free = std::find(Wakers_.begin(), Wakers_.end(), WSA_INVALID_EVENT);
    if (free != Wakers_.end()) {
      *free = event;
      return static_cast<int>(free - Wakers_.begin());
    }
    Wakers_.push_back(event);
    return static_cast<int>(Wakers_.size() - 1);
  }
  void Signal(int wakeHandle) override {
    if (const WSAEVENT event = Waker(wakeHandle); event != WSA_INVALID_EVENT) ::WSASetEvent(event);
  }
  void Reset(int wakeHandle) override {
    if (const WSAEVENT event = Waker(wakeHandle); event != WSA_INVALID_EVENT) ::WSAResetEvent(event);
  }
  void CloseWaker(int wakeHandle) override {
    WSAEVENT event = WSA_INVALID_EVENT;
    {
      const std::lock_guard lock(Mutex_);
      if (wakeHandle < 0 || static_cast<std::size_t>(wakeHandle) >= Wakers_.size()) return;
      // Emptying the slot under the lock lets just one caller take the event, so a second close of
      // the same index finds nothing to close.
      std::swap(event, Wakers_[static_cast<std::size_t>(wakeHandle)]);
    }
    if (event != WSA_INVALID_EVENT) ::WSACloseEvent(event);
  }

 private:
  // The lock covers the lookup, not the later use of the event. A waker must therefore be closed
  // only after the threads waiting on it have finished, as the TCP client does by joining them
  // first.
  WSAEVENT Waker(int wakeHandle) {
    const std::lock_guard lock(Mutex_);
    if (wakeHandle < 0 || static_cast<std::size_t>(wakeHandle) >= Wakers_.size()) return WSA_INVALID_EVENT;
    return Wakers_[static_cast<std::size_t>(wakeHandle)];
  }

  std::mutex Mutex_;
  std::vector<WSAEVENT> Wakers_;
};

}  // namespace

// Built on the first call and shared from then on. Winsock must have been started with WSAStartup
// before sockets are used through it.
SocketApi& SystemSocketApi() {
  static Win32SocketApi api;
  return api;
}

}  // namespace vq
