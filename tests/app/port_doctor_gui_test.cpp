// The port doctor on the Qt front, offscreen: the firmware wizard's status line names why its only
// port will not open, for a user outside the dialout group and for a port another program holds; a
// screenshot shows it.
#include <QDir>
#include <QImage>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "firmware/download_main.h"
#include "link/port_diagnosis.h"
#include "support/gui_app.h"
#include "ui/qt/qt_front.h"

namespace {

using namespace std::chrono_literals;

// A pseudo-terminal slave for the wizard to try; the test keeps the master so that it stays.
struct Pty {
  Pty() {
    Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (Master >= 0 && ::grantpt(Master) == 0 && ::unlockpt(Master) == 0 && ::ptsname_r(Master, name, sizeof name) == 0) {
      Path = name;
    }
  }
  ~Pty() {
    if (Master >= 0) ::close(Master);
  }
  int Master = -1;
  std::string Path;
};

TEST(PortDoctorGuiTest, WizardSaysWhyItsPortsWillNotOpen) {
  vqtest::EnsureApplication();
  ui::ManualClock clock;
  ui::EventLoop loop{clock};
  auto front = std::make_unique<ui::qt::QtFront>();

  Pty refused;
  Pty held;
  ASSERT_FALSE(refused.Path.empty());
  ASSERT_FALSE(held.Path.empty());
  ASSERT_EQ(::chmod(refused.Path.c_str(), 0600), 0);
  // Another program holds the second port: here this test, with the lock the wizard asks for too.
  const int holder = ::open(held.Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  std::string name;
  std::getline(std::ifstream("/proc/self/comm"), name);

  auto made = vq::CDownloadMain::Make({refused.Path, held.Path});
  vq::CDownloadMain* wizard = made.get();
  ui::OpenModal(nullptr, std::move(made));
  loop.RunPending();
  // Root opens anything: the search runs as an unprivileged user, as a technician's would.
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    ASSERT_EQ(::seteuid(65534), 0);
  }
  loop.AdvanceBy(250ms);  // the list at 50 ms, the first port at 250 ms
  const std::string first = wizard->Item(vq::CDownloadMain::kStatusId).Text();
  // The holder is named to a user who may look into its process; here root, like the holder.
  if (asRoot) {
    ASSERT_EQ(::seteuid(0), 0);
  }
  loop.AdvanceBy(200ms);
  const std::string second = wizard->Item(vq::CDownloadMain::kStatusId).Text();
  EXPECT_EQ(first, "Connecting. " + refused.Path + ": " + vq::kPortAccessDenied);
  EXPECT_EQ(second, "Connecting.. " + held.Path + ": in use by PID " + std::to_string(::getpid()) + " (" + name + ")");

  // The screenshot shows the refused port, the one a technician meets first.
  loop.AdvanceBy(50ms);
  while (wizard->Item(vq::CDownloadMain::kStatusId).Text().find(refused.Path) == std::string::npos &&
         clock.Now() < 10s) {
    if (asRoot) {
      ASSERT_EQ(::seteuid(65534), 0);
    }
    loop.AdvanceBy(50ms);
    if (asRoot) {
      ASSERT_EQ(::seteuid(0), 0);
    }
  }
  QDir dir(qEnvironmentVariable("VQ_SCREENSHOT_DIR", QStringLiteral(VQ_DEFAULT_SCREENSHOT_DIR)));
  ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
  const QImage shot = front->Grab(wizard->Id());
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(dir.filePath(QStringLiteral("port_doctor.png"))));

  wizard->Command(ui::IDCANCEL);
  loop.RunPending();
  ::close(holder);
}

}  // namespace
