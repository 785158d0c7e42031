#pragma once
// One run of `vqctl flash`: the firmware download wizard driven as its user would, the setup wizard
// asked who the unit is before and after, and what the pages show told on the terminal. Its steps
// are spread over flash_run.cpp (the order of the steps, watching the pages, closing), flash_unit.cpp
// (finding and identifying the unit) and flash_steps.cpp (the image and the transfer).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/flash_command.h"
#include "cli/flash_log.h"
#include "cli/image_prefetch.h"
#include "cli/info_command.h"
#include "cli/progress_meter.h"
#include "cli/user_driver.h"
#include "firmware/firmware_image.h"
#include "res/download_templates.h"
#include "res/tcpip_template.h"

namespace vq {

// The number as messages say it: "120", "0.5".
std::string SecondsText(double seconds);
// A name from the user or a file, quoted and safe to print: 'new.vqf'.
std::string Quoted(const std::string& text);

class FlashRun {
 public:
  FlashRun(ui::EventLoop& loop, UserDriver& driver, TerminalFront& front, const FlashWizards& wizards,
           const FlashOptions& options, std::ostream& out)
      : Loop_(loop), Driver_(driver), Front_(front), Wizards_(wizards), Options_(options), Out_(out) {}

  int Run();

 private:
  using Duration = std::chrono::milliseconds;

  static constexpr int kWizard = res::kIddDownloadMain;
  static constexpr int kPage1 = res::kIddDownloadSub1;
  static constexpr int kPage2 = res::kIddDownloadSub2;
  static constexpr int kPage3 = res::kIddDownloadSub3;
  static constexpr int kTcpDialog = res::kIddTcpIpConnection;

  // Short waits for what the program does at once; their limits only catch a program that hangs.
  static constexpr Duration kPromptly{10000};
  // How long a unit may take to come back from its restart into the boot loader.
  static constexpr Duration kRestartCeiling{30000};
  // Between two tries to identify the unit (a TCP unit that refuses while it restarts).
  static constexpr Duration kRetryPause{1000};
  // A download in which nothing moves for this long has hung (the unit's silence ends it much sooner).
  static constexpr Duration kStallLimit{60000};
  // No download takes a day: a bound the waits can compute with.
  static constexpr Duration kDownloadCeiling = std::chrono::hours(24);
  // How long a user takes to look at a dialog that has just opened.
  static constexpr Duration kUserPause{200};
  // Redraws of the bar and JSON progress events within one percent, at most this often.
  static constexpr Duration kProgressEvery{100};

  bool Json() const { return Options_.Style == ProgressStyle::Json; }
  Duration Now() const { return std::chrono::floor<Duration>(Loop_.GetClock().Now()); }
  // --timeout, and how messages say it: "within 120 seconds".
  Duration Timeout() const {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(Options_.TimeoutSeconds));
  }
  std::string Within() const { return "within " + SecondsText(Options_.TimeoutSeconds) + " seconds"; }
  // A line for a person on stdout; with --json the event says it instead.
  void Say(const std::string& line);
  int Fail(const std::string& text);
  // What a transfer that stopped halfway leaves, in a technician's words, with the command that mends it.
  std::string IncompleteImageText() const;

  // Waits while the pages are watched for what to print.
  DriveResult WaitFor(const std::function<bool()>& holds, Duration limit, const std::string& what);
  // A stop from outside ends every wait at once, except a Ctrl-C during the transfer: the first is
  // only warned about, since stopping then leaves the unit without firmware.
  bool StopAsked();
  void Watch();
  void WatchStatus();
  void WatchProgress();
  // The control's text, or an empty one while it does not exist. Valid until the loop runs again.
  const std::string& Text(int templateId, int controlId) const;
  bool Usable(int templateId, int controlId) const;

  // The unit as the setup wizard identifies it, which restarts nothing: tried again until wanted(it)
  // or the deadline; why says what the last try found.
  // onlyPorts: search these serial ports alone; none: the setup wizard's whole list.
  std::optional<UnitIdentity> Identify(Duration deadline, const std::function<bool(const UnitIdentity&)>& wanted,
                                       const std::optional<std::vector<std::string>>& onlyPorts, std::string& why);
  int TellBefore();
  int Verify();
  int FindUnit();
  DriveResult ConnectTcp(Duration deadline);
  bool UnitShown() const;
  int LoadImage();
  // --fetch: the image fetched and kept in a file of the run's own, before anything goes to the unit.
  int Prefetch();
  int Download();
  void CloseWizard();

  ui::EventLoop& Loop_;
  UserDriver& Driver_;
  TerminalFront& Front_;
  const FlashWizards& Wizards_;
  const FlashOptions& Options_;
  std::ostream& Out_;

  std::string Status_;
  bool Downloading_ = false;
  ProgressMeter Meter_;
  bool MeterStarted_ = false;
  int Shown_ = 0;  // blocks last told
  int ShownPercent_ = 0;
  Duration ShownAt_{0};
  bool BarOnScreen_ = false;
  LogLines Log_;
  std::optional<FirmwareImage> DiskImage_;  // the image file, read before the link is opened
  std::string ImagePath_;                   // its path: the user's, or the fetched file's
  std::unique_ptr<ScratchFile> Fetched_;     // --fetch: the image as fetched, gone with the run
  UnitIdentity Before_;
  std::string ImageVersion_, ImageDate_;  // as page 2 read them from the image written
  std::vector<std::string> DownloadPorts_;  // the port the unit was identified on first, then --port
  std::string Outcome_;  // the page's last word: completed, or the watchdog's text
  bool Completed_ = false;
  int StoppedBy_ = 0;
  bool StopWarned_ = false;
  bool TransferBegun_ = false;  // the unit took the download request
  std::string CutOff_;          // a search found a unit stuck in a cut-off transfer: what to do about it

 public:
  int StoppedBy() const { return StoppedBy_; }

 private:
  Duration LastChange_{0};
};

}  // namespace vq
