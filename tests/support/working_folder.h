#pragma once
// Folders a test owns: made fresh under the temporary directory and removed with all they hold.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vq::test {

// A fresh folder, removed with everything in it when this ends. Made() says whether it could be made.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix = "vq-test-") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr) Folder_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!Folder_.empty()) std::filesystem::remove_all(Folder_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool Made() const { return !Folder_.empty(); }
  const std::filesystem::path& Path() const { return Folder_; }

 private:
  std::filesystem::path Folder_;
};

// A fresh folder made the current one for as long as it exists, then removed: the program keeps its
// settings file in the current folder, and a test must neither read nor leave one anywhere else.
class WorkingFolder {
 public:
  WorkingFolder() {
    if (!Folder_.Made()) return;
    Previous_ = std::filesystem::current_path();
    std::filesystem::current_path(Folder_.Path());
  }
  ~WorkingFolder() {
    std::error_code ignored;
    if (Folder_.Made()) std::filesystem::current_path(Previous_, ignored);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  const std::filesystem::path& Path() const { return Folder_.Path(); }

 private:
  ScratchFolder Folder_;
  std::filesystem::path Previous_;
};

}  // namespace vq::test
