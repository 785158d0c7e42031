#include "cli/lane_folders.h"

#include <filesystem>
#include <system_error>

#include "shell/settings_file.h"

namespace vq {

LaneFolders::LaneFolders() : Root_(MakeTemporaryFolder("vqctl-lanes-", Why_)) {}

LaneFolders::~LaneFolders() {
  std::error_code ignored;
  if (!Root_.empty()) std::filesystem::remove_all(Root_, ignored);
}

std::string LaneFolders::Make(int lane, std::string& why) const {
  if (Root_.empty()) {
    why = "no folder for the lanes in the temporary folder (" + Why_ + ")";
    return {};
  }
  const std::filesystem::path dir = std::filesystem::path(Root_) / std::to_string(lane);
  std::error_code ec;
  if (!std::filesystem::create_directory(dir, ec)) {
    why = "no folder for the lane (" + ec.message() + ")";
    return {};
  }
  // A settings file that cannot be copied is left out: the lane then starts from the defaults.
  if (std::filesystem::is_regular_file(kSettingsFileName, ec)) {
    std::filesystem::copy_file(kSettingsFileName, dir / kSettingsFileName, ec);
  }
  return dir.string();
}

}  // namespace vq
