/*
 * Turns addresses and ports into upper-case hex text and back, two digits to a byte. Both encoders
 * go through AppendHexByte and both decoders through HexTextToBytes. The decoders drop its result,
 * so malformed text gives zero digits rather than an error.
 */
#include "protocol/hex_codec.h"

namespace vq::protocol {

namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";

void AppendHexByte(std::string& text, std::uint8_t value) {
  text += kUpperDigits[value >> 4];
  text += kUpperDigits[value & 0x0F];
}

std::uint8_t DigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return 0;
}

}  // namespace

std::string AddressToHex(const Address& address) {
  std::string text;
  for (std::uint8_t octet : address) AppendHexByte(text, octet);
  return text;
}

std::string PortToHex(std::uint16_t port) {
  std::string text;
  AppendHexByte(text, static_cast<std::uint8_t>(port & 0xFF));
  AppendHexByte(text, static_cast<std::uint8_t>(port >> 8));
  return text;
}

bool HexTextToBytes(std::string_view text, std::span<std::uint8_t> bytes) {
  if (bytes.empty()) return true;
  if (text.size() < 2) {
    // With fewer than two characters only the first byte is written. Further bytes keep what the
    // caller put there, which is why the decoders below start from zeroed arrays.
    bytes[0] = text.empty() ? 0 : DigitValue(text[0]);
    return bytes.size() == 1;
  }
  // Never read past the text: a short body from the unit gives zero bytes, not stray memory.
  const auto at = [&](std::size_t i) { return i < text.size() ? DigitValue(text[i]) : std::uint8_t{0}; };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(16 * at(2 * i) + at(2 * i + 1));
  }
  return text.size() >= 2 * bytes.size();
}

Address AddressFromHex(std::string_view text) {
  Address address{};
  HexTextToBytes(text, address);
  return address;
}

std::uint16_t PortFromHex(std::string_view text) {
  std::array<std::uint8_t, 2> bytes{};
  HexTextToBytes(text, bytes);
  // The low byte comes first: "901F" gives the bytes 0x90 and 0x1F, and 144 + 256 * 31 = 8080.
  return static_cast<std::uint16_t>(bytes[0] + 256 * bytes[1]);
}

}  // namespace vq::protocol
