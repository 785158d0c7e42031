// Hexadecimal text of the unit's network values and its conversion back to bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vq::protocol {

using Address = std::array<std::uint8_t, 4>;  // first octet first, as written in dotted form

// Four octets as eight upper-case digits: 192.168.1.100 is "C0A80164".
std::string AddressToHex(const Address& address);

// The port as two bytes, low byte first: 23 is "1700", 8080 is "901F".
std::string PortToHex(std::uint16_t port);

// Fills bytes from hex text: n pairs of digits for a text of two or more characters, the value of the one
// character into the first byte for a shorter text. Characters other than hex digits count as 0, and so do
// the characters a too-short text lacks (the answer is then false).
bool HexTextToBytes(std::string_view text, std::span<std::uint8_t> bytes);

Address AddressFromHex(std::string_view text);
std::uint16_t PortFromHex(std::string_view text);

}  // namespace vq::protocol
