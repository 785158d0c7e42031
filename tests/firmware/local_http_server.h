#pragma once
// A tiny web server for the fetch tests, on 127.0.0.1 and a port the system picks. Each connection
// gets the next reply of the script (the last one again when the script runs out): its pieces in
// order, each after its pause, then the connection is closed, or held open without a byte more
// (a stalled server) until the server goes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vq::test {

class LocalHttpServer {
 public:
  struct Piece {
    std::string Bytes;
    std::chrono::milliseconds PauseBefore{0};
  };
  struct Reply {
    std::vector<Piece> Pieces;
    bool Stall = false;  // hold the connection open after the pieces
    bool SpeakFirst = false;  // send the pieces at once, before the request came (a server speaking no HTTP)
  };

  // A whole HTTP/1.1 response with its length.
  static std::string Response(const std::string& status, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  }

  explicit LocalHttpServer(std::vector<Reply> script) : Script_(std::move(script)) {
    Stop_ = ::eventfd(0, EFD_CLOEXEC);
    Fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(Fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(Fd_, 8) != 0) return;
    socklen_t size = sizeof a;
    ::getsockname(Fd_, reinterpret_cast<sockaddr*>(&a), &size);
    Port_ = ntohs(a.sin_port);
    Thread_ = std::thread([this] { Serve(); });
  }
  ~LocalHttpServer() {
    const std::uint64_t one = 1;
    (void)!::write(Stop_, &one, sizeof one);
    if (Thread_.joinable()) Thread_.join();
    ::close(Fd_);
    ::close(Stop_);
  }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  int Port() const { return Port_; }
  std::string Url(const std::string& path = "/downloads/VQ-VELKOR9/VQ-VELKOR9.vqf") const {
    return "http://127.0.0.1:" + std::to_string(Port_) + path;
  }
  // The request heads received so far, in order.
  std::vector<std::string> Requests() const {
    std::lock_guard lock(Mutex_);
    return Requests_;
  }

 private:
  // Waits until fd is ready; false when the server stops first.
  bool WaitFor(int fd, short events) {
    pollfd fds[2] = {{fd, events, 0}, {Stop_, POLLIN, 0}};
    if (::poll(fds, 2, -1) <= 0) return false;
    return (fds[1].revents & POLLIN) == 0 && fds[0].revents != 0;
  }
  bool Stopped() {
    pollfd stop{Stop_, POLLIN, 0};
    return ::poll(&stop, 1, 0) > 0;
  }
  // Sleeps through a pause; false when the server stops meanwhile.
  bool Pause(std::chrono::milliseconds pause) {
    if (pause.count() == 0) return !Stopped();
    pollfd stop{Stop_, POLLIN, 0};
    return ::poll(&stop, 1, static_cast<int>(pause.count())) == 0;
  }

  void Serve() {
    std::size_t next = 0;
    while (WaitFor(Fd_, POLLIN)) {
      const int peer = ::accept4(Fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      const Reply& reply = Script_[std::min(next++, Script_.size() - 1)];
      std::string head;
      char buffer[1024];
      while (!reply.SpeakFirst && head.find("\r\n\r\n") == std::string::npos && WaitFor(peer, POLLIN)) {
        const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(Mutex_);
        Requests_.push_back(head);
      }
      bool going = true;
      for (const Piece& piece : reply.Pieces) {
        if (!(going = Pause(piece.PauseBefore))) break;
        (void)::send(peer, piece.Bytes.data(), piece.Bytes.size(), MSG_NOSIGNAL);
      }
      if (going && reply.Stall) {
        // Held open until the server goes; a client that gives up closes its end, which is fine.
        pollfd stop{Stop_, POLLIN, 0};
        ::poll(&stop, 1, -1);
      }
      ::close(peer);
    }
  }

  std::vector<Reply> Script_;
  int Fd_ = -1;
  int Stop_ = -1;
  int Port_ = 0;
  mutable std::mutex Mutex_;
  std::vector<std::string> Requests_;
  std::thread Thread_;
};

}  // namespace vq::test
