/*
 * Finds the unit for a firmware update in two ways. TellBefore and Verify go through Identify,
 * which plays a fresh setup wizard each round to read who the unit is; FindUnit and ConnectTcp
 * work page 1 of the download wizard, with UnitShown judging its fields. TellBefore leaves the
 * identity in Before_ and the ports in DownloadPorts_, and Verify starts from both, so TellBefore
 * has to succeed first. Every search runs against one deadline taken at its start, so retries and
 * pauses never extend the time the user gave.
 */
#include "cli/flash_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "cli/exit_codes.h"
#include "cli/search_report.h"
#include "cli/stop_signals.h"
#include "cli/terminal_front.h"
#include "cli/terminal_text.h"
#include "firmware/download_main.h"
#include "firmware/download_pages.h"
#include "link/port_identity.h"
#include "link/tcpip_connection_dlg.h"
#include "res/download_texts.h"
#include "res/fetch_texts.h"
#include "setup/setup_main.h"
#include "shell/settings_file.h"
#include "shell/wizard_dialog.h"
#include "ui/window.h"

namespace vq {

using namespace std::chrono_literals;

// Both fields must agree: a version text alone is not enough while the device field is empty or
// holds one of the two placeholder texts.
bool FlashRun::UnitShown() const {
  const std::string device = Text(kPage1, res::kIdcDownloadDeviceName);
  return Text(kPage1, res::kIdcDownloadBootVersion).starts_with(res::kVersionPrefix) && !device.empty() &&
         device != res::kNoDeviceText && device != res::kDeviceLostText;
}

// Expects the dialog to be opening already, as choosing TCP/IP on page 1 does; later rounds open
// it with Reconnect. Done means that no failure text was seen, which is also so when the deadline
// ends the wait; FindUnit's own wait then has no time left and settles the outcome.
DriveResult FlashRun::ConnectTcp(Duration deadline) {
  bool first = true;
  for (;;) {
    if (!first) {
      // After a failed attempt a user closes the dialog and opens it again from page 1.
      if (Driver_.FindDialog(kTcpDialog)) {
        if (auto r = Driver_.Press(kTcpDialog, ui::IDCANCEL); !r) return r;
        if (auto r = Driver_.WaitForDialogGone(kTcpDialog, kPromptly); !r) return r;
      }
      // The pause never runs past the deadline: with 5 s left it takes 1 s and connects again,
      // with 300 ms left it takes 300 ms and the next line gives up.
      Driver_.RunFor(std::min<Duration>(1s, std::max<Duration>(deadline - Now(), 0ms)));
      if (Now() >= deadline) return DriveResult::Failed("deadline");
      if (auto r = Driver_.Press(kPage1, res::kIdcDownloadReconnect); !r) return r;
    }
    first = false;
    if (auto r = Driver_.WaitForDialog(kTcpDialog, kPromptly); !r) return r;
    // The wizard lends the dialog its TCP client by message once the dialog is up: a user is never
    // quicker than that.
    Driver_.RunFor(kUserPause);
    if (auto r = Driver_.SetAddress(kTcpDialog, res::kIdcTcpIpAddress, Options_.Link.Host); !r) return r;
    if (auto r = Driver_.Press(kTcpDialog, res::kIdcTcpIpConnect); !r) return r;
    bool failed = false;
    // The wait's own result is not used: the outcome is read from failed, which stays set once the
    // failure text was seen.
    WaitFor(
        [&] {
          if (Text(kTcpDialog, res::kIdcTcpIpStatus) == res::kTcpFailedText) failed = true;
          return failed || !Driver_.FindDialog(kTcpDialog) || Now() >= deadline;
        },
        std::max<Duration>(deadline - Now(), 0ms), "the TCP/IP connection");
    // Comes before the test of failed, so a stop is neither taken for a connection nor followed by
    // another attempt.
    if (StoppedBy_ != 0) return DriveResult::Failed("stopped");
    if (!failed) return DriveResult::Done();
  }
}

// Connecting and reading share one deadline: if the timeout is 60 s and connecting takes 20 s, 40
// s remain for the unit to show up. A link other than tcp or rs232 leaves the wizard's own choice
// in the list.
int FlashRun::FindUnit() {
  const Duration deadline = Now() + Timeout();
  const std::string noUnit = "no unit found " + Within();

  if (auto r = Driver_.WaitForDialog(kPage1, kPromptly); !r) return Fail(r.Error());
  if (Options_.Link.Link == "tcp") {
    if (auto r = Driver_.Choose(kPage1, res::kIdcDownloadLinkList, res::kLinkTcpIpText); !r) return Fail(r.Error());
    if (auto r = ConnectTcp(deadline); !r) {
      // Once time is up the user reads that no unit was found, not ConnectTcp's bare "deadline".
      return Now() >= deadline ? Fail(noUnit) : Fail(r.Error());
    }
  } else if (Options_.Link.Link == "rs232") {
    if (auto r = Driver_.Choose(kPage1, res::kIdcDownloadLinkList, res::kLinkRs232Text); !r) return Fail(r.Error());
  }
  // Next alone does not prove that the fields read below are filled, so both are waited for.
  const auto found = WaitFor([&] { return Usable(kWizard, kWizardNextId) && UnitShown(); },
                             std::max<Duration>(deadline - Now(), 0ms), "the unit");
  if (!found) return Fail(noUnit);
  const std::string device = Text(kPage1, res::kIdcDownloadDeviceName);
  const std::string boot = Text(kPage1, res::kIdcDownloadBootVersion);
  Front_.Event({{"event", "unit"}, {"device", device}, {"bootLoader", boot}});
  // These texts come from the unit, so control characters are escaped for the terminal; the event
  // carries them as read.
  Say("Unit: " + EscapeControls(device) + ", boot loader " + EscapeControls(boot));
  return kExitOk;
}


// Repeats whole searches until wanted accepts a unit, and returns none on the deadline, a stop or
// a cut-off transfer. why keeps the error of the last search that failed, even if a later one
// found a unit that wanted refused; it is left untouched when no search failed.
std::optional<UnitIdentity> FlashRun::Identify(Duration deadline,
                                                const std::function<bool(const UnitIdentity&)>& wanted,
                                                const std::optional<std::vector<std::string>>& onlyPorts,
                                                std::string& why) {
  for (;;) {
    const Duration left = deadline - Now();
    if (left <= 0ms) return std::nullopt;
    SetupUser user(Driver_, Options_.Link);
    auto wizard = Wizards_.Setup(Options_.Link.Ports);
    // onlyPorts wins over the user's ports, even when it is an empty list. With neither, the
    // wizard is not restricted.
    if (onlyPorts || !Options_.Link.Ports.empty()) wizard->SetOnlyPorts(onlyPorts.value_or(Options_.Link.Ports));
    const DriveResult found = user.Find(std::move(wizard), left);
    std::optional<UnitIdentity> id;
    // The identity and the cut-off reply are both read from the open wizard, so this must come
    // before Close.
    if (found) {
      id = user.Identity();
    } else {
      why = found.Error();
      if (user.Wizard() && user.Wizard()->TransferReplyOn()) CutOff_ = why;
    }
    user.Close();
    if (id && wanted(*id)) return id;
    // A cut-off transfer ends the rounds at once: it takes a power cycle to clear, so searching
    // again would only use up the time.
    if (StoppedBy_ != 0 || !CutOff_.empty()) return std::nullopt;
    Driver_.RunFor(std::min<Duration>(kRetryPause, std::max<Duration>(deadline - Now(), 0ms)));
  }
}

// Takes the first unit that answers, in its boot loader or not, since an image can recover either.
// On failure Before_ and DownloadPorts_ stay as they were.
int FlashRun::TellBefore() {
  // A search may take the whole --timeout: where it looks is told first, and why it found nothing last.
  const std::vector<std::string> places = SearchedPlaces(Options_.Link);
  Front_.Event({{"event", "search"}, {"places", places}});
  std::string list;
  for (const std::string& place : places) list += (list.empty() ? "" : ", ") + EscapeControls(place);
  if (!list.empty()) Say("Looking for the unit on " + list);
  std::string why;
  const auto id = Identify(Now() + Timeout(), [](const UnitIdentity&) { return true; }, std::nullopt, why);
  if (!id) {
    // A stop outranks a cut-off transfer, which outranks the general text with the places
    // searched.
    Front_.Error(StoppedBy_ != 0    ? "stopped before anything was written"
                 : !CutOff_.empty() ? CutOff_
                                    : NoUnitText(Options_.Link, places, Within(), why));
    return kExitFailed;
  }
  Before_ = *id;
  DownloadPorts_ = Options_.Link.Ports;
  // The download wizard looks where the unit was just found before anywhere else.
  if (Options_.Link.Link != "tcp" && !id->FoundOn.empty() &&
      std::find(DownloadPorts_.begin(), DownloadPorts_.end(), id->FoundOn) == DownloadPorts_.end()) {
    // With no ports given and the unit on /dev/ttyUSB0, the list becomes just that port. Over
    // TCP/IP FoundOn is an address and port, which has no place among serial ports.
    DownloadPorts_.insert(DownloadPorts_.begin(), id->FoundOn);
  }
  const auto version = id->RunningVersion();
  const auto date = id->RunningDate();
  // Null stands for what is not known: version and date when no application is known to run, the
  // image fields when there is no image on disk.
  nlohmann::json event{{"event", "before"},
                       {"device", id->DeviceLine},
                       {"model", id->DeviceName},
                       {"unitName", id->UnitName},
                       {"foundOn", id->FoundOn},
                       {"mode", id->Mode()},
                       {"version", version ? nlohmann::json(*version) : nlohmann::json()},
                       {"date", date ? nlohmann::json(*date) : nlohmann::json()},
                       {"imageVersion", DiskImage_ ? nlohmann::json(DiskImage_->Version) : nlohmann::json()},
                       {"imageDate", DiskImage_ ? nlohmann::json(DiskImage_->Date) : nlohmann::json()}};
  if (Options_.DryRun) event["dryRun"] = true;
  Front_.Event(event);
  Say("Unit: " + EscapeControls(id->UnitName) + " on " + EscapeControls(id->FoundOn) + ", model " +
      EscapeControls(id->DeviceName));
  if (id->InBootLoader.value_or(false)) {
    Say("Mode: boot loader: no firmware runs (an update did not end); writing the image recovers it");
  }
  const std::string now = version ? EscapeControls(VersionText(*version, date.value_or(""))) : "none running (boot loader)";
  const std::string next = DiskImage_ ? EscapeControls(VersionText(DiskImage_->Version, DiskImage_->Date))
                                      : "the current image from the web";
  Say("Firmware: " + now + " -> " + next);
  if (Options_.DryRun) Say("Dry run: nothing was written");
  return kExitOk;
}

// Passes only when the application runs again and reports the image's version and date. A unit
// still in its boot loader is looked for again until the deadline.
int FlashRun::Verify() {
  const std::string& version = ImageVersion_;
  const std::string& date = ImageDate_;
  // The unit restarts into its application after the transfer: a while silent, or refusing over TCP.
  // It is looked for where it was written, not on every port the setup wizard would try: while it
  // restarts the search would go round and probe them all.
  // A USB unit may come back under another name: its serial number finds it wherever it is.
  std::vector<std::string> ports = DownloadPorts_;
  if (Options_.Link.Link != "tcp") {
    const std::vector<ComPortInfo> listed = SystemPorts();
    for (const ComPortInfo& port : listed) {
      if (port.PortName != Before_.FoundOn || port.SerialNumber.empty()) continue;
      const std::string byIdentity = std::string(kUsbSerialPrefix) + port.SerialNumber;
      // The serial number is added only if looking it up leads back to the port the unit was found
      // on; otherwise it could send the search to another device.
      if (FindSerialNumber(listed, port.SerialNumber).Path == port.PortName &&
          std::find(ports.begin(), ports.end(), byIdentity) == ports.end()) {
        ports.push_back(byIdentity);
      }
    }
  }
  std::string why;
  std::optional<UnitIdentity> last;
  const auto id = Identify(
      Now() + Timeout(),
      [&](const UnitIdentity& unit) {
        // Keeps refused units too, so the failure below can tell a unit stuck in its boot loader
        // from one that never came back.
        last = unit;
        // An unknown mode counts as the boot loader here, so verification waits for a unit that
        // says it runs its application.
        return !unit.InBootLoader.value_or(true);
      },
      ports, why);
  if (!id) {
    if (last && last->InBootLoader.value_or(false)) {
      return Fail("the unit stayed in its boot loader after the update (not verified " + Within() + ")");
    }
    return Fail("the unit did not come back " + Within() + " to verify the update" +
                (why.empty() ? "" : " (" + why + ")"));
  }
  const std::string runs = id->RunningVersion().value_or("");
  const std::string runsDate = id->RunningDate().value_or("");
  // Both are compared as exact text: the right version with another date is not verified.
  const bool verified = runs == version && runsDate == date;
  // Sent before the failure return, so a reader of the events also learns what runs when
  // verification fails.
  Front_.Event({{"event", "after"}, {"version", runs}, {"date", runsDate}, {"verified", verified}});
  if (!verified) {
    return Fail("the unit runs " + VersionText(runs, runsDate) + " after the update, not the image's " +
                VersionText(version, date));
  }
  Say("Verified: " + EscapeControls(VersionText(runs, runsDate)));
  return kExitOk;
}

}  // namespace vq
