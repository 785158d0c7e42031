// The simulated unit on real links: a pseudo-terminal, TCP and an HTTP image server, in one poll loop.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "os_io.h"
#include "unit.h"

namespace vqsim {

struct Endpoint {
  Ipv4 Address{127, 0, 0, 1};
  std::uint16_t Port = 0;
};

// "ADDR:PORT" with a dotted IPv4 address.
std::optional<Endpoint> ParseEndpoint(std::string_view text);
std::string FormatEndpoint(const Endpoint& endpoint);

struct ServerOptions {
  UnitOptions Unit;
  bool Serial = false;
  std::string SerialLink;        // a symlink to the pseudo-terminal, if not empty
  std::optional<Endpoint> Tcp;
  std::optional<Endpoint> Http;
  std::string ImagePath;         // what the HTTP server serves
  int Baud = 0;                  // 0: no pacing
  bool Split = false;
  std::string RecordPath;        // the received image; version and date go to RecordPath + ".meta"
  bool Announce = true;          // print where the unit listens on stdout
};

class Server {
 public:
  // A client that never reads has its answers buffered up to this much; one more answer and a TCP
  // connection is closed (as a real unit's stack would drop it), while on the serial line the answer
  // is lost, as on a cable nobody listens to.
  static constexpr std::size_t kMaxOutput = std::size_t{1} << 20;
  // With --baud, bytes read ahead of the paced line; beyond it the link is not read until the unit
  // has taken them, so a fast writer waits in the kernel, not in our memory.
  static constexpr std::size_t kMaxOnTheLine = std::size_t{64} << 10;
  // Out of descriptors, a listener stays readable and accept keeps failing: it is left alone this
  // long each time, and the links already open go on being served.
  static constexpr Time kAcceptPause = std::chrono::milliseconds(100);

  explicit Server(ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens every link asked for; false with a one-line reason.
  bool Start(std::string& error);
  // Serves until Stop; returns once every link is closed.
  void Run();
  // Safe from a signal handler or another thread.
  void Stop();

 private:
  struct Link;
  struct HttpConnection;

  using Fine = std::chrono::nanoseconds;  // the line's pace: a byte at 115200 baud is 86.8 microseconds

  Time Now() const;
  Fine WriteDue(const Link& link) const;
  bool Listen(const Endpoint& endpoint, os::Handle& listener, Endpoint& bound, std::string& error);
  void ApplyActions(Time now);
  void WriteRecord();
  void Deliver(Link& link, Time now);
  void Flush(Link& link, Time now);
  void Queue(Link& link, std::string bytes, Time now);
  void PauseAcceptOnShortage(os::IoStatus status, Time now);
  void CloseLink(Link& link);
  void Accept(Time now);
  void AcceptHttp(Time now);
  void ServeHttp(HttpConnection& connection);
  std::optional<Time> NextWake() const;

  ServerOptions Options_;
  Unit Unit_;
  Fine ByteTime_{0};
  std::mt19937 Random_;
  os::StopChannel StopChannel_;
  os::Handle PtyMaster_ = os::kNoHandle;
  os::Handle PtySlave_ = os::kNoHandle;  // held open so the line stays raw and never hangs up between clients
  std::string SerialPath_;
  os::Handle TcpListener_ = os::kNoHandle;
  Endpoint TcpBound_;
  os::Handle HttpListener_ = os::kNoHandle;
  Endpoint HttpBound_;
  Time AcceptPausedUntil_{0};
  std::string Image_;
  std::vector<std::unique_ptr<Link>> Links_;
  std::vector<std::unique_ptr<HttpConnection>> Http_;
};

}  // namespace vqsim
