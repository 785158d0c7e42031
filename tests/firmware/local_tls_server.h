#pragma once
// An https server for the fetch tests: `openssl s_server` on 127.0.0.1 with a certificate it signed
// itself, made fresh in a folder of the test's own. Not Ready() when the machine has no openssl.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace vq::test {

class LocalTlsServer {
 public:
  LocalTlsServer() {
    const char* openssl = "/usr/bin/openssl";
    Available_ = ::access(openssl, X_OK) == 0;
    if (!Available_) return;
    char pattern[] = "/tmp/vq-tls-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    Dir_ = pattern;
    e2e::ChildProcess make(openssl, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                     "-nodes", "-keyout", Dir_ + "/key.pem", "-out", Dir_ + "/cert.pem", "-days", "2",
                                     "-subj", "/CN=127.0.0.1"});
    if (make.Wait(std::chrono::seconds(30)) != 0) return;
    Port_ = FreePort();
    Server_ = std::make_unique<e2e::ChildProcess>(
        openssl, std::vector<std::string>{"s_server", "-accept", "127.0.0.1:" + std::to_string(Port_), "-cert",
                                          Dir_ + "/cert.pem", "-key", Dir_ + "/key.pem", "-www", "-quiet"});
    // It says nothing once it listens with -quiet: wait until a connect gets through (a hang guard,
    // not a measurement: a loaded machine may take seconds to start it).
    for (int i = 0; i < 600 && !Ready_; ++i) {
      Ready_ = Accepts();
      if (!Ready_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~LocalTlsServer() {
    Server_.reset();
    if (!Dir_.empty()) std::filesystem::remove_all(Dir_);
  }
  LocalTlsServer(const LocalTlsServer&) = delete;
  LocalTlsServer& operator=(const LocalTlsServer&) = delete;

  // openssl is on this machine; Ready: the server it started takes connections.
  bool Available() const { return Available_; }
  bool Ready() const { return Ready_; }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(Port_) + "/VQ-VELKOR9.vqf"; }

 private:
  static int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
      port = ntohs(a.sin_port);
    }
    ::close(fd);
    return port;
  }
  bool Accepts() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(Port_));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
  }

  std::string Dir_;
  int Port_ = 0;
  std::unique_ptr<e2e::ChildProcess> Server_;
  bool Available_ = false;
  bool Ready_ = false;
};

}  // namespace vq::test
