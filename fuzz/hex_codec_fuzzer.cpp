// Hex text from the unit into byte fields of every small size: nothing is written outside the span,
// each byte is the value of its pair of digits, and the network values survive the round trip.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "fuzz_support.h"
#include "protocol/hex_codec.h"

namespace {

using namespace vq::protocol;

constexpr std::size_t kGuard = 16;
constexpr std::uint8_t kGuardByte = 0xA5;
constexpr std::uint8_t kUntouched = 0x5A;

// A digit's value; anything else counts as 0, as a missing digit does.
unsigned Digit(std::string_view text, std::size_t i) {
  if (i >= text.size()) return 0;
  const char c = text[i];
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 0;
}

void CheckSpan(std::string_view text, std::size_t n) {
  // Guards on both sides on the stack, and an exact heap block for the address sanitizer to watch.
  std::array<std::uint8_t, kGuard + 64 + kGuard> framed;
  framed.fill(kGuardByte);
  std::span<std::uint8_t> bytes(framed.data() + kGuard, n);
  std::fill(bytes.begin(), bytes.end(), kUntouched);
  const bool full = HexTextToBytes(text, bytes);
  for (std::size_t i = 0; i < kGuard; ++i) FUZZ_REQUIRE(framed[i] == kGuardByte);
  for (std::size_t i = kGuard + n; i < framed.size(); ++i) FUZZ_REQUIRE(framed[i] == kGuardByte);

  const auto exact = std::make_unique<std::uint8_t[]>(n + 1);  // never 0 bytes: a valid pointer
  std::fill_n(exact.get(), n, kUntouched);
  FUZZ_REQUIRE(HexTextToBytes(text, {exact.get(), n}) == full);
  FUZZ_REQUIRE(std::equal(bytes.begin(), bytes.end(), exact.get()));

  if (n == 0) {
    FUZZ_REQUIRE(full);
    return;
  }
  if (text.size() < 2) {
    // One character or none: its value in the first byte; the others are not the text's to set.
    FUZZ_REQUIRE(full == (n == 1));
    FUZZ_REQUIRE(bytes[0] == Digit(text, 0));
    for (std::size_t i = 1; i < n; ++i) FUZZ_REQUIRE(bytes[i] == kUntouched);
    return;
  }
  FUZZ_REQUIRE(full == (text.size() >= 2 * n));
  for (std::size_t i = 0; i < n; ++i) FUZZ_REQUIRE(bytes[i] == 16 * Digit(text, 2 * i) + Digit(text, 2 * i + 1));
}

}  // namespace

// Input: the text; its first six bytes also serve as an address and a port for the round trip.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::size_t n = 0; n <= 9; ++n) CheckSpan(text, n);
  CheckSpan(text, 64);

  std::array<std::uint8_t, 4> viaSpan{};
  HexTextToBytes(text, viaSpan);
  FUZZ_REQUIRE(AddressFromHex(text) == viaSpan);
  std::array<std::uint8_t, 2> portBytes{};
  HexTextToBytes(text, portBytes);
  FUZZ_REQUIRE(PortFromHex(text) == portBytes[0] + 256 * portBytes[1]);

  if (size >= 6) {
    const Address address{data[0], data[1], data[2], data[3]};
    const auto port = static_cast<std::uint16_t>(data[4] | data[5] << 8);
    FUZZ_REQUIRE(AddressToHex(address).size() == 8 && AddressFromHex(AddressToHex(address)) == address);
    FUZZ_REQUIRE(PortToHex(port).size() == 4 && PortFromHex(PortToHex(port)) == port);
  }
  return 0;
}
