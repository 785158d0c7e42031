#include "link/port_diagnosis.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <optional>

#include "link/port_identity.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

struct Holder {
  std::string Pid;
  std::string Name;
};

// The first process with the port open, as far as this user may look into other processes.
std::optional<Holder> FindHolder(const fs::path& port, const fs::path& procRoot) {
  std::error_code ec;
  for (fs::directory_iterator it(procRoot, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
    std::error_code fdError;
    for (fs::directory_iterator fd(it->path() / "fd", fdError); !fdError && fd != fs::directory_iterator();
         fd.increment(fdError)) {
      std::error_code linkError;
      const fs::path target = fs::read_symlink(fd->path(), linkError);
      if (linkError || target != port) continue;
      std::string name;
      std::getline(std::ifstream(it->path() / "comm"), name);
      return Holder{pid, name};
    }
  }
  return std::nullopt;
}

std::string InUseText(const Holder& holder) { return "in use by PID " + holder.Pid + " (" + holder.Name + ")"; }

// A terminal device: sysfs files every tty under the "tty" class. Pseudo-terminal slaves (a simulated
// unit, a serial-over-network bridge) are not in sysfs; they have majors of their own.
bool IsTerminalDevice(const fs::path& real) {
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned major = ::major(st.st_rdev);
  if (major >= 136 && major <= 143) return true;
  const fs::path sysChar = "/sys/dev/char";
  std::error_code ec;
  if (!fs::is_directory(sysChar, ec)) return true;  // no sysfs here: a character device is given the benefit
  const fs::path entry = sysChar / (std::to_string(major) + ":" + std::to_string(::minor(st.st_rdev)));
  const fs::path subsystem = fs::canonical(entry / "subsystem", ec);
  return !ec && subsystem.filename() == "tty";
}

}  // namespace

bool PortUnusable(const std::string& access) {
  return access == kPortNotFound || access == kPortNotSerial || access == kPortNoSerialNumberGiven ||
         access == kPortNoSuchSerial || access.ends_with(kPortSerialOnSeveral);
}

std::string PortAccess(const std::string& path, const fs::path& procRoot) {
  if (const auto serial = SerialNumberNamed(path)) {
    const SerialNumberMatch match = FindSerialNumber(SystemPorts(), *serial);
    return match.Path.empty() ? match.Problem : PortAccess(match.Path, procRoot);
  }
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  if (ec) return kPortNotFound;
  if (!IsTerminalDevice(real)) return kPortNotSerial;
  if (const auto holder = FindHolder(real, procRoot)) return InUseText(*holder);
  if (::access(real.c_str(), R_OK | W_OK) != 0) return errno == EACCES || errno == EPERM ? kPortAccessDenied : kPortNotFound;
  return kPortAccessOk;
}

std::string PortOpenFailure(const std::string& path, DeviceResult result, const fs::path& procRoot) {
  switch (result) {
    case DeviceResult::Denied:
      return kPortAccessDenied;
    case DeviceResult::NotFound:
      return kPortNotFound;
    case DeviceResult::Unsupported:
      return kPortNotSerial;
    case DeviceResult::Busy: {
      std::error_code ec;
      const fs::path real = fs::weakly_canonical(path, ec);
      const auto holder = FindHolder(ec ? fs::path(path) : real, procRoot);
      return holder ? InUseText(*holder) : kPortInUse;
    }
    case DeviceResult::Ok:
    case DeviceResult::Failed:
      break;
  }
  const std::string access = PortAccess(path, procRoot);
  return access == kPortAccessOk ? kPortWontOpen : access;
}

}  // namespace vq
