#include "server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

namespace vqsim {

namespace {

constexpr std::size_t kReadChunk = 4096;

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  // Written beside and renamed, so a reader never sees half a file.
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

struct Server::Link {
  int Fd = -1;
  int UnitLink = -1;
  bool Tcp = false;
  std::string Out;              // bytes waiting to go out
  // When the next byte starts on the line (--baud: it goes out once it is all there), or may go.
  Fine NextOut{0};
  int ChunkLeft = 0;            // --split: bytes left in the current piece
  std::deque<std::pair<Fine, std::string>> In;  // --baud: bytes still "on the line", and when they are off it
  std::size_t InBytes = 0;
  Fine InFree{0};
  bool CloseWhenDrained = false;
};

struct Server::HttpConnection {
  int Fd = -1;
  std::string Request;
  std::string Response;
  std::size_t Sent = 0;
  bool Answered = false;
};

std::optional<Endpoint> ParseEndpoint(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string address(text.substr(0, colon));
  const std::string port(text.substr(colon + 1));
  in_addr parsed{};
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1 || port.empty() ||
      port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5) {
    return std::nullopt;
  }
  const unsigned long value = std::strtoul(port.c_str(), nullptr, 10);
  if (value > 65535) return std::nullopt;
  Endpoint endpoint;
  std::memcpy(endpoint.Address.data(), &parsed.s_addr, 4);
  endpoint.Port = static_cast<std::uint16_t>(value);
  return endpoint;
}

std::string FormatEndpoint(const Endpoint& endpoint) {
  const auto& a = endpoint.Address;
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
         std::to_string(a[3]) + ":" + std::to_string(endpoint.Port);
}

Server::Server(ServerOptions options)
    : Options_(std::move(options)),
      Unit_([this] {
        UnitOptions unit = Options_.Unit;
        if (Options_.Tcp) {
          unit.Address = Options_.Tcp->Address;
          unit.Port = Options_.Tcp->Port;
        }
        return unit;
      }()),
      Random_(Options_.Unit.Seed) {
  // Ten bit times a byte: start, eight data bits, stop.
  if (Options_.Baud > 0) ByteTime_ = Fine(10'000'000'000LL / Options_.Baud);
}

Server::~Server() {
  for (auto& link : Links_) CloseFd(link->Fd);
  for (auto& connection : Http_) CloseFd(connection->Fd);
  CloseFd(TcpListener_);
  CloseFd(HttpListener_);
  CloseFd(PtySlave_);
  CloseFd(PtyMaster_);
  CloseFd(StopPipe_[0]);
  CloseFd(StopPipe_[1]);
  if (!Options_.SerialLink.empty() && !SerialPath_.empty()) unlink(Options_.SerialLink.c_str());
}

Time Server::Now() const {
  return std::chrono::duration_cast<Time>(std::chrono::steady_clock::now().time_since_epoch());
}

bool Server::Listen(const Endpoint& endpoint, int& fd, Endpoint& bound, std::string& error) {
  fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.Port);
  std::memcpy(&address.sin_addr.s_addr, endpoint.Address.data(), 4);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    error = "cannot listen on " + FormatEndpoint(endpoint) + ": " + std::strerror(errno);
    CloseFd(fd);
    return false;
  }
  bound = endpoint;
  bound.Port = ntohs(address.sin_port);
  return true;
}

bool Server::Start(std::string& error) {
  if (pipe2(StopPipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  if (!Options_.ImagePath.empty()) {
    std::ifstream in(Options_.ImagePath, std::ios::binary);
    if (!in) {
      error = "cannot read image " + Options_.ImagePath;
      return false;
    }
    Image_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (Options_.Serial) {
    PtyMaster_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (PtyMaster_ < 0 || grantpt(PtyMaster_) != 0 || unlockpt(PtyMaster_) != 0) {
      error = std::string("pseudo-terminal: ") + std::strerror(errno);
      return false;
    }
    SerialPath_ = ptsname(PtyMaster_);
    PtySlave_ = open(SerialPath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (PtySlave_ < 0 || tcgetattr(PtySlave_, &raw) != 0) {
      error = "cannot open " + SerialPath_;
      return false;
    }
    // Raw from the start: a cooked line would echo the unit's own answers back to it.
    cfmakeraw(&raw);
    tcsetattr(PtySlave_, TCSANOW, &raw);
    if (!Options_.SerialLink.empty()) {
      unlink(Options_.SerialLink.c_str());
      if (symlink(SerialPath_.c_str(), Options_.SerialLink.c_str()) != 0) {
        error = "cannot link " + Options_.SerialLink + ": " + std::strerror(errno);
        SerialPath_.clear();  // nothing of ours to unlink
        return false;
      }
    }
    auto link = std::make_unique<Link>();
    link->Fd = std::exchange(PtyMaster_, -1);  // the link owns it now and closes it once
    link->UnitLink = Unit_.OpenLink(LinkKind::Serial);
    Links_.push_back(std::move(link));
  }
  if (Options_.Tcp) {
    if (!Listen(*Options_.Tcp, TcpListener_, TcpBound_, error)) return false;
    Unit_.SetListenPort(TcpBound_.Port);
  }
  if (Options_.Http && !Listen(*Options_.Http, HttpListener_, HttpBound_, error)) return false;
  if (Options_.Announce) {
    if (Options_.Serial) std::printf("serial: %s\n", SerialPath_.c_str());
    if (Options_.Tcp) std::printf("tcp: %s\n", FormatEndpoint(TcpBound_).c_str());
    if (Options_.Http) std::printf("http: %s\n", FormatEndpoint(HttpBound_).c_str());
    std::printf("ready\n");
    std::fflush(stdout);
  }
  return true;
}

void Server::Stop() {
  const char byte = 's';
  [[maybe_unused]] const ssize_t written = write(StopPipe_[1], &byte, 1);
}

void Server::WriteRecord() {
  if (Options_.RecordPath.empty()) return;
  WriteFile(Options_.RecordPath, Unit_.ReceivedImage());
  WriteFile(Options_.RecordPath + ".meta",
            "version=" + Unit_.Version() + "\ndate=" + Unit_.ReleaseDate() + "\n");
}

void Server::CloseLink(Link& link) {
  if (link.Fd < 0) return;
  Unit_.CloseLink(link.UnitLink);
  CloseFd(link.Fd);
}

void Server::ApplyActions(Time now) {
  for (Action& action : Unit_.TakeActions()) {
    Link* target = nullptr;
    for (auto& link : Links_) {
      if (link->UnitLink == action.Link && link->Fd >= 0) target = link.get();
    }
    switch (action.What) {
      case Action::Kind::Send:
        if (target) Queue(*target, std::move(action.Bytes), now);
        break;
      case Action::Kind::Close:
        if (target) target->CloseWhenDrained = true;
        break;
      case Action::Kind::NetworkDown:
        for (auto& link : Links_) {
          if (link->Tcp) link->CloseWhenDrained = true;
        }
        CloseFd(TcpListener_);
        break;
      case Action::Kind::NetworkUp: {
        if (!Options_.Tcp) break;
        std::string error;
        const Endpoint wanted{Unit_.ListenAddress(), Unit_.ListenPort()};
        // A new address that is not on this machine leaves the unit where it was.
        if (!Listen(wanted, TcpListener_, TcpBound_, error)) {
          std::fprintf(stderr, "vqsim: %s; listening on %s again\n", error.c_str(),
                       FormatEndpoint(TcpBound_).c_str());
          Listen(TcpBound_, TcpListener_, TcpBound_, error);
        }
        if (Options_.Announce) {
          std::printf("tcp: %s\n", FormatEndpoint(TcpBound_).c_str());
          std::fflush(stdout);
        }
        break;
      }
    }
  }
  if (Unit_.TakeRecordChanged()) WriteRecord();
}

void Server::Queue(Link& link, std::string bytes, Time now) {
  if (link.Out.size() + bytes.size() > kMaxOutput) {
    if (link.Tcp) CloseLink(link);
    return;
  }
  if (link.Out.empty()) link.NextOut = std::max<Fine>(link.NextOut, now);
  link.Out += bytes;
}

Server::Fine Server::WriteDue(const Link& link) const { return link.NextOut + ByteTime_; }

void Server::Deliver(Link& link, Time now) {
  while (!link.In.empty() && link.In.front().first <= now && link.Fd >= 0) {
    // The unit takes them, and answers, when they are off the line, however late this wake came.
    const Time at = std::chrono::floor<Time>(link.In.front().first);
    const std::string bytes = std::move(link.In.front().second);
    link.In.pop_front();
    link.InBytes -= bytes.size();
    Unit_.Receive(link.UnitLink, bytes, at);
    ApplyActions(at);
  }
}

void Server::Flush(Link& link, Time now) {
  while (link.Fd >= 0 && !link.Out.empty() && WriteDue(link) <= now) {
    std::size_t count = link.Out.size();
    if (ByteTime_.count() > 0) {
      // The bytes that are all there by now (at least one: its time is past).
      count = std::min<std::size_t>(count, static_cast<std::size_t>((now - link.NextOut) / ByteTime_));
    }
    if (Options_.Split) {
      if (link.ChunkLeft == 0) link.ChunkLeft = std::uniform_int_distribution<int>(1, 8)(Random_);
      count = std::min<std::size_t>(count, static_cast<std::size_t>(link.ChunkLeft));
    }
    const ssize_t written = write(link.Fd, link.Out.data(), count);
    if (written <= 0) {
      if (written < 0 && errno != EAGAIN && errno != EINTR) {
        if (link.Tcp) CloseLink(link);
        else link.Out.clear();  // nobody on the line: the bytes are lost, as on a real cable
      }
      return;
    }
    link.Out.erase(0, static_cast<std::size_t>(written));
    // A paced line goes on from where these bytes ended, not from when this wake came: a late wake
    // makes no byte later than the line would have. (Queue starts an idle line at the time it starts.)
    link.NextOut = ByteTime_.count() > 0 ? link.NextOut + written * ByteTime_ : Fine(now);
    if (Options_.Split) {
      link.ChunkLeft -= static_cast<int>(written);
      if (link.ChunkLeft == 0) {
        link.NextOut = std::max<Fine>(link.NextOut, now) +
                       std::chrono::milliseconds(std::uniform_int_distribution<int>(1, 5)(Random_));
      }
    }
  }
  if (link.Out.empty() && link.CloseWhenDrained) {
    link.CloseWhenDrained = false;
    if (link.Tcp) CloseLink(link);
  }
}

void Server::PauseAcceptOnShortage(Time now) {
  if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
    AcceptPausedUntil_ = now + kAcceptPause;
  }
}

void Server::Accept(Time now) {
  while (TcpListener_ >= 0) {
    const int fd = accept4(TcpListener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return PauseAcceptOnShortage(now);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto link = std::make_unique<Link>();
    link->Fd = fd;
    link->Tcp = true;
    link->UnitLink = Unit_.OpenLink(LinkKind::Tcp);
    link->NextOut = now;
    Links_.push_back(std::move(link));
  }
}

void Server::AcceptHttp(Time now) {
  while (HttpListener_ >= 0) {
    const int fd = accept4(HttpListener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return PauseAcceptOnShortage(now);
    auto connection = std::make_unique<HttpConnection>();
    connection->Fd = fd;
    Http_.push_back(std::move(connection));
  }
}

void Server::ServeHttp(HttpConnection& c) {
  if (!c.Answered) {
    char buffer[kReadChunk];
    const ssize_t n = read(c.Fd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return CloseFd(c.Fd);
    if (n > 0) c.Request.append(buffer, static_cast<std::size_t>(n));
    if (c.Request.size() > 16384) return CloseFd(c.Fd);
    if (c.Request.find("\r\n\r\n") == std::string::npos) return;
    c.Answered = true;
    const bool get = c.Request.starts_with("GET ");
    const std::string status = !get                ? "405 Method Not Allowed"
                               : Image_.empty() ? "404 Not Found"
                                                : "200 OK";
    const std::string body = get ? Image_ : std::string();
    c.Response = "HTTP/1.0 " + status + "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }
  while (c.Sent < c.Response.size()) {
    const ssize_t n = send(c.Fd, c.Response.data() + c.Sent, c.Response.size() - c.Sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) return CloseFd(c.Fd);
    c.Sent += static_cast<std::size_t>(n);
  }
  CloseFd(c.Fd);
}

std::optional<Time> Server::NextWake() const {
  std::optional<Time> next = Unit_.NextDue();
  const auto earliest = [&](Time t) { next = next ? std::min(*next, t) : t; };
  for (const auto& link : Links_) {
    if (link->Fd < 0) continue;
    if (!link->Out.empty()) earliest(std::chrono::ceil<Time>(WriteDue(*link)));
    if (!link->In.empty()) earliest(std::chrono::ceil<Time>(link->In.front().first));
  }
  return next;
}

void Server::Run() {
  // The unit keeps its times to the microsecond: the kernel may not round a wake up by its usual 50.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  std::vector<pollfd> fds;
  std::vector<Link*> polledLinks;
  std::vector<HttpConnection*> polledHttp;
  for (;;) {
    Time now = Now();
    Unit_.Advance(now);
    ApplyActions(now);
    for (auto& link : Links_) {
      Deliver(*link, now);
      Flush(*link, now);
    }
    std::erase_if(Links_, [](const auto& link) { return link->Fd < 0; });
    std::erase_if(Http_, [](const auto& c) { return c->Fd < 0; });

    fds.clear();
    polledLinks.clear();
    polledHttp.clear();
    fds.push_back({StopPipe_[0], POLLIN, 0});
    const std::size_t listeners = fds.size();
    // A negative descriptor is one poll leaves out.
    const bool acceptPaused = now < AcceptPausedUntil_;
    fds.push_back({acceptPaused ? -1 : TcpListener_, POLLIN, 0});
    fds.push_back({acceptPaused ? -1 : HttpListener_, POLLIN, 0});
    for (auto& link : Links_) {
      short events = link->InBytes < kMaxOnTheLine ? POLLIN : 0;
      if (!link->Out.empty() && WriteDue(*link) <= now) events |= POLLOUT;
      // Left out while it has nothing to do: a hang-up is reported even when nothing is asked for.
      fds.push_back({events ? link->Fd : -1, events, 0});
      polledLinks.push_back(link.get());
    }
    for (auto& c : Http_) {
      fds.push_back({c->Fd, static_cast<short>(c->Answered ? POLLOUT : POLLIN), 0});
      polledHttp.push_back(c.get());
    }

    timespec timeout{};
    timespec* wait = nullptr;
    std::optional<Time> wake = NextWake();
    if (acceptPaused) wake = wake ? std::min(*wake, AcceptPausedUntil_) : AcceptPausedUntil_;
    if (wake) {
      const Time left = std::max(Time(0), *wake - now);
      timeout.tv_sec = static_cast<time_t>(left.count() / 1'000'000);
      timeout.tv_nsec = static_cast<long>(left.count() % 1'000'000) * 1000;
      wait = &timeout;
    }
    if (ppoll(fds.data(), fds.size(), wait, nullptr) < 0 && errno != EINTR) return;
    if (fds[0].revents) return;

    now = Now();
    if (fds[listeners].revents & POLLIN) Accept(now);
    if (fds[listeners + 1].revents & POLLIN) AcceptHttp(now);
    std::size_t index = listeners + 2;
    for (Link* link : polledLinks) {
      const pollfd& polled = fds[index++];
      if (link->Fd < 0 || !(polled.events & POLLIN) || !(polled.revents & (POLLIN | POLLHUP | POLLERR))) {
        continue;
      }
      char buffer[kReadChunk];
      const ssize_t n = read(link->Fd, buffer, sizeof buffer);
      if (n > 0) {
        if (ByteTime_.count() > 0) {
          // The bytes reach the unit as fast as the line carries them, no faster.
          link->InFree = std::max<Fine>(link->InFree, now) + n * ByteTime_;
          link->In.emplace_back(link->InFree, std::string(buffer, static_cast<std::size_t>(n)));
          link->InBytes += static_cast<std::size_t>(n);
        } else {
          Unit_.Receive(link->UnitLink, std::string_view(buffer, static_cast<std::size_t>(n)), now);
          ApplyActions(now);
        }
      } else if (link->Tcp && (n == 0 || (errno != EAGAIN && errno != EINTR))) {
        CloseLink(*link);
      }
    }
    for (HttpConnection* c : polledHttp) {
      if (fds[index++].revents && c->Fd >= 0) ServeHttp(*c);
    }
  }
}

}  // namespace vqsim
