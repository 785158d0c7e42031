/*
 * Opens a plain file by path, notes its size and reads it through a POSIX descriptor. Read only
 * makes sense after Open returned Ok, and carries on where the last one stopped, since the
 * descriptor keeps the position.
 */
#include "firmware/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vq {

FileReader::~FileReader() { Close(); }

FileOpenResult FileReader::Open(const std::string& path, std::string& reason) {
  Close();
  // Non-blocking, so a FIFO at the path cannot hold the user-interface thread.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return FileOpenResult::NotFound;
    reason = std::strerror(error);
    return FileOpenResult::CannotOpen;
  }
  // Stored before the checks below, so that a refused file's descriptor is still closed by the
  // next Open or the destructor.
  Handle_ = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    reason = std::strerror(errno);
    return FileOpenResult::Unreadable;
  }
  if (S_ISDIR(st.st_mode)) return FileOpenResult::Folder;
  if (!S_ISREG(st.st_mode)) return FileOpenResult::NotPlain;
  Size_ = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
  return FileOpenResult::Ok;
}

std::optional<std::size_t> FileReader::Read(std::uint8_t* data, std::size_t size, std::string& reason) {
  const int fd = static_cast<int>(Handle_);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, data + got, size - got);
    // A signal before any byte arrived is no failure: the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason = std::strerror(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

void FileReader::Close() {
  if (Handle_ >= 0) ::close(static_cast<int>(Handle_));
  Handle_ = -1;
  Size_ = 0;
}

}  // namespace vq
