// A firmware download done the way a technician does it, by clicks and typing on a real X server:
// vqsim is the unit on a pseudo-terminal given with --port, and what it recorded is compared with the
// image opened.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_program.h"
#include "manager_fixture.h"
#include "res/download_templates.h"
#include "res/shell_templates.h"

namespace x11test {
namespace {

namespace fs = std::filesystem;
namespace res = vq::res;

// The whole download, from the first click to the record, within this.
constexpr auto kDownloadLimit = 120s;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An image file: the 296-byte header (model name, version, date, payload size) and the payload.
void WriteImage(const fs::path& path, const std::string& version, const std::string& date,
                const std::string& payload) {
  std::string header(296, '\0');
  std::memcpy(header.data(), "VQ-VELKOR9", 10);
  std::memcpy(header.data() + 17, version.data(), version.size());
  std::memcpy(header.data() + 22, date.data(), date.size());
  const auto size = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) header[292 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  std::ofstream(path, std::ios::binary) << header << payload;
}

bool WaitForFile(const fs::path& path, const std::string& needle, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (ReadAll(path).find(needle) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

class DownloadByClicksTest : public ManagerFixture {};

TEST_F(DownloadByClicksTest, ImageOpenedInTheWizardReachesTheUnitWithItsZeroFill) {
  const auto start = std::chrono::steady_clock::now();
  const auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(kDownloadLimit -
                                                                 (std::chrono::steady_clock::now() - start));
  };

  // 20 blocks and a bit: the last one is filled up with zero bytes.
  std::string payload(20 * 256 + 77, '\0');
  std::mt19937 random(14);
  for (char& b : payload) b = static_cast<char>(random() & 0xFF);
  const fs::path image = Folder / "VQ-VELKOR9-1.10.vqf";
  WriteImage(image, "1.10", "2027/01/15", payload);

  // The unit runs its application, as one on a bench does: the wizard restarts it into its boot loader.
  const fs::path link = Folder / "unit";
  const fs::path record = Folder / "record.bin";
  ChildProgram unit({VQSIM_PATH, "--serial=" + link.string(), "--mode", "app", "--restart-delay", "500",
                     "--record", record.string()},
                    Folder.string(), (Folder / "vqsim.log").string());
  ASSERT_TRUE(unit.Started());
  ASSERT_TRUE(WaitForFile(Folder / "vqsim.log", "ready", kPatience)) << ReadAll(Folder / "vqsim.log");

  ASSERT_TRUE(StartManager({"--port", link.string()})) << "vqmanager showed no window";
  ASSERT_TRUE(Desktop.WaitUntilFocused(Menu));
  ASSERT_TRUE(Desktop.ClickControl(Menu, res::MainMenuTemplate(), 1000));
  const auto& frame = res::DownloadMainTemplate();
  const XWindow wizard = Desktop.WaitForWindow(Manager->Pid(), frame.Caption);
  ASSERT_NE(wizard, 0u) << Desktop.TitlesOf(Manager->Pid());

  // Page 1: the link is chosen from the list (USB, the first item), and the unit is found on it.
  ASSERT_TRUE(Desktop.ClickControl(wizard, frame, res::kIdcDownloadLinkList, &res::DownloadSub1Template()));
  Desktop.Key("Home");
  Desktop.Key("Return");
  std::string text;
  ASSERT_TRUE(Desktop.WaitForText(wizard, frame, res::kIdcDownloadBootVersion, &res::DownloadSub1Template(),
                                  [](const std::string& t) { return t == "Ver1.05"; }, left(), &text))
      << "the unit was not found; the boot loader version shows \"" << text << "\"";
  EXPECT_TRUE(Desktop.Screenshot("firmware_step1_unit_found"));
  ASSERT_TRUE(Desktop.ClickControl(wizard, frame, 12324));  // Next

  // Page 2: the unit's current firmware, then the image opened by typing its path in the file dialog.
  ASSERT_TRUE(Desktop.WaitForText(wizard, frame, res::kIdcDownloadCurrentName, &res::DownloadSub2Template(),
                                  [](const std::string& t) { return t == "VQ-VELKOR9:Studio-A"; }, left(), &text))
      << "page 2 shows the device \"" << text << "\"";
  ASSERT_TRUE(Desktop.ClickControl(wizard, frame, res::kIdcDownloadOpen, &res::DownloadSub2Template()));
  const XWindow files = Desktop.WaitForWindow(Manager->Pid(), "Open");
  ASSERT_NE(files, 0u) << "no file dialog; windows: " << Desktop.TitlesOf(Manager->Pid());
  ASSERT_TRUE(Desktop.WaitUntilFocused(files));
  EXPECT_TRUE(Desktop.Screenshot("firmware_file_dialog"));
  Desktop.Type(TypedPath(image));
  Desktop.Key("Return");
  ASSERT_TRUE(Desktop.WaitUntilGone(files));
  ASSERT_TRUE(Desktop.WaitForText(wizard, frame, res::kIdcDownloadNewVersion, &res::DownloadSub2Template(),
                                  [](const std::string& t) { return t == "1.10"; }, left(), &text))
      << "the image's version shows as \"" << text << "\"";
  EXPECT_TRUE(Desktop.Screenshot("firmware_step2_image_opened"));
  ASSERT_TRUE(Desktop.ClickControl(wizard, frame, 12324));  // Next

  // Page 3: the log, read until it tells the download is complete.
  ASSERT_TRUE(Desktop.WaitForText(
      wizard, frame, res::kIdcDownloadLog, &res::DownloadSub3Template(),
      [](const std::string& t) { return t.find("Firmware Download Completed!!!") != std::string::npos; }, left(),
      &text))
      << "the log reads:\n" << text;
  EXPECT_NE(text.find("Progress = 100%,  Block END"), std::string::npos) << text;
  EXPECT_TRUE(Desktop.Screenshot("firmware_step3_completed"));
  ASSERT_TRUE(Desktop.ClickControl(wizard, frame, 12325));  // Finish
  ASSERT_TRUE(Desktop.WaitUntilGone(wizard));

  std::string expected = payload;
  expected.resize((payload.size() + 255) / 256 * 256, '\0');
  EXPECT_TRUE(ReadAll(record) == expected) << "the unit recorded " << ReadAll(record).size() << " bytes, not the "
                                           << expected.size() << " of the image with its zero fill";
  EXPECT_EQ(ReadAll(record.string() + ".meta"), "version=1.10\ndate=2027/01/15\n");
  EXPECT_TRUE(EndWithEsc());
}

}  // namespace
}  // namespace x11test
