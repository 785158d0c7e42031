#pragma once
// A TCP port as a technician types it into a port box: the leading digits of at most five characters
// ("80x" is 80). Port 0 and anything above 65535 would leave a unit unreachable, or reach the wrong
// port, so they are refused rather than wrapped round; both the network page and the TCP/IP dialog
// say so with the same words.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vq {

inline constexpr const char* kPortRefusedText = "Port must be 1 to 65535";

inline std::optional<std::uint16_t> TcpPortFromText(std::string_view text) {
  constexpr std::size_t kPortCharacters = 5;
  unsigned long value = 0;
  for (std::size_t i = 0; i < text.size() && i < kPortCharacters; ++i) {
    if (text[i] < '0' || text[i] > '9') break;
    value = value * 10 + static_cast<unsigned long>(text[i] - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace vq
