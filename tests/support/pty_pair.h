#pragma once
// A pseudo-terminal for the serial tests: the test holds the master side and gives the slave path to
// the code under test. The test keeps a slave descriptor of its own too, to read the line settings
// back and so that the port does not hang up when the code under test closes it.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vq::test {

class PtyPair {
 public:
  PtyPair() {
    Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0) return;
    char name[128] = {};
    if (::ptsname_r(Master, name, sizeof name) != 0) return;
    SlavePath = name;
    Slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~PtyPair() {
    CloseMaster();
    if (Slave >= 0) ::close(Slave);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool Ok() const { return Master >= 0 && Slave >= 0; }
  void CloseMaster() {
    if (Master >= 0) ::close(Master);
    Master = -1;
  }

  // Writes everything to the master (the unit's side), blocking as the pty's buffer requires.
  bool Send(const std::vector<std::uint8_t>& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(Master, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Reads from the master until count bytes came or the deadline passed.
  std::vector<std::uint8_t> Receive(std::size_t count, std::chrono::milliseconds deadline) const {
    std::vector<std::uint8_t> got;
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
      pollfd p{Master, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      std::uint8_t buffer[4096];
      const ssize_t n = ::read(Master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }

  int Master = -1;
  int Slave = -1;
  std::string SlavePath;
};

}  // namespace vq::test
