/*
 * Misuse lines go to one replaceable handler, or to standard error while it is empty; FailLoudly
 * bypasses it and aborts.
 */
#include "ui/misuse.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace ui {

namespace {
// Built on first call, so even static initializers elsewhere find it constructed.
MisuseHandler& Handler() {
  static MisuseHandler handler;
  return handler;
}
}  // namespace

MisuseHandler SetMisuseHandler(MisuseHandler handler) { return std::exchange(Handler(), std::move(handler)); }

void ReportMisuse(const std::string& line) {
  if (const auto& handler = Handler()) {
    handler(line);
  } else {
    std::fprintf(stderr, "vq ui: %s\n", line.c_str());
  }
}

void AbortOnMisuse(const std::string& line) { FailLoudly(line); }

void FailLoudly(const std::string& line) {
  std::fprintf(stderr, "vq ui: %s\n", line.c_str());
  // abort need not flush open streams.
  std::fflush(stderr);
  std::abort();
}

}  // namespace ui
