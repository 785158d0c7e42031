/*
 * Turns a port path, or the result of a failed open, into a text for the user. PortAccess resolves
 * the path to its node, then asks in turn whether it is a terminal, which process holds it and
 * what access this user has. PortOpenFailure answers from the device's result where that says
 * enough and falls back on PortAccess otherwise. PortUnusable sorts these texts by their wording.
 */
#include "link/port_diagnosis.h"

#include <cctype>
#include <fstream>
#include <optional>

#include "link/port_identity.h"
#include "link/port_node.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

struct Holder {
  std::string Pid;
  std::string Name;
};

// The first process with the port open, as far as this user may look into other processes.
std::optional<Holder> FindHolder(const fs::path& port, const fs::path& procRoot) {
  // The error_code overloads let the walk pass over a process that has ended or whose fd folder
  // this user may not read, instead of throwing.
  std::error_code ec;
  for (fs::directory_iterator it(procRoot, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
    std::error_code fdError;
    for (fs::directory_iterator fd(it->path() / "fd", fdError); !fdError && fd != fs::directory_iterator();
         fd.increment(fdError)) {
      std::error_code linkError;
      const fs::path target = fs::read_symlink(fd->path(), linkError);
      // The link is compared as a whole path, so port must be the resolved node; the name of a
      // symlink to it would not match.
      if (linkError || target != port) continue;
      std::string name;
      std::getline(std::ifstream(it->path() / "comm"), name);
      return Holder{pid, name};
    }
  }
  return std::nullopt;
}

std::string InUseText(const Holder& holder) { return "in use by PID " + holder.Pid + " (" + holder.Name + ")"; }

}  // namespace

bool PortUnusable(const std::string& access) {
  // The last text starts with the names of the ports, so its ending is compared.
  return access == kPortNotFound || access == kPortNotSerial || access == kPortNoSerialNumberGiven ||
         access == kPortNoSuchSerial || access.ends_with(kPortSerialOnSeveral);
}

std::string PortAccess(const std::string& path, const fs::path& procRoot) {
  if (const auto serial = SerialNumberNamed(path)) {
    const SerialNumberMatch match = FindSerialNumber(SystemPorts(), *serial);
    return match.Path.empty() ? match.Problem : PortAccess(match.Path, procRoot);
  }
  const std::optional<fs::path> real = PortNode(path);
  if (!real) return kPortNotFound;
  if (!IsTerminalDevice(*real)) return kPortNotSerial;
  // Comes before the access test, so a port that is both held and denied is reported with its
  // holder.
  if (const auto holder = FindHolder(*real, procRoot)) return InUseText(*holder);
  switch (ReadWriteAccess(*real)) {
    case NodeAccess::Ok:
      return kPortAccessOk;
    case NodeAccess::Denied:
      return kPortAccessDenied;
    case NodeAccess::Taken:
      return kPortInUseElsewhere;
    case NodeAccess::Missing:
      break;
  }
  return kPortNotFound;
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
      const std::optional<fs::path> real = PortNode(path);
      const auto holder = FindHolder(real ? *real : fs::path(path), procRoot);
      return holder ? InUseText(*holder) : kPortInUse;
    }
    case DeviceResult::Ok:
    case DeviceResult::Failed:
      break;
  }
  const std::string access = PortAccess(path, procRoot);
  // A look that finds nothing wrong does not explain the failed open, so "ok" is replaced.
  return access == kPortAccessOk ? kPortWontOpen : access;
}

}  // namespace vq
