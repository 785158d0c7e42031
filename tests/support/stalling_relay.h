#pragma once
// A hostile TCP peer for the end-to-end tests: it listens where the program looks for a unit and relays
// each connection to a real unit (vqsim) until the program has sent a given number of bytes after a
// marker (say "(DownFW)"). From then on it stops reading from the program, relays nothing more, and talks
// to the program without pause: "Azz0" over and over, a bad acknowledgement and a byte, which a transfer
// answers with "E" and the whole sub-block again. The program's sends soon fill the kernel's buffers.
//
// One thread, polling every socket it holds; it stops and closes everything when the relay goes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vq::test {

class StallingRelay {
 public:
  using Clock = std::chrono::steady_clock;

  // Listens on listenAddress:listenPort; relays to unitAddress:unitPort.
  StallingRelay(const std::string& listenAddress, int listenPort, std::string unitAddress, int unitPort,
                std::string marker, std::size_t stallAfter)
      : UnitAddress_(std::move(unitAddress)), UnitPort_(unitPort), Marker_(std::move(marker)),
        StallAfter_(stallAfter) {
    Listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    ::setsockopt(Listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in a = Address(listenAddress, listenPort);
    if (::bind(Listen_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(Listen_, 8) != 0) {
      ::close(Listen_);
      Listen_ = -1;
      return;
    }
    Thread_ = std::thread([this] { Run(); });
  }
  ~StallingRelay() {
    Stop_.store(true);
    if (Thread_.joinable()) Thread_.join();
    for (Session& s : Sessions_) s.CloseAll();
    if (Listen_ >= 0) ::close(Listen_);
  }
  StallingRelay(const StallingRelay&) = delete;
  StallingRelay& operator=(const StallingRelay&) = delete;

  bool Ready() const { return Listen_ >= 0; }
  // When the relay stopped reading from the program, if it has.
  std::optional<Clock::time_point> StalledAt() const {
    std::lock_guard lock(Mutex_);
    return StalledAt_;
  }
  // Bytes sent to the program since then.
  long long Flooded() const { return Flooded_.load(); }

 private:
  struct Session {
    int Program = -1;
    int Unit = -1;
    std::string Tail;            // the program's last bytes, for a marker split between reads
    bool Marked = false;
    std::size_t AfterMarker = 0;  // the program's bytes after the marker
    bool Stalled = false;
    void CloseAll() {
      if (Program >= 0) ::close(Program);
      if (Unit >= 0) ::close(Unit);
      Program = Unit = -1;
    }
  };

  static sockaddr_in Address(const std::string& address, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    return a;
  }

  // Blocking enough for a relay: the far side reads what it is sent.
  static bool SendAll(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
      const ssize_t n = ::send(fd, bytes, length, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes += n;
      length -= static_cast<std::size_t>(n);
    }
    return true;
  }

  void Accept() {
    const int program = ::accept4(Listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (program < 0) return;
    const int unit = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = Address(UnitAddress_, UnitPort_);
    if (::connect(unit, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      ::close(unit);
      ::close(program);
      return;
    }
    Session s;
    s.Program = program;
    s.Unit = unit;
    Sessions_.push_back(s);
  }

  // What the program sent: relayed up to the stall, which it may bring on.
  bool FromProgram(Session& s) {
    char buffer[4096];
    const ssize_t n = ::recv(s.Program, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EINTR);
    std::size_t relay = static_cast<std::size_t>(n);
    if (!s.Marked) {
      s.Tail.append(buffer, relay);
      const std::size_t at = s.Tail.find(Marker_);
      if (at != std::string::npos) {
        s.Marked = true;
        s.AfterMarker = s.Tail.size() - at - Marker_.size();
      } else if (s.Tail.size() > Marker_.size()) {
        s.Tail.erase(0, s.Tail.size() - Marker_.size());
      }
    } else {
      s.AfterMarker += relay;
    }
    if (s.Marked && s.AfterMarker >= StallAfter_) {
      s.Stalled = true;
      std::lock_guard lock(Mutex_);
      if (!StalledAt_) StalledAt_ = Clock::now();
    }
    return SendAll(s.Unit, buffer, relay);
  }

  bool FromUnit(Session& s) {
    char buffer[4096];
    const ssize_t n = ::recv(s.Unit, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EINTR);
    if (s.Stalled) return true;  // the unit's words go nowhere now
    return SendAll(s.Program, buffer, static_cast<std::size_t>(n));
  }

  // Talks to the program as much as its socket takes now; false once the program has gone.
  bool Flood(Session& s) {
    static const std::string kChunk = [] {
      std::string chunk;
      while (chunk.size() < 16384) chunk += "Azz0";
      return chunk;
    }();
    const ssize_t n = ::send(s.Program, kChunk.data(), kChunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) Flooded_ += n;
    return n > 0 || errno == EAGAIN || errno == EINTR;
  }

  void Run() {
    while (!Stop_.load()) {
      std::vector<pollfd> fds{{Listen_, POLLIN, 0}};
      for (const Session& s : Sessions_) {
        // Once stalled the program's bytes are never read again; only room to talk is waited for.
        fds.push_back({s.Program, static_cast<short>(s.Stalled ? POLLOUT : POLLIN), 0});
        fds.push_back({s.Unit, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) Accept();
      for (std::size_t i = 0; i < Sessions_.size() && 1 + 2 * i + 1 < fds.size(); ++i) {
        Session& s = Sessions_[i];
        const short program = fds[1 + 2 * i].revents;
        const short unit = fds[1 + 2 * i + 1].revents;
        bool ok = true;
        if (s.Stalled) {
          if (program & (POLLOUT | POLLERR | POLLHUP)) ok = Flood(s);
        } else if (program & (POLLIN | POLLERR | POLLHUP)) {
          ok = FromProgram(s);
        }
        if (ok && (unit & (POLLIN | POLLERR | POLLHUP)) && !FromUnit(s)) {
          // Once stalled the unit may go: the program is still talked to until it leaves.
          if (s.Stalled) {
            ::close(s.Unit);
            s.Unit = -1;
          } else {
            ok = false;
          }
        }
        if (!ok) s.CloseAll();
      }
      std::erase_if(Sessions_, [](const Session& s) { return s.Program < 0; });
    }
  }

  const std::string UnitAddress_;
  const int UnitPort_;
  const std::string Marker_;
  const std::size_t StallAfter_;
  int Listen_ = -1;
  std::vector<Session> Sessions_;  // the relay's thread only, until it is joined
  std::atomic<bool> Stop_{false};
  std::atomic<long long> Flooded_{0};
  mutable std::mutex Mutex_;
  std::optional<Clock::time_point> StalledAt_;
  std::thread Thread_;
};

}  // namespace vq::test
