/*
 * Creates a uniquely named temporary folder with mkdtemp, which overwrites the X's in pattern
 * itself and gives the folder mode 0700.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/lane_folders.h"

namespace vq {

std::string MakeTemporaryFolder(const std::string& prefix, std::string& why) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    why = std::strerror(errno);
    return {};
  }
  return pattern;
}

}  // namespace vq
