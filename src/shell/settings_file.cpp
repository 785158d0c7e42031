#include "shell/settings_file.h"

#include <array>
#include <cstring>

#include "shell/local_file.h"

namespace vq {

namespace {

using Image = std::array<std::uint8_t, sizeof(SettingsRecord)>;

// The file is little-endian whatever the host is, so the numbers are laid out byte by byte.
void PutLe(Image& image, std::size_t offset, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) image[offset + static_cast<std::size_t>(i)] = (value >> (8 * i)) & 0xFF;
}

std::uint32_t GetLe(const Image& image, std::size_t offset, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= std::uint32_t{image[offset + static_cast<std::size_t>(i)]} << (8 * i);
  return value;
}

Image Encode(const SettingsRecord& r) {
  Image image{};
  std::memcpy(image.data(), &r, sizeof r);  // texts and single bytes as they stand
  PutLe(image, offsetof(SettingsRecord, TcpPort), r.TcpPort, 2);
  PutLe(image, offsetof(SettingsRecord, AutoUpdate), static_cast<std::uint32_t>(r.AutoUpdate), 4);
  PutLe(image, offsetof(SettingsRecord, LastImageValid), static_cast<std::uint32_t>(r.LastImageValid), 4);
  return image;
}

void Decode(const Image& image, SettingsRecord& r) {
  std::memcpy(&r, image.data(), sizeof r);
  r.TcpPort = static_cast<std::uint16_t>(GetLe(image, offsetof(SettingsRecord, TcpPort), 2));
  r.AutoUpdate = static_cast<std::int32_t>(GetLe(image, offsetof(SettingsRecord, AutoUpdate), 4));
  r.LastImageValid = static_cast<std::int32_t>(GetLe(image, offsetof(SettingsRecord, LastImageValid), 4));
}

bool IsValid(const SettingsRecord& r) {
  return std::memcmp(r.Signature, kSettingsSignature, sizeof kSettingsSignature) == 0;
}

void FillDefaults(SettingsRecord& record) {
  // Reserved bytes and the bytes after the texts are written as zeros.
  record = SettingsRecord{};
  std::memcpy(record.Signature, kSettingsSignature, sizeof kSettingsSignature);
  record.TcpPort = 23;
  record.IpAddress[0] = 192;
  record.IpAddress[1] = 168;
  record.IpAddress[2] = 1;
  record.IpAddress[3] = 239;
  record.AutoUpdate = 1;
  record.LastImageValid = 0;
  std::memcpy(record.LastImagePath, "NONE", 5);
}

}  // namespace

void ReadSettings(SettingsRecord& record) {
  LocalFile file;
  const FileResult opened = file.OpenHeld(kSettingsFileName);
  if (opened != FileResult::Ok) {
    // Another user holds the file right now, or this user may not read it: its contents may well be
    // fine, so take the defaults for this use only instead of overwriting the user's values.
    if (opened == FileResult::Busy || opened == FileResult::Denied) {
      FillDefaults(record);
      return;
    }
    // Missing, or not a plain file at all (that counts as damaged and is replaced).
    WriteDefaultSettings(record);
    return;
  }
  // A short file fills only the start; the rest keeps what the caller's record held.
  Image image = Encode(record);
  file.Read(image.data(), image.size());
  Decode(image, record);
  file.Close();
  if (!IsValid(record)) {
    WriteDefaultSettings(record);
    return;
  }
  // The path is read as a zero-terminated text: a file that fills the whole field without one must not
  // lead a reader past the record's end, so the last byte becomes the terminator then.
  if (!std::memchr(record.LastImagePath, 0, sizeof record.LastImagePath)) {
    record.LastImagePath[sizeof record.LastImagePath - 1] = '\0';
  }
}

void WriteSettings(const SettingsRecord& record) {
  // Hold the current file while its replacement is written, so two writers never cross. A file this
  // user may not read is not replaced either: its values would be lost for the user who can.
  LocalFile current;
  const FileResult opened = current.OpenHeld(kSettingsFileName);
  if (opened == FileResult::Busy || opened == FileResult::Denied) return;

  const Image image = Encode(record);
  ReplaceFile(kSettingsFileName, image.data(), image.size(), current);
}

void WriteDefaultSettings(SettingsRecord& record) {
  FillDefaults(record);
  WriteSettings(record);
}

}  // namespace vq
