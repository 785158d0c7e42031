/*
 * Runs the flash verb, from its option definitions to its exit code. RunFlashCommand first has
 * CheckFlashUsage judge the options, reading the image file as part of that, and ends with the
 * usage code before a terminal session exists if something is wrong. Otherwise it builds the
 * session, the stop signals and the wizards and hands them to a FlashRun. A stop by signal travels
 * back as 128 plus the signal number, which the outermost function turns into the end of the
 * program.
 */
#include "cli/flash_command.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "cli/exit_codes.h"
#include "cli/flash_run.h"
#include "cli/search_report.h"
#include "cli/stop_signals.h"
#include "cli/terminal_front.h"
#include "cli/terminal_text.h"
#include "firmware/download_main.h"
#include "firmware/firmware_image.h"
#include "setup/setup_main.h"

namespace vq {

namespace {

// The length is compared first, so std::equal never reads past the end of text. The casts are
// needed because tolower is undefined for negative char values.
bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

std::string SecondsText(double seconds) {
  char text[32];
  // %g drops trailing zeros: 30.0 gives "30" and 2.5 gives "2.5".
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

std::string Quoted(const std::string& text) { return "'" + EscapeControls(text) + "'"; }

void AddFlashOptions(CLI::App& command, FlashOptions& options) {
  command.add_option("image", options.ImagePath, "The firmware image file (.vqf) to write")->type_name("IMAGE.vqf");
  command.add_flag("--fetch", options.Fetch, "Fetch the current image from the web instead of a file");
  command.add_option("--firmware-url", options.FirmwareUrl, "Where --fetch gets the image (http:// or https://)")
      ->type_name("URL");
  AddLinkOptions(command, options.Link);
  command.add_option("--timeout", options.TimeoutSeconds,
                     "Seconds to look for the unit (and to fetch the image, and for its restart afterwards)")
      ->type_name("S")
      ->capture_default_str();
  command.add_flag("--dry-run", options.DryRun,
                   "Show the unit, its firmware and the image's, then stop: nothing is written");
  command.add_flag("--force", options.Force, "Write an image whose header names another model than VQ-VELKOR9");
  command.add_flag("--no-verify", options.NoVerify,
                   "Do not read the version back once the unit runs its new firmware");
  command.footer(
      "Examples:\n"
      "  vqctl flash new.vqf                        the first unit found on a USB serial port\n"
      "  vqctl flash new.vqf --port /dev/ttyUSB1    that port first\n"
      "  vqctl flash new.vqf --link tcp --host 192.168.1.100\n"
      "  vqctl flash --fetch                        the current image from the web\n"
      "  vqctl flash new.vqf --dry-run              what would change, nothing written\n"
      "Before anything is written the unit is identified without a restart and the change is shown, as\n"
      "\"Firmware: 1.02 (2026/11/30) -> 2.00 (2026/12/01)\"; a unit found in its boot loader (an update\n"
      "that did not end) runs no firmware and is recovered by the write. A unit running its application\n"
      "is then restarted into its boot loader. Once it runs again its version and date are read back and\n"
      "must be the image's. Exit status: 0 written and verified (or --dry-run), 1 no unit found, an image\n"
      "for another model, the download failed or the unit does not run the image afterwards,\n"
      "2 bad usage (nothing sent).");
}

std::string VersionText(const std::string& version, const std::string& date) {
  return date.empty() ? version : version + " (" + date + ")";
}

// Gives the reason to refuse the image, or none when the model matches exactly or force is set.
std::optional<std::string> ImageModelRefusal(const std::string& path, const std::string& model, bool force) {
  if (force || model == kImageModelName) return std::nullopt;
  return "the image " + Quoted(path) + " is for model " + Quoted(model) + ", not " + kImageModelName +
         " (--force writes it all the same)";
}

bool IsFirmwareUrl(const std::string& url) {
  for (const char* scheme : {"http://", "https://"}) {
    if (!StartsWithIgnoringCase(url, scheme)) continue;
    const std::string rest = url.substr(std::string(scheme).size());
    const std::string host = rest.substr(0, rest.find_first_of("/?#"));
    return !host.empty() && std::none_of(url.begin(), url.end(), [](char c) {
      return std::iscntrl(static_cast<unsigned char>(c)) || c == ' ';
    });
  }
  return false;
}

// Returns the first complaint, or none. The checks that need only the options come first, and the
// image file is read last, once the options are known to fit together.
std::optional<std::string> CheckFlashUsage(const FlashOptions& o) {
  if (auto link = CheckLinkUsage(o.Link)) return link;
  if (o.Fetch && !o.ImagePath.empty()) return "give an image file or --fetch, not both";
  if (!o.Fetch && o.ImagePath.empty()) return "give the image file to write, or --fetch";
  if (!o.FirmwareUrl.empty() && !o.Fetch) return "--firmware-url goes with --fetch";
  if (o.Fetch && !o.FirmwareUrl.empty() && !IsFirmwareUrl(o.FirmwareUrl)) {
    return "--firmware-url takes an http:// or https:// address, not " + Quoted(o.FirmwareUrl);
  }
  // Written as a negated comparison so that NaN, for which every comparison is false, is refused
  // too.
  if (!(o.TimeoutSeconds > 0) || o.TimeoutSeconds > 86400) {
    return "--timeout takes a number of seconds above 0 (at most a day), not " + SecondsText(o.TimeoutSeconds);
  }
  // Reading the image here makes a missing or unusable file a usage error, reported before the
  // unit is looked for.
  if (!o.ImagePath.empty()) {
    const ImageResult image = ReadImageFile(o.ImagePath);
    if (image.Refusal == ImageRefusal::NotFound) return "no image file " + Quoted(o.ImagePath);
    if (!image.Image) return "cannot use " + Quoted(o.ImagePath) + ": " + image.Text;
  }
  return std::nullopt;
}

// The two factories are filled in by position, the download wizard first and the search wizard
// second, so their order must follow the struct's fields.
FlashWizards SystemFlashWizards() {
  return {[](const std::vector<std::string>& ports) { return CDownloadMain::Make(ports); },
          [](const std::vector<std::string>& ports) { return MakeSearchWizard(ports); }};
}

int RunFlash(ui::EventLoop& loop, UserDriver& driver, TerminalFront& front, const FlashWizards& wizards,
             const FlashOptions& options, std::ostream& out) {
  FlashRun run(loop, driver, front, wizards, options, out);
  const int code = run.Run();
  // A stop outranks the run's own result: signal 2 gives 130, whatever Run returned.
  return run.StoppedBy() != 0 ? 128 + run.StoppedBy() : code;
}

// For a caller that already has a session: it neither checks the options nor connects any stop
// signals, and a stop code is returned rather than acted on.
int RunFlash(TerminalSession& session, const FlashOptions& options, std::ostream& out) {
  return RunFlash(session.Loop(), session.Driver(), session.Front(), SystemFlashWizards(), options, out);
}

// The entry for the command line; the usage check comes before the session, so a complaint goes
// straight to err.
int RunFlashCommand(const FlashOptions& options, std::ostream& out, std::ostream& err) {
  if (const auto usage = CheckFlashUsage(options)) {
    err << "vqctl: " << *usage << " (see vqctl flash --help)\n";
    return kExitUsage;
  }
  TerminalSession session(out, err, options.Style == ProgressStyle::Json);
  StopSignals stops;
  FlashWizards wizards = SystemFlashWizards();
  // The lambda holds a reference to stops, so stops must outlive every use of wizards; both are
  // locals here and the run ends before either is destroyed.
  wizards.Stops = [&stops] { return stops.Take(); };
  const int code = RunFlash(session.Loop(), session.Driver(), session.Front(), wizards, options, out);
  // Stopped from outside: once the unit is tidied up the run ends the way that signal ends a program.
  if (code > 128) EndBySignal(code - 128);
  return code;
}

}  // namespace vq
