// A byte stream to a simulated unit, its pseudo-terminal or a TCP connection, read with patience.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace simtest {

// A byte stream to the unit: its pseudo-terminal or a TCP connection.
class Line {
 public:
  using Clock = std::chrono::steady_clock;

  static Line Pty(const std::string& path) {
    Line line(open(path.c_str(), O_RDWR | O_NOCTTY));
    termios raw{};
    tcgetattr(line.Fd_, &raw);
    cfmakeraw(&raw);
    cfsetspeed(&raw, B115200);
    tcsetattr(line.Fd_, TCSANOW, &raw);
    return line;
  }

  // receiveBuffer > 0: a small socket receive buffer, so the kernel holds little of what is not read.
  static Line Tcp(const std::string& endpoint, int receiveBuffer = 0) {
    const auto colon = endpoint.rfind(':');
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(endpoint.substr(colon + 1))));
    inet_pton(AF_INET, endpoint.substr(0, colon).c_str(), &address.sin_addr);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return Line(-1);
    }
    return Line(fd);
  }

  Line(Line&& other) noexcept : Fd_(std::exchange(other.Fd_, -1)) {}
  ~Line() {
    if (Fd_ >= 0) close(Fd_);
  }
  bool Ok() const { return Fd_ >= 0; }

  void Send(const std::string& bytes) { ASSERT_EQ(write(Fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

  // Reads until the text holds want (or n bytes), the other side closes, or the wait runs out.
  std::string ReadUntil(const std::string& want, std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    return Read([&](const std::string& got) { return got.find(want) != std::string::npos; }, wait);
  }
  std::string ReadCount(std::size_t n, std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    return Read([&](const std::string& got) { return got.size() >= n; }, wait);
  }
  // Throws away what an earlier user of the line left unread (a late answer to its last request),
  // reading until the line has been quiet for `quiet`.
  void DiscardLeftovers(std::chrono::milliseconds quiet = std::chrono::milliseconds(200)) {
    for (;;) {
      pollfd p{Fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) return;
      char buffer[4096];
      if (read(Fd_, buffer, sizeof buffer) <= 0) return;
    }
  }
  bool Closed() const { return Closed_; }
  int Fd() const { return Fd_; }

  // Each piece as it arrived, with its time.
  std::vector<std::pair<Clock::time_point, std::string>> Pieces;

 private:
  explicit Line(int fd) : Fd_(fd) {}

  template <typename Done>
  std::string Read(Done done, std::chrono::milliseconds wait) {
    std::string got;
    const auto deadline = Clock::now() + wait;
    while (!done(got) && Clock::now() < deadline) {
      pollfd p{Fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(Fd_, buffer, sizeof buffer);
      if (n <= 0) {
        Closed_ = true;
        break;
      }
      got.append(buffer, static_cast<std::size_t>(n));
      Pieces.emplace_back(Clock::now(), std::string(buffer, static_cast<std::size_t>(n)));
    }
    return got;
  }

  int Fd_ = -1;
  bool Closed_ = false;
};

}  // namespace simtest
