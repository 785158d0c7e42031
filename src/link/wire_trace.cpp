#include "link/wire_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace vq {

namespace {
std::atomic<WireTrace*> g_Sink{nullptr};

void AppendEscaped(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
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
  const auto ms = duration_cast<milliseconds>(at.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(((ms % 1000) + 1000) % 1000));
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
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_APPEND, 0600);
  if (fd < 0) {
    error = errno == EEXIST ? "the file exists already (a trace never overwrites one)" : std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<WireTrace>(new WireTrace(fd));
}

WireTrace::~WireTrace() {
  if (g_Sink.load() == this) g_Sink = nullptr;
  ::close(Fd_);
}

void WireTrace::Record(char direction, std::string_view link, std::string_view bytes) {
  if (bytes.empty()) return;
  const std::string line = WireTraceLine(std::chrono::system_clock::now(), direction, link, bytes);
  // One write per line (O_APPEND): lines from two threads never interleave. A full disk loses lines,
  // never the link.
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(Fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void SetWireTraceSink(WireTrace* trace) { g_Sink = trace; }
WireTrace* WireTraceSink() { return g_Sink.load(); }

}  // namespace vq
