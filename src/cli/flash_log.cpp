#include "cli/flash_log.h"

namespace vq {

std::vector<std::string> LogLines::Take(const std::string& log) {
  if (log.size() < Read_) Read_ = 0;
  std::vector<std::string> lines;
  for (;;) {
    const auto end = log.find('\n', Read_);
    if (end == std::string::npos) break;
    std::string line = log.substr(Read_, end - Read_);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // A lone \r inside a line ends a line too (the page's texts begin with one).
    std::size_t start = 0;
    for (;;) {
      const auto cr = line.find('\r', start);
      std::string piece = line.substr(start, cr == std::string::npos ? std::string::npos : cr - start);
      if (!piece.empty()) lines.push_back(piece);
      if (cr == std::string::npos) break;
      start = cr + 1;
    }
    Read_ = end + 1;
  }
  return lines;
}
}  // namespace vq
