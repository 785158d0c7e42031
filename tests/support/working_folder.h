#pragma once
// Folders a test owns: made fresh under the temporary directory and removed with all they hold.

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace vq::test {

// A fresh folder, removed with everything in it when this ends. Made() says whether it could be made.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix = "vq-test-") {
    // A name nobody else holds: create_directory is false for one that is there already.
    std::random_device seed;
    std::mt19937 random(seed());
    const std::filesystem::path root = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && Folder_.empty(); ++attempt) {
      const std::filesystem::path candidate = root / (prefix + std::to_string(random() % 100000000));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) Folder_ = candidate;
    }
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
