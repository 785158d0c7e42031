#pragma once
// `vqctl flash`: writes a firmware image into a unit by running the firmware download wizard on the
// terminal front and playing its user: the link on page 1 (the TCP/IP dialog for tcp), Next once the
// unit answers, the image on page 2 (opened through the file dialog, or fetched with Auto Update), Next,
// then page 3 is watched to its end. What the pages show is what the terminal prints.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/flash_log.h"
#include "cli/link_options.h"
#include "cli/progress_meter.h"

namespace ui {
class EventLoop;
}

namespace vq {

class CDownloadMain;
class CSetupMain;
class TerminalFront;
class TerminalSession;
class UserDriver;

// Where the verb gets its wizards, each with its pages and the given ports, not yet open: the system's
// devices by default, a test's doubles otherwise.
struct FlashWizards {
  std::function<std::unique_ptr<CDownloadMain>(const std::vector<std::string>& ports)> Download;
  std::function<std::unique_ptr<CSetupMain>(const std::vector<std::string>& ports)> Setup;
  // The stop signals (kStopInterrupt, kStopTerminate) that came since the last call; none: nothing
  // stops the run from outside.
  std::function<std::vector<int>()> Stops;
};
FlashWizards SystemFlashWizards();

// How progress is told: a bar redrawn in place (a terminal), the progress page's own lines, or one
// JSON object per event.
enum class ProgressStyle { Bar, Lines, Json };

struct FlashOptions {
  std::string ImagePath;             // the image file; empty with Fetch
  bool Fetch = false;                // fetch the image from the web instead (Auto Update)
  std::string FirmwareUrl;           // where to fetch it; empty: the program's own address
  LinkOptions Link;                  // how the unit is reached
  double TimeoutSeconds = 120;       // bounds the search for the unit (and the fetch, and its restart)
  ProgressStyle Style = ProgressStyle::Lines;
  bool DryRun = false;    // stop once the unit and the image have been told: nothing is written
  bool Force = false;     // write an image made for another model all the same
  bool NoVerify = false;  // do not read the version back once the unit runs again
};

// "1.02 (2026/11/30)"; a version without a date is told alone.
std::string VersionText(const std::string& version, const std::string& date);

// Why this image is not written to this model, in one line; none when it may be (the header names
// exactly kImageModelName, or force).
std::optional<std::string> ImageModelRefusal(const std::string& path, const std::string& model, bool force);

// The verb's own options on its subcommand (the shared --port and --json are the caller's).
void AddFlashOptions(CLI::App& command, FlashOptions& options);

// Why these options cannot run, in one line; none when they can. Looks at the image file (it must be
// an image) and at the given ports (each must be there and be a serial port), but opens no port and
// sends nothing.
std::optional<std::string> CheckFlashUsage(const FlashOptions& options);

// A web address the fetch may use: http:// or https:// (either case) and a host.
bool IsFirmwareUrl(const std::string& url);

// Runs the verb on session (its loop, front and driver) and returns the exit code, or the stop signal
// that ended it as 128 + the signal. Usage must have been checked.
int RunFlash(TerminalSession& session, const FlashOptions& options, std::ostream& out);
// The same with the driver on loop, the front and the wizards given.
int RunFlash(ui::EventLoop& loop, UserDriver& driver, TerminalFront& front, const FlashWizards& wizards,
             const FlashOptions& options, std::ostream& out);

// The verb from the command line: checks the usage (exit 2 with one line), then runs it.
int RunFlashCommand(const FlashOptions& options, std::ostream& out, std::ostream& err);

}  // namespace vq
