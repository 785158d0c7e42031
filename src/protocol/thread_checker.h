#pragma once
// Binds an object to the thread that first uses it and aborts, in a debug build, when a member that is
// for that thread runs on another. protocol uses none of the program's other folders, so it has this
// copy of the window framework's checker rather than including it.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace vq::protocol {

class ThreadChecker {
 public:
  // what names the call in the line that reports it ("RequestSender::Send").
  void Check([[maybe_unused]] const char* what) const {
#ifndef NDEBUG
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id bound;  // none yet: this call binds it
    if (!Thread_.compare_exchange_strong(bound, self) && bound != self) {
      std::fprintf(stderr, "vq protocol: %s called off its owner's thread\n", what);
      std::fflush(stderr);
      std::abort();
    }
#endif
  }

 private:
  mutable std::atomic<std::thread::id> Thread_{};
};

}  // namespace vq::protocol
