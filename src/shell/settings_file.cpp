#include "shell/settings_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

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

// An open file that nobody else uses meanwhile (an advisory lock, the way "not shared" works here).
class LockedFile {
 public:
  LockedFile(const char* path, int flags, mode_t mode = 0) : Fd_(::open(path, flags | O_CLOEXEC, mode)) {
    if (Fd_ >= 0 && ::flock(Fd_, LOCK_EX | LOCK_NB) != 0) {
      Busy_ = true;
      Close();
    }
  }
  ~LockedFile() { Close(); }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  bool IsOpen() const { return Fd_ >= 0; }
  bool IsBusy() const { return Busy_; }
  int Fd() const { return Fd_; }
  bool Close() {
    if (Fd_ < 0) return true;
    const bool ok = ::close(Fd_) == 0;  // releases the lock
    Fd_ = -1;
    return ok;
  }

 private:
  int Fd_;
  bool Busy_ = false;
};

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::size_t ReadUpTo(int fd, std::uint8_t* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, data + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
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
  LockedFile file(kSettingsFileName, O_RDONLY);
  if (!file.IsOpen()) {
    // Another user holds the file right now: its contents are fine, so take the defaults for this
    // use only instead of overwriting what the other user is about to read or has just written.
    if (file.IsBusy()) {
      FillDefaults(record);
      return;
    }
    WriteDefaultSettings(record);
    return;
  }
  // A short file fills only the start; the rest keeps what the caller's record held.
  Image image = Encode(record);
  ReadUpTo(file.Fd(), image.data(), image.size());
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
  // Hold the current file while its replacement is written, so two writers never cross.
  LockedFile current(kSettingsFileName, O_RDONLY);
  if (current.IsBusy()) return;

  // The new record goes to a side file first and replaces the old one in a single rename: a crash or
  // a full disk leaves either the old file or the new one, never a part of one.
  const std::string temp = std::string(kSettingsFileName) + ".tmp";
  LockedFile side(temp.c_str(), O_WRONLY | O_CREAT, 0644);
  if (!side.IsOpen()) return;
  const Image image = Encode(record);
  const bool written = ::ftruncate(side.Fd(), 0) == 0 && WriteAll(side.Fd(), image.data(), image.size()) &&
                       ::fsync(side.Fd()) == 0;
  if (!written || ::rename(temp.c_str(), kSettingsFileName) != 0) {
    ::unlink(temp.c_str());
    return;
  }
  side.Close();
}

void WriteDefaultSettings(SettingsRecord& record) {
  FillDefaults(record);
  WriteSettings(record);
}

}  // namespace vq
