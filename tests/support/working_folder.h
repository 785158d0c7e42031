#pragma once
// A fresh folder made the current one for as long as it exists, then removed: the program keeps its
// settings file in the current folder, and a test must neither read nor leave one anywhere else.

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace vq::test {

class WorkingFolder {
 public:
  WorkingFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vq-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    Folder_ = pattern;
    Previous_ = std::filesystem::current_path();
    std::filesystem::current_path(Folder_);
  }
  ~WorkingFolder() {
    if (Folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::current_path(Previous_, ignored);
    std::filesystem::remove_all(Folder_, ignored);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  const std::filesystem::path& Path() const { return Folder_; }

 private:
  std::filesystem::path Folder_, Previous_;
};

}  // namespace vq::test
