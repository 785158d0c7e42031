/*
 * Runs a simulated unit behind a serial pseudo-terminal, TCP connections or both, and serves an
 * image file over HTTP. Start opens what the options ask for, then Run loops on one thread:
 * advance the unit, apply its actions, move due bytes, wait, read. Received bytes go to Unit_,
 * whose answers come back as actions that ApplyActions puts into a link's Out, and Flush writes
 * them. With a baud rate set, both directions are timed byte by byte on the line's own clock, not
 * by when the loop wakes. Closed links and connections stay in their lists until Run removes them
 * at one point, which keeps pointers to them valid during a pass.
 */
#include "server.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

namespace vqsim {

namespace {

// The most one read takes. Run reads a ready link once per pass, so a busy link cannot hold up the
// others.
constexpr std::size_t kReadChunk = 4096;

using os::Close;
using os::IoStatus;
using os::IsOpen;

}  // namespace

// One byte stream to the unit, serial or TCP. It counts as dead once Fd is closed, and Run then
// drops it.
struct Server::Link {
  os::Handle Fd = os::kNoHandle;
  // The unit's own number for this link, by which actions find their way back.
  int UnitLink = -1;
  bool Tcp = false;
  std::string Out;              // bytes waiting to go out
  // When the next byte starts on the line (--baud: it goes out once it is all there), or may go.
  Fine NextOut{0};
  int ChunkLeft = 0;            // --split: bytes left in the current piece
  std::deque<std::pair<Fine, std::string>> In;  // --baud: bytes still "on the line", and when they are off it
  // Sum of the sizes in In, kept in step by Run and Deliver; Run stops reading the link once it
  // reaches kMaxOnTheLine.
  std::size_t InBytes = 0;
  // When the last byte received so far is off the line; the next batch cannot start before it.
  Fine InFree{0};
  // Flush closes a TCP link once Out is empty, so answers already queued still go out.
  bool CloseWhenDrained = false;
};

// One request and one response: Request grows until its headers are complete, then Answered is set
// and Sent counts how much of Response has gone.
struct Server::HttpConnection {
  os::Handle Fd = os::kNoHandle;
  std::string Request;
  std::string Response;
  std::size_t Sent = 0;
  bool Answered = false;
};

// Splits at the last colon and returns nothing on bad input. Port 0 is accepted and leaves the
// choice to the system.
std::optional<Endpoint> ParseEndpoint(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string address(text.substr(0, colon));
  const std::string port(text.substr(colon + 1));
  Ipv4 parsed{};
  // Five digits at most keep strtoul from overflowing: "70000" gets through here and fails the
  // range check below.
  if (!os::ParseIpv4(address, parsed) || port.empty() ||
      port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5) {
    return std::nullopt;
  }
  const unsigned long value = std::strtoul(port.c_str(), nullptr, 10);
  if (value > 65535) return std::nullopt;
  Endpoint endpoint;
  endpoint.Address = parsed;
  endpoint.Port = static_cast<std::uint16_t>(value);
  return endpoint;
}

std::string FormatEndpoint(const Endpoint& endpoint) {
  const auto& a = endpoint.Address;
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
         std::to_string(a[3]) + ":" + std::to_string(endpoint.Port);
}

// Unit_ is built from Options_, so Options_ must stay declared before it in the class: members are
// initialised in declared order. Random_ starts from the unit's seed, so the same seed draws the
// same piece sizes and pauses. At 9600 baud, ByteTime_ is 10,000,000,000 / 9600 = 1,041,666 ns.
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
  for (auto& link : Links_) Close(link->Fd);
  for (auto& connection : Http_) Close(connection->Fd);
  Close(TcpListener_);
  Close(HttpListener_);
  Close(PtySlave_);
  Close(PtyMaster_);
  // SerialPath_ is empty unless OpenSerial succeeded, so a link this server did not make is left
  // alone.
  if (!Options_.SerialLink.empty() && !SerialPath_.empty()) os::RemoveSerialLink(Options_.SerialLink);
}

Time Server::Now() const {
  // The steady clock never jumps when the system time is set, so due times stay valid.
  return std::chrono::duration_cast<Time>(std::chrono::steady_clock::now().time_since_epoch());
}

bool Server::Listen(const Endpoint& endpoint, os::Handle& listener, Endpoint& bound, std::string& error) {
  std::uint16_t port = 0;
  if (!os::Listen(endpoint.Address, endpoint.Port, listener, port, error)) return false;
  bound = endpoint;
  // bound changes only on success. The retry in ApplyActions relies on this: after a failed
  // attempt TcpBound_ still holds the old endpoint.
  bound.Port = port;
  return true;
}

bool Server::Start(std::string& error) {
  // On failure, what is already open stays open for the destructor to close.
  if (!StopChannel_.Open(error)) return false;
  if (!Options_.ImagePath.empty()) {
    std::ifstream in(Options_.ImagePath, std::ios::binary);
    if (!in) {
      error = "cannot read image " + Options_.ImagePath;
      return false;
    }
    Image_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (Options_.Serial) {
    if (!os::OpenSerial(Options_.SerialLink, PtyMaster_, PtySlave_, SerialPath_, error)) {
      SerialPath_.clear();  // no link of ours to remove
      return false;
    }
    auto link = std::make_unique<Link>();
    link->Fd = std::exchange(PtyMaster_, os::kNoHandle);  // the link owns it now and closes it once
    link->UnitLink = Unit_.OpenLink(LinkKind::Serial);
    Links_.push_back(std::move(link));
  }
  if (Options_.Tcp) {
    if (!Listen(*Options_.Tcp, TcpListener_, TcpBound_, error)) return false;
    // The unit learns the real port, which differs from the option when that was 0.
    Unit_.SetListenPort(TcpBound_.Port);
  }
  if (Options_.Http && !Listen(*Options_.Http, HttpListener_, HttpBound_, error)) return false;
  if (Options_.Announce) {
    if (Options_.Serial) std::printf("serial: %s\n", SerialPath_.c_str());
    if (Options_.Tcp) std::printf("tcp: %s\n", FormatEndpoint(TcpBound_).c_str());
    if (Options_.Http) std::printf("http: %s\n", FormatEndpoint(HttpBound_).c_str());
    std::printf("ready\n");
    // Output to a pipe is buffered in blocks, so without the flush a program waiting for "ready"
    // would not see it.
    std::fflush(stdout);
  }
  return true;
}

// Touches nothing but the channel, so it can be called while Run is waiting on another thread.
void Server::Stop() { StopChannel_.Notify(); }

void Server::WriteRecord() {
  if (Options_.RecordPath.empty()) return;
  os::WriteWhole(Options_.RecordPath, Unit_.ReceivedImage());
  os::WriteWhole(Options_.RecordPath + ".meta",
            "version=" + Unit_.Version() + "\ndate=" + Unit_.ReleaseDate() + "\n");
}

void Server::CloseLink(Link& link) {
  // Makes a repeated close harmless, so the unit hears of it once. The Link object stays in Links_
  // for Run to remove.
  if (!IsOpen(link.Fd)) return;
  Unit_.CloseLink(link.UnitLink);
  Close(link.Fd);
}

// Carries out what the unit asked for; now is the time its answers start on the line, which
// Deliver sets to when the input was complete. Needed after each Advance or Receive, or answers
// would sit in the unit until a later pass.
void Server::ApplyActions(Time now) {
  for (Action& action : Unit_.TakeActions()) {
    // Stays null if the link has closed since the unit acted, and the action is then dropped.
    Link* target = nullptr;
    for (auto& link : Links_) {
      if (link->UnitLink == action.Link && IsOpen(link->Fd)) target = link.get();
    }
    switch (action.What) {
      case Action::Kind::Send:
        if (target) Queue(*target, std::move(action.Bytes), now);
        break;
      case Action::Kind::Close:
        if (target) target->CloseWhenDrained = true;
        break;
      case Action::Kind::NetworkDown:
        // Open connections may still drain, while the listener closes at once so that no new ones
        // come in.
        for (auto& link : Links_) {
          if (link->Tcp) link->CloseWhenDrained = true;
        }
        Close(TcpListener_);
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
        // Said again because the address or port may have changed, or gone back to the old one.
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
  // A message is queued whole or not at all. On overflow a TCP link is closed, since a gap would
  // corrupt its stream; a serial line just loses the message.
  if (link.Out.size() + bytes.size() > kMaxOutput) {
    if (link.Tcp) CloseLink(link);
    return;
  }
  // An idle line starts now, but not before NextOut, which may still lie ahead after a --split
  // pause.
  if (link.Out.empty()) link.NextOut = std::max<Fine>(link.NextOut, now);
  link.Out += bytes;
}

// A paced byte is due when its last bit is through, one ByteTime_ after it starts. Without a baud
// rate this is simply NextOut.
Server::Fine Server::WriteDue(const Link& link) const { return link.NextOut + ByteTime_; }

void Server::Deliver(Link& link, Time now) {
  // In is in time order because InFree only grows, so looking at the front is enough. The link is
  // checked on each round, as the unit's answer may have closed it.
  while (!link.In.empty() && link.In.front().first <= now && IsOpen(link.Fd)) {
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
  // Goes on until nothing is due or the system takes no more.
  while (IsOpen(link.Fd) && !link.Out.empty() && WriteDue(link) <= now) {
    std::size_t count = link.Out.size();
    // With a byte time of 1,041,666 ns, NextOut at 0 and now at 5,000,000 ns, 4 bytes are through.
    // NextOut then moves to 4,166,664 and the fifth is due at 5,208,330, so the loop ends.
    if (ByteTime_.count() > 0) {
      // The bytes that are all there by now (at least one: its time is past).
      count = std::min<std::size_t>(count, static_cast<std::size_t>((now - link.NextOut) / ByteTime_));
    }
    if (Options_.Split) {
      // A new piece of 1 to 8 bytes starts only when the last one is used up; a partial write goes
      // on with the same piece.
      if (link.ChunkLeft == 0) link.ChunkLeft = std::uniform_int_distribution<int>(1, 8)(Random_);
      count = std::min<std::size_t>(count, static_cast<std::size_t>(link.ChunkLeft));
    }
    const os::IoResult result = os::Write(link.Fd, link.Out.data(), count);
    // If the write would block, Out and NextOut stay as they are and the same bytes are tried
    // again.
    if (result.Status != IoStatus::Done) {
      if (result.Status == IoStatus::Failed) {
        if (link.Tcp) CloseLink(link);
        else link.Out.clear();  // nobody on the line: the bytes are lost, as on a real cable
      }
      return;
    }
    const auto written = static_cast<std::ptrdiff_t>(result.Count);
    link.Out.erase(0, static_cast<std::size_t>(written));
    // A paced line goes on from where these bytes ended, not from when this wake came: a late wake
    // makes no byte later than the line would have. (Queue starts an idle line at the time it starts.)
    link.NextOut = ByteTime_.count() > 0 ? link.NextOut + written * ByteTime_ : Fine(now);
    if (Options_.Split) {
      link.ChunkLeft -= static_cast<int>(written);
      if (link.ChunkLeft == 0) {
        // Counted from now if that is later, so that a late wake does not swallow the 1 to 5 ms
        // gap between pieces.
        link.NextOut = std::max<Fine>(link.NextOut, now) +
                       std::chrono::milliseconds(std::uniform_int_distribution<int>(1, 5)(Random_));
      }
    }
  }
  if (link.Out.empty() && link.CloseWhenDrained) {
    // A serial link only drops the request and stays open.
    link.CloseWhenDrained = false;
    if (link.Tcp) CloseLink(link);
  }
}

void Server::PauseAcceptOnShortage(IoStatus status, Time now) {
  // Without a pause, the connection still queued would make each wait return at once.
  if (status == IoStatus::Shortage) AcceptPausedUntil_ = now + kAcceptPause;
}

void Server::Accept(Time now) {
  // Takes connections until none is left or one fails; the last status tells whether to pause.
  while (IsOpen(TcpListener_)) {
    IoStatus status = IoStatus::Failed;
    const os::Handle fd = os::Accept(TcpListener_, status);
    if (!IsOpen(fd)) return PauseAcceptOnShortage(status, now);
    auto link = std::make_unique<Link>();
    link->Fd = fd;
    link->Tcp = true;
    link->UnitLink = Unit_.OpenLink(LinkKind::Tcp);
    // The first answer byte cannot start before the connection existed.
    link->NextOut = now;
    Links_.push_back(std::move(link));
  }
}

void Server::AcceptHttp(Time now) {
  while (IsOpen(HttpListener_)) {
    IoStatus status = IoStatus::Failed;
    const os::Handle fd = os::Accept(HttpListener_, status);
    // The pause holds for both listeners, as a shortage of descriptors hits them alike.
    if (!IsOpen(fd)) return PauseAcceptOnShortage(status, now);
    auto connection = std::make_unique<HttpConnection>();
    connection->Fd = fd;
    Http_.push_back(std::move(connection));
  }
}

// Called on each wake of the connection and picks up where it left off: reading until the headers
// are complete, then sending from Sent.
void Server::ServeHttp(HttpConnection& c) {
  if (!c.Answered) {
    char buffer[kReadChunk];
    const os::IoResult got = os::Read(c.Fd, buffer, sizeof buffer);
    if (got.Status == IoStatus::Ended || got.Status == IoStatus::Failed) return Close(c.Fd);
    // Count is 0 when the read would block, so nothing is added.
    c.Request.append(buffer, got.Count);
    if (c.Request.size() > 16384) return Close(c.Fd);
    // The blank line that ends the headers may arrive in a later read, so the whole request so far
    // is searched.
    if (c.Request.find("\r\n\r\n") == std::string::npos) return;
    c.Answered = true;
    // The path is not looked at: a GET for any path gets the image. Other methods get 405 and an
    // empty body.
    const bool get = c.Request.starts_with("GET ");
    const std::string status = !get                ? "405 Method Not Allowed"
                               : Image_.empty() ? "404 Not Found"
                                                : "200 OK";
    const std::string body = get ? Image_ : std::string();
    c.Response = "HTTP/1.0 " + status + "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }
  while (c.Sent < c.Response.size()) {
    const os::IoResult sent = os::Send(c.Fd, c.Response.data() + c.Sent, c.Response.size() - c.Sent);
    // Answered is set by now, so Run watches for writable and calls again.
    if (sent.Status == IoStatus::WouldBlock) return;
    if (sent.Status != IoStatus::Done) return Close(c.Fd);
    c.Sent += sent.Count;
  }
  Close(c.Fd);
}

std::optional<Time> Server::NextWake() const {
  std::optional<Time> next = Unit_.NextDue();
  const auto earliest = [&](Time t) { next = next ? std::min(*next, t) : t; };
  for (const auto& link : Links_) {
    if (!IsOpen(link->Fd)) continue;
    // Rounded up to whole microseconds: 1,041,666 ns give 1,042. Rounded down, the wake would come
    // before the byte is due and find nothing to do.
    if (!link->Out.empty()) earliest(std::chrono::ceil<Time>(WriteDue(*link)));
    if (!link->In.empty()) earliest(std::chrono::ceil<Time>(link->In.front().first));
  }
  return next;
}

void Server::Run() {
  const os::FineTimers fineTimers;
  std::vector<os::Watch> watches;
  std::vector<Link*> polledLinks;
  std::vector<HttpConnection*> polledHttp;
  for (;;) {
    // One time for the whole first half of the pass, so that what is due and what is waited for
    // agree.
    Time now = Now();
    Unit_.Advance(now);
    ApplyActions(now);
    for (auto& link : Links_) {
      Deliver(*link, now);
      Flush(*link, now);
    }
    // The one place where entries leave the lists, before pointers to them are gathered for this
    // pass.
    std::erase_if(Links_, [](const auto& link) { return !IsOpen(link->Fd); });
    std::erase_if(Http_, [](const auto& c) { return !IsOpen(c->Fd); });

    watches.clear();
    polledLinks.clear();
    polledHttp.clear();
    // The order of the watches is fixed: stop channel, TCP listener, HTTP listener, links,
    // connections. The code after the wait counts through them in the same order.
    watches.push_back({StopChannel_.Watched(), os::kReadable, 0});
    const std::size_t listeners = watches.size();
    // A handle that is not open is one the wait leaves out.
    const bool acceptPaused = now < AcceptPausedUntil_;
    watches.push_back({acceptPaused ? os::kNoHandle : TcpListener_, os::kReadable, 0});
    watches.push_back({acceptPaused ? os::kNoHandle : HttpListener_, os::kReadable, 0});
    for (auto& link : Links_) {
      // While too much is still on the line, reading stops and the sender's bytes wait in the
      // system.
      short events = link->InBytes < kMaxOnTheLine ? os::kReadable : 0;
      if (!link->Out.empty() && WriteDue(*link) <= now) events |= os::kWritable;
      // Left out while it has nothing to do: a hang-up is reported even when nothing is asked for.
      watches.push_back({events ? link->Fd : os::kNoHandle, events, 0});
      polledLinks.push_back(link.get());
    }
    for (auto& c : Http_) {
      watches.push_back({c->Fd, c->Answered ? os::kWritable : os::kReadable, 0});
      polledHttp.push_back(c.get());
    }

    std::optional<Time> wake = NextWake();
    // Otherwise a server with nothing else due would sleep on after the pause and leave the
    // listeners unwatched.
    if (acceptPaused) wake = wake ? std::min(*wake, AcceptPausedUntil_) : AcceptPausedUntil_;
    std::optional<Time> left;
    if (wake) left = std::max(Time(0), *wake - now);
    if (!os::Wait(watches, left)) return;
    if (watches[0].Seen) return;

    // The wait may have been long, and bytes read now must not carry the time from before it.
    now = Now();
    // New links go to the end of Links_ and are not in polledLinks, so they are first read on the
    // next pass.
    if (watches[listeners].Seen & os::kReadable) Accept(now);
    if (watches[listeners + 1].Seen & os::kReadable) AcceptHttp(now);
    std::size_t index = listeners + 2;
    for (Link* link : polledLinks) {
      // The index moves on even for a link that is skipped, or later results would go to the wrong
      // link.
      const os::Watch& polled = watches[index++];
      if (!IsOpen(link->Fd) || !(polled.Wanted & os::kReadable) ||
          !(polled.Seen & (os::kReadable | os::kHangUp | os::kError))) {
        continue;
      }
      char buffer[kReadChunk];
      const os::IoResult got = os::Read(link->Fd, buffer, sizeof buffer);
      if (got.Status == IoStatus::Done) {
        const std::size_t n = got.Count;
        if (ByteTime_.count() > 0) {
          // The bytes reach the unit as fast as the line carries them, no faster.
          link->InFree = std::max<Fine>(link->InFree, now) + static_cast<std::ptrdiff_t>(n) * ByteTime_;
          // The batch is handed over when its last byte is through: 10 bytes read on an idle line
          // at 9600 baud wait 10,416,660 ns, and a batch read meanwhile queues behind them.
          link->In.emplace_back(link->InFree, std::string(buffer, n));
          link->InBytes += n;
        } else {
          Unit_.Receive(link->UnitLink, std::string_view(buffer, n), now);
          ApplyActions(now);
        }
      } else if (link->Tcp && got.Status != IoStatus::WouldBlock) {
        // Only TCP links end this way; the serial link stays for the next program that opens the
        // line.
        CloseLink(*link);
      }
    }
    for (HttpConnection* c : polledHttp) {
      if (watches[index++].Seen && IsOpen(c->Fd)) ServeHttp(*c);
    }
  }
}

}  // namespace vqsim
