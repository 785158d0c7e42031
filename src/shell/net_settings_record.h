#pragma once
// The unit's network settings as the network page hands them to the setup controller with
// WM_SETUP_NET_SAVE (wParam the record's address). The record belongs to the page and lives as long
// as it; the controller reads it while it saves the values one by one.

#include <array>
#include <cstdint>

namespace vq {

struct NetSettingsRecord {
  std::array<std::uint8_t, 6> Mac{};      // first byte first; never written to the unit
  std::array<std::uint8_t, 4> Ip{};       // first octet first
  std::array<std::uint8_t, 4> Mask{};
  std::array<std::uint8_t, 4> Gateway{};
  std::array<std::uint8_t, 2> Port{};     // least significant byte first

  std::uint16_t TcpPort() const { return static_cast<std::uint16_t>(Port[0] | Port[1] << 8); }
  void SetTcpPort(std::uint16_t port) {
    Port[0] = static_cast<std::uint8_t>(port & 0xFF);
    Port[1] = static_cast<std::uint8_t>(port >> 8);
  }
};

static_assert(sizeof(NetSettingsRecord) == 20, "the record is the unit's 20-byte layout");

}  // namespace vq
