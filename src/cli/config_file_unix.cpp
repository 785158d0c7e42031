/*
 * Replaces a file's content in one step: the text goes to a uniquely named neighbour, is flushed
 * to disk and is then renamed over the target.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/config_file.h"

namespace vq {

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& why) {
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  // Takes the error as an argument because close, which its callers run first, may change errno.
  const auto fail = [&](int error) {
    why = std::strerror(error);
    unlink(temp.c_str());
    return false;
  };
  // mkstemp makes the file for its owner alone; a configuration holds nothing secret.
  if (fchmod(fd, 0644) != 0) {
    const int error = errno;
    close(fd);
    return fail(error);
  }
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so EIO stands in.
      const int error = n < 0 ? errno : EIO;
      close(fd);
      return fail(error);
    }
    written += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so the new name does not reach the disk ahead of its data.
  if (fsync(fd) != 0) {
    const int error = errno;
    close(fd);
    return fail(error);
  }
  if (close(fd) != 0) return fail(errno);
  if (rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  return true;
}

bool CanWriteIn(const std::string& folder) { return access(folder.c_str(), W_OK | X_OK) == 0; }

}  // namespace vq
