#pragma once
// vqmanager started on the X display in a folder of its own (its settings file goes there), as a
// technician starts it from a terminal; skipped with the reason when there is no X display here.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "child_program.h"
#include "x_desktop.h"

namespace x11test {

class ManagerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = XDesktop::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    std::string pattern = ::testing::TempDir() + "vq_x11_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    Folder = pattern;
  }

  void TearDown() override {
    Manager.reset();
    if (HasFailure()) {
      std::ifstream log(Folder / "vqmanager.log");
      std::cerr << "vqmanager said:\n" << std::string(std::istreambuf_iterator<char>(log), {}) << "\n";
    }
    std::error_code error;
    if (!Folder.empty()) std::filesystem::remove_all(Folder, error);
  }

  // Starts vqmanager with args and waits for its first window, the main menu; false when none showed.
  bool StartManager(std::vector<std::string> args = {}) {
    // VQ_X11_VQMANAGER runs the same checks on another build of the program.
    const char* other = std::getenv("VQ_X11_VQMANAGER");
    args.insert(args.begin(), other && *other ? other : VQMANAGER_PATH);
    Manager = std::make_unique<ChildProgram>(args, Folder.string(), (Folder / "vqmanager.log").string());
    if (!Manager->Started()) return false;
    Menu = Desktop.WaitForAnyWindow(Manager->Pid());
    return Menu != 0;
  }

  // A file's path as the program's file dialog takes it typed in: the Linux path, or with
  // VQ_X11_PATH_DRIVE set (a Windows build under Wine) the same file on that drive, with backslashes.
  static std::string TypedPath(const std::filesystem::path& path) {
    const char* drive = std::getenv("VQ_X11_PATH_DRIVE");
    if (!drive || !*drive) return path.string();
    std::string windows = drive + path.string();
    for (char& c : windows) {
      if (c == '/') c = '\\';
    }
    return windows;
  }

  // Esc on the main menu, which ends the program: true when it ended with status 0.
  bool EndWithEsc() {
    Desktop.Key("Escape");
    return Manager->WaitForExit(kPatience) == 0;
  }

  XDesktop Desktop;
  std::filesystem::path Folder;
  std::unique_ptr<ChildProgram> Manager;
  XWindow Menu = 0;
};

}  // namespace x11test
