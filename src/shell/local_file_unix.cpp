/*
 * Keeps one POSIX descriptor per object, -1 while nothing is open; both opening calls first close
 * what the object held. ReplaceFile works on a descriptor of its own and takes only the
 * permissions from the held file, so after the rename the lock still sits on the old, now
 * replaced, file.
 */
#include "shell/local_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vq {

namespace {

// The mode a new file gets here: read and write for everybody, less the process's umask.
mode_t NewFileMode() {
  // The umask can only be read by setting it, so it is put back at once. With a umask of 022 the
  // result is 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

FileResult LocalFile::OpenHeld(const std::string& path) {
  Close();
  Fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (Fd_ < 0) {
    if (errno == EACCES || errno == EPERM) return FileResult::Denied;
    return errno == ENOENT ? FileResult::NotFound : FileResult::Failed;
  }
  struct stat st {};
  // Checked on the open descriptor, not the path, so the file examined is the one that will be
  // read.
  if (::fstat(Fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    return FileResult::Irregular;
  }
  Permissions_ = st.st_mode & 07777;
  if (::flock(Fd_, LOCK_EX | LOCK_NB) != 0) {
    Close();
    return FileResult::Busy;
  }
  return FileResult::Ok;
}

FileResult LocalFile::CreateNew(const std::string& path, std::string& reason) {
  Close();
  Fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_APPEND, 0600);
  if (Fd_ >= 0) return FileResult::Ok;
  // Saved first, since strerror may itself change errno.
  const int error = errno;
  reason = std::strerror(error);
  switch (error) {
    case EEXIST:
      return FileResult::Exists;
    case EACCES:
    case EPERM:
      return FileResult::Denied;
    case ENOENT:
      return FileResult::NotFound;
    default:
      return FileResult::Failed;
  }
}

std::size_t LocalFile::Read(void* data, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(data);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(Fd_, bytes + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

bool LocalFile::Write(const void* data, std::size_t size) const { return WriteAll(Fd_, data, size); }

void LocalFile::Close() {
  if (Fd_ < 0) return;
  ::close(Fd_);  // lets go of the hold
  Fd_ = -1;
}

bool ReplaceFile(const std::string& path, const void* data, std::size_t size, const LocalFile& current) {
  // The side file shares path's folder, so the rename stays within one file system.
  std::string side = path + ".XXXXXX";
  const int fd = ::mkostemp(side.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // mkostemp creates with 0600 and fchmod ignores the umask, so the full mode is worked out here.
  const mode_t mode = current.IsOpen() ? static_cast<mode_t>(current.Permissions_) : NewFileMode();
  // Synced before the rename, so the name never leads to data not yet on disk.
  const bool written = ::fchmod(fd, mode) == 0 && WriteAll(fd, data, size) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (written && closed && ::rename(side.c_str(), path.c_str()) == 0) return true;
  ::unlink(side.c_str());
  return false;
}

}  // namespace vq
