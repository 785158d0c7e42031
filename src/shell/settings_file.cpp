#include "shell/settings_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
// It never blocks: a FIFO or a device at the file's name would otherwise hold the UI thread for good.
class LockedFile {
 public:
  explicit LockedFile(const char* path) : Fd_(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    if (Fd_ < 0) {
      Denied_ = errno == EACCES || errno == EPERM;
      return;
    }
    struct stat st {};
    if (::fstat(Fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      Irregular_ = true;
      Close();
      return;
    }
    Mode_ = st.st_mode & 07777;
    if (::flock(Fd_, LOCK_EX | LOCK_NB) != 0) {
      Busy_ = true;
      Close();
    }
  }
  ~LockedFile() { Close(); }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  bool IsOpen() const { return Fd_ >= 0; }
  // Held by another user of the file right now.
  bool IsBusy() const { return Busy_; }
  // There, but this user may not read it.
  bool IsDenied() const { return Denied_; }
  // Something other than a plain file stands at the name (a FIFO, a device, a folder).
  bool IsIrregular() const { return Irregular_; }
  mode_t Mode() const { return Mode_; }
  int Fd() const { return Fd_; }
  void Close() {
    if (Fd_ < 0) return;
    ::close(Fd_);  // releases the lock
    Fd_ = -1;
  }

 private:
  int Fd_;
  bool Busy_ = false;
  bool Denied_ = false;
  bool Irregular_ = false;
  mode_t Mode_ = 0;
};

// The mode a new file gets here: read and write for everybody, less the process's umask.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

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
  LockedFile file(kSettingsFileName);
  if (!file.IsOpen()) {
    // Another user holds the file right now, or this user may not read it: its contents may well be
    // fine, so take the defaults for this use only instead of overwriting the user's values.
    if (file.IsBusy() || file.IsDenied()) {
      FillDefaults(record);
      return;
    }
    // Missing, or not a plain file at all (that counts as damaged and is replaced).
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
  // Hold the current file while its replacement is written, so two writers never cross. A file this
  // user may not read is not replaced either: its values would be lost for the user who can.
  LockedFile current(kSettingsFileName);
  if (current.IsBusy() || current.IsDenied()) return;

  // The new record goes to a side file of a fresh name, created exclusively (a link planted at a
  // fixed name would be followed and its target overwritten), and replaces the old file in a single
  // rename: a crash or a full disk leaves either the old file or the new one, never a part of one.
  std::string side = std::string(kSettingsFileName) + ".XXXXXX";
  const int fd = ::mkostemp(side.data(), O_CLOEXEC);
  if (fd < 0) return;
  const Image image = Encode(record);
  const mode_t mode = current.IsOpen() ? current.Mode() : NewFileMode();
  const bool written = ::fchmod(fd, mode) == 0 && WriteAll(fd, image.data(), image.size()) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(side.c_str(), kSettingsFileName) != 0) ::unlink(side.c_str());
}

void WriteDefaultSettings(SettingsRecord& record) {
  FillDefaults(record);
  WriteSettings(record);
}

}  // namespace vq
