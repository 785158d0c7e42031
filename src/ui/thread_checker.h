#pragma once
// Binds an object to the thread that first uses it and fails loudly (misuse.h) when a member that is
// for that thread runs on another. Binding at first use, not at construction, lets an owner build the
// object on one thread and hand it to the thread that runs it. A release build checks nothing.

#include <atomic>
#include <string>
#include <thread>

#include "ui/misuse.h"

namespace ui {

class ThreadChecker {
 public:
  // what names the call in the line that reports it ("CTcpClient::Send").
  void Check(const char* what) const {
    if constexpr (kCheckMisuse) {
      const std::thread::id self = std::this_thread::get_id();
      std::thread::id bound;  // none yet: this call binds it
      if (!Thread_.compare_exchange_strong(bound, self) && bound != self) {
        FailLoudly(std::string(what) + " called off its owner's thread");
      }
    }
  }

 private:
  mutable std::atomic<std::thread::id> Thread_{};
};

}  // namespace ui
