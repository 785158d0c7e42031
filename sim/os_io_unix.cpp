/*
 * Puts the simulator's I/O layer on Linux system calls: sockets, a pseudo-terminal pair, a
 * poll-based wait and a pipe that ends that wait. Reads, writes and accepts report an IoStatus, so
 * a caller can tell "try later" from "ended" and "failed" without looking at errno. A handle comes
 * from Listen, Accept or OpenSerial, goes into Wait's watch list, then to Read, Write or Send, and
 * Close resets it to kNoHandle. Sockets, pipe ends and the terminal master are non-blocking, so
 * Wait is where a caller sleeps. StartNetworking has to run before Write can meet a closed socket.
 */
#include "os_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace vqsim::os {

namespace {

int Fd(Handle handle) { return static_cast<int>(handle); }
Handle FromFd(int fd) { return fd < 0 ? kNoHandle : static_cast<Handle>(fd); }

std::string Dotted(Ipv4 address, std::uint16_t port) {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) +
         "." + std::to_string(address[3]) + ":" + std::to_string(port);
}

void (*g_Stop)() = nullptr;

// Runs in signal context, so the function held in g_Stop may use only async-signal-safe calls.
void OnSignal(int) {
  if (g_Stop) g_Stop();
}

// An interrupted call counts as one that would block: the caller tries again on a later wake.
// Valid only straight after the failed call, before anything else touches errno.
bool Again() { return errno == EAGAIN || errno == EINTR; }

}  // namespace

void Close(Handle& handle) {
  // The reset makes a second Close on the same variable do nothing; the system may have given the
  // number to another descriptor by then.
  if (IsOpen(handle)) close(Fd(handle));
  handle = kNoHandle;
}

bool StartNetworking(std::string&) {
  // By default, writing to a socket whose peer has gone kills the process. Write uses plain
  // write(), which has no flag against that; Send passes MSG_NOSIGNAL itself.
  signal(SIGPIPE, SIG_IGN);
  return true;
}

void CatchStopRequests(void (*stop)()) {
  // Set before the handlers are installed, so the first signal already finds it.
  g_Stop = stop;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// The unit keeps its times to the microsecond: the kernel may not round a wake up by its usual 50.
FineTimers::FineTimers() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }
// The slack belongs to the thread that ran the constructor, so the object must be made on the
// thread that waits.
FineTimers::~FineTimers() = default;

bool ParseIpv4(const std::string& text, Ipv4& address) {
  in_addr parsed{};
  if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  std::memcpy(address.data(), &parsed.s_addr, 4);
  return true;
}

bool Listen(Ipv4 wanted, std::uint16_t port, Handle& listener, std::uint16_t& boundPort, std::string& error) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  listener = FromFd(fd);
  const int one = 1;
  // Lets a restart bind the port while connections of the last run are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  std::memcpy(&address.sin_addr.s_addr, wanted.data(), 4);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The message is built before Close, which may change errno.
    error = "cannot listen on " + Dotted(wanted, port) + ": " + std::strerror(errno);
    Close(listener);
    return false;
  }
  // For port 0 the system picks a free port, and getsockname has put the real one into address.
  boundPort = ntohs(address.sin_port);
  return true;
}

Handle Accept(Handle listener, IoStatus& status) {
  const int fd = accept4(Fd(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    // Shortage is kept apart because the waiting connection stays queued and the listener stays
    // readable: trying again at once would spin.
    status = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM ? IoStatus::Shortage
             : Again()                                                                 ? IoStatus::WouldBlock
                                                                                       : IoStatus::Failed;
    return kNoHandle;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  status = IoStatus::Done;
  return FromFd(fd);
}

IoResult Read(Handle handle, char* buffer, std::size_t size) {
  const ssize_t n = read(Fd(handle), buffer, size);
  if (n > 0) return {IoStatus::Done, static_cast<std::size_t>(n)};
  if (n == 0) return {IoStatus::Ended, 0};
  return {Again() ? IoStatus::WouldBlock : IoStatus::Failed, 0};
}

IoResult Write(Handle handle, const char* bytes, std::size_t size) {
  const ssize_t n = write(Fd(handle), bytes, size);
  if (n > 0) return {IoStatus::Done, static_cast<std::size_t>(n)};
  if (n == 0) return {IoStatus::WouldBlock, 0};
  return {Again() ? IoStatus::WouldBlock : IoStatus::Failed, 0};
}

IoResult Send(Handle handle, const char* bytes, std::size_t size) {
  const ssize_t n = send(Fd(handle), bytes, size, MSG_NOSIGNAL);
  if (n > 0) return {IoStatus::Done, static_cast<std::size_t>(n)};
  if (n < 0 && Again()) return {IoStatus::WouldBlock, 0};
  return {IoStatus::Failed, 0};
}

const char* SerialUnavailable() { return nullptr; }

bool OpenSerial(const std::string& linkPath, Handle& master, Handle& slave, std::string& path,
                std::string& error) {
  const int masterFd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // Handed out before the checks, so that after a failure the caller still holds the descriptor
  // and can close it.
  master = FromFd(masterFd);
  if (masterFd < 0 || grantpt(masterFd) != 0 || unlockpt(masterFd) != 0) {
    error = std::string("pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  path = ptsname(masterFd);
  const int slaveFd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The caller keeps this end open: on Linux, reads on a master fail with EIO once no slave is
  // open, as when a client program quits.
  slave = FromFd(slaveFd);
  termios raw{};
  if (slaveFd < 0 || tcgetattr(slaveFd, &raw) != 0) {
    error = "cannot open " + path;
    return false;
  }
  // Raw from the start: a cooked line would echo the unit's own answers back to it.
  cfmakeraw(&raw);
  tcsetattr(slaveFd, TCSANOW, &raw);
  if (!linkPath.empty()) {
    // symlink refuses a name that exists, so a link left by an earlier run goes first.
    unlink(linkPath.c_str());
    if (symlink(path.c_str(), linkPath.c_str()) != 0) {
      error = "cannot link " + linkPath + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

void RemoveSerialLink(const std::string& linkPath) { unlink(linkPath.c_str()); }

bool Wait(std::vector<Watch>& watches, std::optional<Time> left) {
  static thread_local std::vector<pollfd> fds;
  fds.clear();
  // A negative descriptor is one poll leaves out.
  for (const Watch& watch : watches) {
    const short events = static_cast<short>(((watch.Wanted & kReadable) ? POLLIN : 0) |
                                            ((watch.Wanted & kWritable) ? POLLOUT : 0));
    fds.push_back({IsOpen(watch.What) ? Fd(watch.What) : -1, events, 0});
  }
  timespec timeout{};
  timespec* wait = nullptr;
  // No value means wait without limit. 1,500,250 microseconds become 1 s and 500,250,000 ns; a
  // negative value is not allowed, as ppoll rejects it.
  if (left) {
    timeout.tv_sec = static_cast<time_t>(left->count() / 1'000'000);
    timeout.tv_nsec = static_cast<long>(left->count() % 1'000'000) * 1000;
    wait = &timeout;
  }
  const int ready = ppoll(fds.data(), fds.size(), wait, nullptr);
  for (std::size_t i = 0; i < watches.size(); ++i) {
    // After a timeout or an interruption Seen becomes 0, so no result of an earlier wait lingers.
    const short seen = ready > 0 ? fds[i].revents : 0;
    watches[i].Seen = static_cast<short>(((seen & POLLIN) ? kReadable : 0) | ((seen & POLLOUT) ? kWritable : 0) |
                                         ((seen & POLLHUP) ? kHangUp : 0) |
                                         ((seen & (POLLERR | POLLNVAL)) ? kError : 0));
  }
  // A signal counts as an early wake with nothing seen, not as a failure.
  return ready >= 0 || errno == EINTR;
}

StopChannel::~StopChannel() {
  Close(Read_);
  Close(Write_);
}

bool StopChannel::Open(std::string& error) {
  int ends[2];
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  Read_ = FromFd(ends[0]);
  Write_ = FromFd(ends[1]);
  return true;
}

void StopChannel::Notify() const {
  const char byte = 's';
  // The result can be ignored: a full pipe is already readable, which is the whole message.
  [[maybe_unused]] const ssize_t written = write(Fd(Write_), &byte, 1);
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  // In the same directory as the target, so the rename stays on one file system. The inner block
  // closes the stream before the rename.
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace vqsim::os
