// A USB unit that comes back from its restart under another name, over real pseudo-terminals with
// vqsim as the unit and the firmware wizard on the terminal front's real clock: the search after the
// restart opens the port with the identity of the one the unit left first, though another device now
// has the old name. The system's list is the test's: no machine renames its ports on request.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/terminal_front.h"
#include "cli/user_driver.h"
#include "firmware/download_main.h"
#include "firmware/download_pages.h"
#include "res/download_templates.h"
#include "support/child_process.h"
#include "support/port_listing.h"
#include "support/pty_pair.h"
#include "support/working_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vq::test::PortListing;

// The system's serial device, with every path it is asked to open written down (UI thread only).
class LoggedDevice : public vq::SerialPortDevice {
 public:
  explicit LoggedDevice(std::vector<std::string>& opens) : Opens_(opens), Device_(vq::MakeSystemSerialPortDevice()) {}
  vq::DeviceResult Open(const std::string& path) override {
    Opens_.push_back(path);
    return Device_->Open(path);
  }
  vq::DeviceResult Configure(int baudRate) override { return Device_->Configure(baudRate); }
  bool PrepareWait() override { return Device_->PrepareWait(); }
  vq::WaitResult Wait(vq::WaitFor what) override { return Device_->Wait(what); }
  void Wake() override { Device_->Wake(); }
  long Read(std::uint8_t* buffer, std::size_t size) override { return Device_->Read(buffer, size); }
  std::size_t Write(const std::uint8_t* bytes, std::size_t length, std::chrono::milliseconds deadline) override {
    return Device_->Write(bytes, length, deadline);
  }
  void Close() override { Device_->Close(); }

 private:
  std::vector<std::string>& Opens_;
  std::unique_ptr<vq::SerialPortDevice> Device_;
};

TEST(PortReturnE2e, UnitBackUnderAnotherNameIsOpenedFirstAfterItsRestart) {
  vq::test::ScratchFolder dir("vq-return-");
  ASSERT_TRUE(dir.Made());
  const std::string oldName = (dir.Path() / "ttyUSB0").string();
  const std::string newName = (dir.Path() / "ttyUSB1").string();
  auto leaving = std::make_unique<e2e::Vqsim>(
      VQSIM_PATH, std::vector<std::string>{"--serial=" + oldName, "--restart-delay", "100"});  // its application
  ASSERT_TRUE(leaving->Ready());
  PortListing listing;
  listing.Set({PortListing::Usb(oldName, "10c4", "ea60", "VQ0042")});

  std::ostringstream out, err;
  vq::TerminalSession session(out, err, false);
  vq::UserDriver& driver = session.Driver();
  std::vector<std::string> opens;
  auto wizard = std::make_unique<vq::CDownloadMain>([&opens] { return std::make_unique<LoggedDevice>(opens); },
                                                    vq::SystemSocketApi(), listing.MakeSource());
  wizard->AddPage(std::make_unique<vq::CDownloadSub1>(), vq::res::kIddDownloadSub1);
  wizard->AddPage(std::make_unique<vq::CDownloadSub2>(), vq::res::kIddDownloadSub2);
  wizard->AddPage(std::make_unique<vq::CDownloadSub3>(), vq::res::kIddDownloadSub3);
  ui::OpenModal(nullptr, std::move(wizard));
  const auto status = [&](const std::string& text) {
    // Generous: only a hang guard.
    return driver.WaitForText(vq::res::kIddDownloadMain, vq::CDownloadMain::kStatusId, text, 60s);
  };

  const auto restarting = status("Rebooting... Please wait around 10 seconds!!! ");
  ASSERT_TRUE(restarting) << restarting.Error();
  EXPECT_EQ(opens, std::vector<std::string>{oldName});

  // The unit's USB device goes and comes back under the next name; another adapter takes the old one.
  leaving->Stop();
  leaving.reset();
  std::error_code ec;
  fs::remove(oldName, ec);
  vq::test::PtyPair other;
  ASSERT_TRUE(other.Ok());
  ::close(other.Slave);  // the port stays while the master is held
  other.Slave = -1;
  fs::create_symlink(other.SlavePath, oldName);
  e2e::Vqsim back(VQSIM_PATH, {"--serial=" + newName, "--mode", "boot"});
  ASSERT_TRUE(back.Ready());
  listing.Set({PortListing::Usb(oldName, "0403", "6001", "A10KXYZ"), PortListing::Usb(newName, "10c4", "ea60", "VQ0042")});
  const std::size_t opensBefore = opens.size();

  const auto found = status("Connected Successfully!!!");
  ASSERT_TRUE(found) << found.Error();
  EXPECT_EQ(std::vector<std::string>(opens.begin() + static_cast<long>(opensBefore), opens.end()),
            std::vector<std::string>{newName});

  const auto closed = driver.Close(vq::res::kIddDownloadMain);
  ASSERT_TRUE(closed) << closed.Error();
  EXPECT_TRUE(driver.WaitForDialogGone(vq::res::kIddDownloadMain, 10s));
}

}  // namespace
