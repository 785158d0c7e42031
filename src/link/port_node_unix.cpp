#include "link/port_node.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace vq {

namespace fs = std::filesystem;

// sysfs files every tty under the "tty" class. Pseudo-terminal slaves are not in sysfs; they have
// majors of their own.
std::optional<fs::path> PortNode(const std::string& name) {
  std::error_code ec;
  fs::path real = fs::canonical(name, ec);
  if (ec) return std::nullopt;
  return real;
}

bool IsTerminalDevice(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned major = ::major(st.st_rdev);
  if (major >= 136 && major <= 143) return true;
  const fs::path sysChar = "/sys/dev/char";
  std::error_code ec;
  if (!fs::is_directory(sysChar, ec)) return true;  // no sysfs here: a character device is given the benefit
  const fs::path entry = sysChar / (std::to_string(major) + ":" + std::to_string(::minor(st.st_rdev)));
  const fs::path subsystem = fs::canonical(entry / "subsystem", ec);
  return !ec && subsystem.filename() == "tty";
}

NodeAccess ReadWriteAccess(const fs::path& path) {
  if (::access(path.c_str(), R_OK | W_OK) == 0) return NodeAccess::Ok;
  return errno == EACCES || errno == EPERM ? NodeAccess::Denied : NodeAccess::Missing;
}

}  // namespace vq
