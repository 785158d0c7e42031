#include "link/port_diagnosis.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "link/wizard_link.h"
#include "support/pty_pair.h"
#include "support/working_folder.h"

namespace {

namespace fs = std::filesystem;
using vq::DeviceResult;

std::string OwnName() {
  std::string name;
  std::getline(std::ifstream("/proc/self/comm"), name);
  return name;
}

// The device's answer decides; a busy port names the process that holds it, here this test.
TEST(PortOpenFailureTest, EachResultGivesItsReason) {
  vq::test::WorkingFolder folder;
  const std::string held = (fs::current_path() / "ttyHeld").string();
  const int fd = ::open(held.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string holder = "in use by PID " + std::to_string(::getpid()) + " (" + OwnName() + ")";
  struct Case {
    const char* Path;
    DeviceResult Result;
    std::string Why;
  } cases[] = {
      {"/dev/ttyUSB0", DeviceResult::Denied, vq::kPortAccessDenied},
      {"/dev/vq-gone", DeviceResult::NotFound, vq::kPortNotFound},
      {"/dev/ttyUSB0", DeviceResult::Unsupported, vq::kPortNotSerial},
      {"/dev/vq-free", DeviceResult::Busy, vq::kPortInUse},
      {held.c_str(), DeviceResult::Busy, holder},
      {held.c_str(), DeviceResult::Failed, vq::kPortNotSerial},  // a plain file: what a look finds
      {"/dev/vq-gone", DeviceResult::Failed, vq::kPortNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vq::PortOpenFailure(c.Path, c.Result), c.Why) << c.Path << " " << static_cast<int>(c.Result);
  }
  ::close(fd);
}

// The real device, as a user outside the dialout group meets it. Root opens anything, so the open runs
// as an unprivileged user.
TEST(PortOpenFailureTest, PortWithoutPermissionIsToldAsSuchThroughTheRealDevice) {
  vq::test::PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  ASSERT_EQ(::chmod(pty.SlavePath.c_str(), 0600), 0);
  const bool asRoot = ::geteuid() == 0;
  if (!asRoot && ::access(pty.SlavePath.c_str(), R_OK | W_OK) == 0) GTEST_SKIP() << "the port's owner opens it";
  vq::WizardLink link;
  if (asRoot) {
    ASSERT_EQ(::seteuid(65534), 0);
  }
  const bool opened = link.OpenSerial(pty.SlavePath, 115200);
  if (asRoot) {
    ASSERT_EQ(::seteuid(0), 0);
  }
  EXPECT_FALSE(opened);
  EXPECT_EQ(link.OpenFailure(), pty.SlavePath + ": " + vq::kPortAccessDenied);
}

}  // namespace
