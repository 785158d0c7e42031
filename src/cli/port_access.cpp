/*
 * Tells why a serial port can or cannot be opened, without opening it: the path is resolved, the
 * process table is searched for a holder, and only then are the user's rights tested.
 */
#include "cli/port_access.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <optional>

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
    // A process whose fd folder can't be read sets fdError alone, so the outer walk goes on to the
    // next one.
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

}  // namespace

std::string PortAccess(const std::string& path, const fs::path& procRoot) {
  std::error_code ec;
  // The fd links name the real device, so a symlink given as the port must be resolved first or it
  // would match none of them.
  const fs::path real = fs::canonical(path, ec);
  if (ec) return "not found";
  if (const auto holder = FindHolder(real, procRoot)) {
    return "in use by PID " + holder->Pid + " (" + holder->Name + ")";
  }
  if (::access(real.c_str(), R_OK | W_OK) != 0) return errno == EACCES || errno == EPERM ? kPortAccessDenied : "not found";
  return kPortAccessOk;
}

}  // namespace vq
