#pragma once
// A trace of the bytes on the link, for support: one line per burst with a millisecond timestamp, the
// direction (">" sent, "<" received) and the link ("serial PATH" or "tcp ADDR:PORT"), printable bytes
// as text and the rest escaped (\r, \n, \\, \xNN). Each line goes to the file in one write as it
// happens, so a crash keeps everything before it.
//
// The program opens one trace at start and sets it as the process-wide sink; WizardLink writes every
// burst it sends and takes to the sink while one is set.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "shell/local_file.h"

namespace vq {

// "2026-12-15T16:10:00.123Z > serial /dev/ttyUSB0 (OpenUB)\n", the time in UTC.
std::string WireTraceLine(std::chrono::system_clock::time_point at, char direction, std::string_view link,
                          std::string_view bytes);

class WireTrace {
 public:
  // Creates path for this trace alone: an existing file or link is refused rather than overwritten or
  // followed, and the file is readable by its owner only. Null with the reason in error.
  static std::unique_ptr<WireTrace> Create(const std::string& path, std::string& error);
  ~WireTrace();
  WireTrace(const WireTrace&) = delete;
  WireTrace& operator=(const WireTrace&) = delete;

  // Writes one burst; nothing for an empty one. Any thread.
  void Record(char direction, std::string_view link, std::string_view bytes);

 private:
  WireTrace() = default;
  LocalFile File_;
};

// The process-wide sink: set by the program at start (null ends tracing); the caller keeps the trace
// alive while it is set. WizardLink reads it on the UI thread.
void SetWireTraceSink(WireTrace* trace);
WireTrace* WireTraceSink();

}  // namespace vq
