#pragma once
// The working folders of `vqctl flash --parallel`'s lanes: the settings file in the current folder is
// read and written by every run, so each lane runs in a folder of its own with a copy of it.

#include <string>

namespace vq {

// A new folder per lane under one new folder in the temporary folder, each with a copy of the
// settings file of the current folder when there is one; all gone with this.
class LaneFolders {
 public:
  LaneFolders();
  ~LaneFolders();
  LaneFolders(const LaneFolders&) = delete;
  LaneFolders& operator=(const LaneFolders&) = delete;

  // The lane's folder, or empty with why.
  std::string Make(int lane, std::string& why) const;

 private:
  std::string Root_;
  std::string Why_;
};

// A new folder that only this user may use, in the system's temporary folder, named from prefix;
// empty with why when none could be made. In lane_folders_unix.cpp (lane_folders_win32.cpp on Windows).
std::string MakeTemporaryFolder(const std::string& prefix, std::string& why);

}  // namespace vq
