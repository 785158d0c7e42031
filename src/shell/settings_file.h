#pragma once
// The local settings file "VIZIDIDA9.vqd" in the current directory: one fixed 1056-byte record holding
// the unit's last address and port, the auto-update choice and the last image opened from disk.
// Every user reads the whole record, changes its own fields and writes the whole record back.
// UI thread only.

#include <cstddef>
#include <cstdint>

namespace vq {

inline constexpr const char* kSettingsFileName = "VIZIDIDA9.vqd";
inline constexpr const char kSettingsSignature[] = "VELKOR9_VQD";  // 11 letters and the zero byte

#pragma pack(push, 1)
struct SettingsRecord {
  char Signature[16];            // "VELKOR9_VQD" and a zero byte; the last 4 bytes are not read
  std::uint8_t Reserved1;
  std::uint8_t IpAddress[4];     // the first octet of the dotted form first
  std::uint8_t Reserved2;
  std::uint16_t TcpPort;         // little-endian, as every field of the file
  std::int32_t AutoUpdate;       // not 0: the firmware file page fetches the latest image
  std::int32_t LastImageValid;   // not 0: LastImagePath names the image last opened from disk
  char LastImagePath[1024];      // zero-terminated, at most 1023 characters
};
#pragma pack(pop)

static_assert(sizeof(SettingsRecord) == 1056);
static_assert(offsetof(SettingsRecord, IpAddress) == 17);
static_assert(offsetof(SettingsRecord, TcpPort) == 22);
static_assert(offsetof(SettingsRecord, AutoUpdate) == 24);
static_assert(offsetof(SettingsRecord, LastImageValid) == 28);
static_assert(offsetof(SettingsRecord, LastImagePath) == 32);

// Fills the record from the file; a missing or damaged file gives the defaults, which are then stored.
void ReadSettings(SettingsRecord& record);
// Stores the whole record, replacing the file; nothing is reported when that fails.
void WriteSettings(const SettingsRecord& record);
// Fills the record with the defaults and stores it.
void WriteDefaultSettings(SettingsRecord& record);

}  // namespace vq
