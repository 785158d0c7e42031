/*
 * Turns each burst into one timestamped, escaped line and writes it to a file that Create has just
 * made. The active trace is found through one process-wide atomic pointer, which does not own it.
 * The destructor takes the trace out of that pointer, so a sink is not left naming a destroyed
 * object.
 */
#include "link/wire_trace.h"

#include <atomic>
#include <cstdio>

namespace vq {

namespace {
std::atomic<WireTrace*> g_Sink{nullptr};

void AppendEscaped(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    // Widening a negative char to int would print extra F digits; through unsigned char, byte 0xE9
    // gives \xE9.
    const auto b = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      // Doubled so that a backslash followed by r in the data reads differently from an escaped
      // carriage return.
      out += "\\\\";
    } else if (b >= 0x20 && b < 0x7f) {
      out += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
}
}  // namespace

std::string WireTraceLine(std::chrono::system_clock::time_point at, char direction, std::string_view link,
                          std::string_view bytes) {
  using namespace std::chrono;
  const auto ms = time_point_cast<milliseconds>(at);
  // floor picks the earlier midnight, so the remainder is never negative, even for times before
  // 1970.
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss time{ms - day};
  // Room for every field at any int's width, so the text is never cut.
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  std::string line = stamp;
  line += ' ';
  line += direction;
  line += ' ';
  line += link;
  line += ' ';
  AppendEscaped(line, bytes);
  line += '\n';
  return line;
}

std::unique_ptr<WireTrace> WireTrace::Create(const std::string& path, std::string& error) {
  std::unique_ptr<WireTrace> trace(new WireTrace());
  std::string reason;
  const FileResult made = trace->File_.CreateNew(path, reason);
  if (made != FileResult::Ok) {
    error = made == FileResult::Exists ? "the file exists already (a trace never overwrites one)" : reason;
    return nullptr;
  }
  return trace;
}

WireTrace::~WireTrace() {
  // Another trace set as the sink since then stays in place.
  if (g_Sink.load() == this) g_Sink = nullptr;
}

void WireTrace::Record(char direction, std::string_view link, std::string_view bytes) {
  if (bytes.empty()) return;
  const std::string line = WireTraceLine(std::chrono::system_clock::now(), direction, link, bytes);
  // One write per line to the file's end: lines from two threads never interleave. A full disk loses
  // lines, never the link.
  File_.Write(line.data(), line.size());
}

void SetWireTraceSink(WireTrace* trace) { g_Sink = trace; }
WireTrace* WireTraceSink() { return g_Sink.load(); }

}  // namespace vq
