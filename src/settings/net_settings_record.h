// The unit's network settings as the network page hands them to the setup controller to save: 20
// bytes, each value first byte first, the port least significant byte first.
#pragma once

#include <array>
#include <cstdint>

namespace vq {

struct NetSettingsRecord {
  std::array<std::uint8_t, 6> Mac{};
  std::array<std::uint8_t, 4> Ip{};
  std::array<std::uint8_t, 4> Mask{};
  std::array<std::uint8_t, 4> Gateway{};
  std::array<std::uint8_t, 2> Port{};

  std::uint16_t TcpPort() const { return static_cast<std::uint16_t>(Port[0] | Port[1] << 8); }
  void SetTcpPort(std::uint16_t port) {
    Port = {static_cast<std::uint8_t>(port & 0xFF), static_cast<std::uint8_t>(port >> 8)};
  }
};
static_assert(sizeof(NetSettingsRecord) == 20);

}  // namespace vq
