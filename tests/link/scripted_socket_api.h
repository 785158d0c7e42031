/*
 * Lets a test decide how each connection attempt ends, while bytes, wakers and closing go through
 * the system's socket calls. Names and outcomes are set up by the test, and each Connect takes one
 * outcome off the front of the queue, an empty queue counting as Pending. The mutex covers only
 * that queue, so Push may run while another thread connects; Names has no lock and must be filled
 * before a client thread resolves.
 */
#pragma once
// Real sockets, except that names resolve from a table and each connect plays the next scripted
// outcome: Ok or Refused at once, or Pending until the client wakes it (a unit that never answers).

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <poll.h>

#include "link/socket_api.h"

namespace vq::test {

class ScriptedSocketApi : public SocketApi {
 public:
  enum class Outcome { Ok, Refused, Pending };

  std::uint32_t ParseDotted(const std::string& text) override { return Real().ParseDotted(text); }
  std::optional<std::uint32_t> Resolve(const std::string& host) override {
    auto it = Names.find(host);
    if (it == Names.end()) return std::nullopt;
    return it->second;
  }
  int OpenStream() override {
    ++Streams;
    return Real().OpenStream();
  }
  NetResult Connect(int, std::uint32_t, std::uint16_t, int wakeHandle) override {
    Outcome next = Outcome::Pending;
    {
      // The lock ends before the poll below, or a Pending connect would block Push for as long as
      // it waits.
      std::lock_guard lock(Mutex);
      if (!Script.empty()) {
        next = Script.front();
        Script.pop_front();
      }
    }
    if (next == Outcome::Ok) return NetResult::Ok;
    if (next == Outcome::Refused) return NetResult::Refused;
    pollfd wake{wakeHandle, POLLIN, 0};
    // With no timeout, a result of zero or less means an interrupted or failed poll, so the wait
    // goes on.
    while (::poll(&wake, 1, -1) <= 0) {
    }
    return NetResult::Woken;
  }
  NetTransfer Receive(int socket, std::uint8_t* buffer, std::size_t size, int wakeHandle) override {
    return Real().Receive(socket, buffer, size, wakeHandle);
  }
  NetTransfer Send(int socket, const std::uint8_t* bytes, std::size_t length,
                   std::chrono::milliseconds deadline) override {
    return Real().Send(socket, bytes, length, deadline);
  }
  int CloseSocket(int socket) override { return Real().CloseSocket(socket); }
  int OpenWaker() override { return Real().OpenWaker(); }
  void Signal(int h) override { Real().Signal(h); }
  void Reset(int h) override { Real().Reset(h); }
  void CloseWaker(int h) override { Real().CloseWaker(h); }

  void Push(Outcome o) {
    std::lock_guard lock(Mutex);
    Script.push_back(o);
  }

  std::map<std::string, std::uint32_t> Names;
  std::atomic<int> Streams{0};  // connect attempts started

 private:
  static SocketApi& Real() { return SystemSocketApi(); }
  std::mutex Mutex;
  std::deque<Outcome> Script;
};

}  // namespace vq::test
