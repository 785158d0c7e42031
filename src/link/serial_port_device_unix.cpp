/*
 * Runs a termios serial port through one non-blocking descriptor, with an eventfd beside it that
 * can break the reader's poll. The order is Open, Configure, PrepareWait, then Wait and Read in
 * turn on the reader thread, while Write may run on another thread. A hang-up that Wait sees is
 * kept in HungUp_, so that Read can still hand out queued bytes before it reports the end. Close
 * takes no lock, so the reader must have stopped before it is called.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "link/serial_port_device.h"

namespace vq {

namespace {

// Matches exactly and never rounds to a neighbour: 115200 gives B115200, while 250000 is not in
// the table and makes Configure answer Unsupported.
std::optional<speed_t> SpeedFor(int baudRate) {
  static constexpr std::pair<int, speed_t> kRates[] = {
      {50, B50},         {75, B75},         {110, B110},         {134, B134},         {150, B150},
      {200, B200},       {300, B300},       {600, B600},         {1200, B1200},       {1800, B1800},
      {2400, B2400},     {4800, B4800},     {9600, B9600},       {19200, B19200},     {38400, B38400},
      {57600, B57600},   {115200, B115200}, {230400, B230400},   {460800, B460800},   {500000, B500000},
      {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
      {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
      {4000000, B4000000}};
  for (const auto& [rate, speed] : kRates) {
    if (rate == baudRate) return speed;
  }
  return std::nullopt;
}

// EWOULDBLOCK is what flock gives when another open file holds the lock, hence Busy; ENOTTY is
// what tcgetattr gives for a file that is no terminal, hence Unsupported.
DeviceResult FromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return DeviceResult::NotFound;
    case EACCES:
    case EPERM:
      return DeviceResult::Denied;
    case EBUSY:
    case EWOULDBLOCK:
      return DeviceResult::Busy;
    case ENOTTY:
    case EINVAL:
      return DeviceResult::Unsupported;
    default:
      return DeviceResult::Failed;
  }
}

class UnixSerialPortDevice final : public SerialPortDevice {
 public:
  ~UnixSerialPortDevice() override { Close(); }

  DeviceResult Open(const std::string& path) override {
    Close();
    // O_NONBLOCK keeps the open from waiting for a carrier, and the loops in Read and Write rely
    // on it to get EAGAIN instead of blocking.
    Fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (Fd_ < 0) return FromErrno(errno);
    // The lock first: TIOCEXCL on a port somebody else holds would shut them out of it too.
    // TIOCEXCL keeps out programs that do not lock; a privileged process ignores it, not the lock.
    if (::flock(Fd_, LOCK_EX | LOCK_NB) != 0) return Fail(errno);
    // A path that is no terminal passes here with ENOTTY and is turned down by tcgetattr in
    // Configure.
    if (::ioctl(Fd_, TIOCEXCL) != 0 && errno != ENOTTY) return Fail(errno);
    HungUp_ = false;
    return DeviceResult::Ok;
  }

  DeviceResult Configure(int baudRate) override {
    const auto speed = SpeedFor(baudRate);
    if (!speed) return DeviceResult::Unsupported;
    termios tio{};
    if (::tcgetattr(Fd_, &tio) != 0) return FromErrno(errno);
    ::cfmakeraw(&tio);  // 8 data bits, no parity, no echo, no line editing or translation
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CSIZE);
    // CLOCAL ignores the modem status lines, so a cable without carrier detect works too.
    tio.c_cflag |= CS8 | CREAD | CLOCAL;  // CRTSCTS stays as the driver had it
    tio.c_cc[VSTART] = 0x11;
    tio.c_cc[VSTOP] = 0x13;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, *speed) != 0 || ::cfsetospeed(&tio, *speed) != 0) {
      return DeviceResult::Unsupported;
    }
    if (::tcsetattr(Fd_, TCSANOW, &tio) != 0) return FromErrno(errno);
    ::tcflush(Fd_, TCIOFLUSH);
    return DeviceResult::Ok;
  }

  bool PrepareWait() override {
    // Close gives the eventfd up, so each Open needs a new PrepareWait before the reader starts.
    if (WakeFd_ < 0) WakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return WakeFd_ >= 0;
  }

  WaitResult Wait(WaitFor what) override {
    const bool watchPort = what == WaitFor::PortOrWake;
    // The wake-up entry comes first so that a count of 1 leaves the port out of the poll.
    pollfd fds[2] = {{WakeFd_, POLLIN, 0}, {Fd_, POLLIN, 0}};
    for (;;) {
      const int n = ::poll(fds, watchPort ? 2 : 1, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return WaitResult::Hangup;
      // A wake-up wins over bytes that are ready at the same time; they stay queued and the next
      // poll reports them again.
      if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        // Reading sets the counter back to 0, so three Wakes before one Wait end just that Wait;
        // left unread, it would end every later one as well.
        [[maybe_unused]] auto got = ::read(WakeFd_, &count, sizeof count);
        return WaitResult::Woken;
      }
      if (!watchPort) continue;
      // Bytes still queued before a hang-up are read first; the empty read after them ends it.
      if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) HungUp_ = true;
      if (fds[1].revents & POLLIN) return WaitResult::Readable;
      if (HungUp_) return WaitResult::Hangup;
    }
  }

  // The eventfd keeps its count, so a Wake that comes before the reader is in poll is not lost.
  void Wake() override {
    if (WakeFd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto put = ::write(WakeFd_, &one, sizeof one);
  }

  long Read(std::uint8_t* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::read(Fd_, buffer, size);
      // With VMIN and VTIME 0 an empty queue reads as 0; after a hang-up so does the end.
      if (n > 0) return static_cast<long>(n);
      if (n == 0) return HungUp_ ? -1 : 0;
      if (errno == EINTR) continue;
      return errno == EAGAIN && !HungUp_ ? 0 : -1;
    }
  }

  // The deadline covers the whole call, not each piece. If the driver takes 60 of 100 bytes and
  // then answers EAGAIN, the loop polls for the time left and goes on at byte 60. The clock is
  // looked at only when the port takes nothing.
  std::size_t Write(const std::uint8_t* bytes, std::size_t length,
                    std::chrono::milliseconds deadline) override {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + deadline;
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n = ::write(Fd_, bytes + done, length - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) break;
      // Rounded up, so that 0.4 ms left still waits 1 ms instead of counting as 0 and giving up
      // early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) break;
      pollfd out{Fd_, POLLOUT, 0};
      const int r = ::poll(&out, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0 || (out.revents & (POLLERR | POLLHUP | POLLNVAL))) break;
    }
    return done;
  }

  // Can be called again at no cost, since both descriptors go to -1; Open and the destructor count
  // on that. Flushing first drops unsent output, which the close could otherwise wait for.
  void Close() override {
    if (Fd_ >= 0) {
      ::tcflush(Fd_, TCIOFLUSH);
      ::ioctl(Fd_, TIOCNXCL);
      ::close(Fd_);  // also releases the lock
      Fd_ = -1;
    }
    if (WakeFd_ >= 0) {
      ::close(WakeFd_);
      WakeFd_ = -1;
    }
  }

 private:
  // Takes the error by value because the close may overwrite errno.
  DeviceResult Fail(int error) {
    ::close(Fd_);
    Fd_ = -1;
    return FromErrno(error);
  }

  int Fd_ = -1;
  int WakeFd_ = -1;
  bool HungUp_ = false;  // reader thread only, once open
};

}  // namespace

std::unique_ptr<SerialPortDevice> MakeSystemSerialPortDevice() {
  return std::make_unique<UnixSerialPortDevice>();
}

}  // namespace vq
