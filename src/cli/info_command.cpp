/*
 * Plays the user of the setup wizard's first page to find a unit, reads its identity and reports
 * it as rows of text or one JSON event. SetupUser holds no dialog: it looks each one up through
 * the driver whenever it needs it, so a dialog that has closed reads as absent. The order is Find,
 * Identity, Close, because the identity is read from the open wizard, and Close is due after a
 * failed Find too. The text builders further down turn a unit without running firmware into
 * instructions that name the command to recover it.
 */
#include "cli/info_command.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "cli/exit_codes.h"
#include "cli/search_report.h"
#include "cli/terminal_front.h"
#include "cli/terminal_text.h"
#include "res/link_texts.h"
#include "res/setup_templates.h"
#include "res/setup_texts.h"
#include "res/tcpip_template.h"
#include "setup/setup_main.h"
#include "setup/setup_pages.h"
#include "shell/wizard_dialog.h"

namespace vq {

namespace {

using namespace std::chrono_literals;

constexpr int kWizard = res::kIddSetupMain;
constexpr int kPage1 = res::kIddSetupSub1;
constexpr int kTcpDialog = res::kIddTcpIpConnection;
constexpr SetupUser::Duration kPromptly = 2s;  // for what follows a click at once
constexpr SetupUser::Duration kTyping = 100ms;

}  // namespace

// ---- SetupUser ----

SetupUser::SetupUser(UserDriver& driver, const LinkOptions& options) : Driver_(driver), Options_(options) {}

SetupUser::~SetupUser() = default;

// Reads the clock of the wizard's own loop. Without a wizard it gives 0, so deadlines have a
// meaning only while the wizard is open.
SetupUser::Duration SetupUser::Now() const {
  ui::Dialog* any = Driver_.FindDialog(kWizard);
  return any ? std::chrono::floor<Duration>(any->Loop().GetClock().Now()) : Duration{0};
}

// A missing dialog or control gives an empty text, so waits can poll this while dialogs come and
// go.
std::string SetupUser::Text(int templateId, int controlId) const {
  ui::Dialog* dialog = Driver_.FindDialog(templateId);
  ui::Control* control = dialog ? dialog->FindItem(controlId) : nullptr;
  return control ? control->Text() : std::string();
}

CSetupMain* SetupUser::Wizard() const { return dynamic_cast<CSetupMain*>(Driver_.FindDialog(kWizard)); }

// The wizard itself must be enabled too: an open TCP/IP dialog disables it, whatever state its
// Next button is in.
bool SetupUser::NextUsable() const {
  CSetupMain* wizard = Wizard();
  if (!wizard || !wizard->IsVisible() || !wizard->IsEnabled()) return false;
  const ui::Control* next = wizard->FindItem(kWizardNextId);
  return next && next->IsVisible() && next->IsEnabled();
}

std::string SetupUser::Status() const { return Text(kWizard, CSetupMain::kStatusId); }

// One limit covers opening, connecting and reading. A failure leaves the wizard open, so the
// caller can still ask it for TransferReplyOn before calling Close.
DriveResult SetupUser::Find(std::unique_ptr<CSetupMain> wizard, Duration limit) {
  ui::OpenModal(nullptr, std::move(wizard));
  // Must come before the deadline is worked out, since Now reads the wizard's clock.
  if (!Wizard()) return DriveResult::Failed("the setup wizard could not be opened");
  const Duration deadline = Now() + limit;
  const bool tcp = Options_.Link == "tcp";
  // A limit shorter than kPromptly wins: with 500 ms given, page 1 gets 500 ms and not 2 s.
  if (auto r = Driver_.WaitForDialog(kPage1, std::min(kPromptly, limit)); !r) return r;
  if (tcp) {
    if (auto r = Driver_.Choose(kPage1, res::kIdcSetupPortList, res::kLinkTcpIpText); !r) return r;
    if (auto r = ConnectTcp(deadline); !r) return r;
  } else if (Options_.Link == "rs232") {
    if (auto r = Driver_.Choose(kPage1, res::kIdcSetupPortList, res::kLinkRs232Text); !r) return r;
  }
  // Next comes once the six reads are answered. Over TCP/IP a unit that does not answer, or a link
  // lost during the reads, is final: the wizard waits for the user to connect again.
  // The search shows each failure for a moment only; the last one seen says why nothing was found.
  std::string failure;
  const auto found = Driver_.WaitUntil(
      [&] {
        const std::string status = Status();
        // Noted on each poll because the status line moves on. On a serial link this does not end
        // the wait, as the search goes on to other ports.
        if (status == res::kSetupNotDetectedText || status == res::kSetupLinkLostText) failure = status;
        // A unit stuck in a cut-off transfer is found as far as any search can find it.
        const bool cutOff = Wizard() && Wizard()->TransferReplyOn();
        return (tcp && !failure.empty()) || cutOff || NextUsable();
      },
      std::max(deadline - Now(), Duration{0}), "the unit");
  // Tested first because the wait also ends successfully on a TCP/IP failure, so found alone
  // cannot tell that from a unit that was read.
  if (tcp && !failure.empty()) {
    return DriveResult::Failed("the unit at " + TcpAddressText(Options_) + " did not answer (" + failure + ")");
  }
  // A usable Next outranks the cut-off reply: a unit that has been read is a success.
  if (!NextUsable() && Wizard() && Wizard()->TransferReplyOn()) {
    return DriveResult::Failed(CutOffTransferText(RecoveryCommand(Options_, *Wizard()->TransferReplyOn()),
                                                  *Wizard()->TransferReplyOn()));
  }
  if (!found) {
    return DriveResult::Failed("no unit found within " + FormatSeconds(limit) +
                               (failure.empty() ? "" : " (" + failure + ")"));
  }
  return DriveResult::Done();
}

// Makes a single attempt; whoever wants another has to run a new search. It shares Find's
// deadline, so time spent here is taken from reading the unit.
DriveResult SetupUser::ConnectTcp(Duration deadline) {
  const std::string target = TcpAddressText(Options_);
  if (auto r = Driver_.WaitForDialog(kTcpDialog, kPromptly); !r) return r;
  // A user takes a moment to type the address; the dialog and the wizard finish their opening exchange
  // (the wizard lends its TCP client) meanwhile, and Connect needs that client.
  Driver_.RunFor(kTyping);
  if (auto r = Driver_.SetAddress(kTcpDialog, res::kIdcTcpIpAddress, Options_.Host); !r) return r;
  if (auto r = Driver_.Type(kTcpDialog, res::kIdcTcpIpPort, std::to_string(Options_.TcpPort.value_or(kDefaultTcpPort)));
      !r) {
    return r;
  }
  if (auto r = Driver_.Press(kTcpDialog, res::kIdcTcpIpConnect); !r) return r;
  // The dialog closes itself a second after "Connected"; it shows "Disconnected" when it gave up.
  bool failed = false;
  const auto connected = Driver_.WaitUntil(
      [&] {
        // Once the dialog has closed itself its text reads as empty, so failed is false and the
        // wait ends as connected.
        failed = Text(kTcpDialog, res::kIdcTcpIpStatus) == res::kTcpFailedText;
        return failed || !Driver_.FindDialog(kTcpDialog);
      },
      std::max(deadline - Now(), Duration{0}), "the TCP/IP connection to " + target);
  if (failed) return DriveResult::Failed("cannot connect to " + target);
  // Without a failure text the wait's own result stands, so running out of time is reported as the
  // driver words it.
  return connected;
}

// Call it while the wizard is open: afterwards the texts come back empty and InBootLoader stays
// unset, which means that the mode is not known.
UnitIdentity SetupUser::Identity() const {
  UnitIdentity id;
  id.DeviceLine = Text(kPage1, res::kIdcSetupDeviceName);
  id.BootLoader = Text(kPage1, res::kIdcSetupBootVersion);
  id.Firmware = Text(kPage1, res::kIdcSetupAppVersion);
  id.Fpga = Text(kPage1, res::kIdcSetupFpgaVersion);
  id.ReleaseDate = Text(kPage1, res::kIdcSetupReleaseDate);
  if (auto* page = dynamic_cast<CSetupSub1*>(Driver_.FindDialog(kPage1))) {
    id.DeviceName = page->DeviceName();
    id.UnitName = page->UnitName();
  }
  if (CSetupMain* wizard = Wizard()) {
    id.InBootLoader = wizard->InBootLoader();
    if (wizard->GetLinkType() == protocol::LinkType::TcpIp) {
      // The wizard's port index means nothing over TCP/IP, so the address comes from the options.
      id.FoundOn = TcpAddressText(Options_);
    } else if (wizard->PortIndex() < static_cast<int>(wizard->SerialPaths().size())) {
      // Reached only with an index inside the list; one past its end leaves FoundOn empty.
      id.FoundOn = wizard->SerialPaths()[static_cast<std::size_t>(wizard->PortIndex())];
    }
  }
  return id;
}

void SetupUser::Close() {
  // A TCP/IP dialog still open keeps the wizard disabled: Cancel stops its attempt, a second closes
  // it; once connected it closes itself.
  for (int i = 0; i < 3 && Driver_.FindDialog(kTcpDialog); ++i) {
    // If Cancel could not be pressed, the dialog may be about to close by itself and gets the
    // longer wait. If it was pressed, 500 ms pass before the next press, which closes a dialog
    // whose attempt the first one stopped.
    const bool pressed = Driver_.Press(kTcpDialog, ui::IDCANCEL).Ok();
    Driver_.WaitForDialogGone(kTcpDialog, pressed ? 500ms : kPromptly);
  }
  // "Done" closes the link and ends the wizard.
  if (Driver_.Press(kWizard, ui::IDCANCEL)) Driver_.WaitForDialogGone(kWizard, kPromptly);
}

// ---- What was read ----

std::string UnitIdentity::Mode() const {
  if (!InBootLoader) return {};
  return *InBootLoader ? "boot loader" : "application";
}

std::optional<std::string> UnitIdentity::RunningVersion() const {
  // An unknown mode is treated like the boot loader, so a stored version is never passed off as a
  // running one.
  if (InBootLoader.value_or(true)) return std::nullopt;
  const std::string_view prefix = res::kVersionPrefix;
  // Without the prefix the text can be compared with an image's version, as Verify does: with a
  // prefix of "Ver", "Ver1.02" gives "1.02". A text that lacks the prefix is returned whole.
  return Firmware.starts_with(prefix) ? Firmware.substr(prefix.size()) : Firmware;
}

std::optional<std::string> UnitIdentity::RunningDate() const {
  if (InBootLoader.value_or(true)) return std::nullopt;
  return ReleaseDate;
}

namespace {

// A word for a shell: as it is when it holds nothing a shell would read, else in single quotes.
std::string ShellWord(const std::string& word) {
  // An empty word is not plain: it has to become '' or the shell would drop the argument. The cast
  // is needed because isalnum is undefined for negative char values.
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("/._-:+,@%=").find(c) != std::string_view::npos;
  });
  if (plain) return word;
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

// IMAGE stays as a word for the user to replace. For tcp foundOn is not used, as the host and port
// come from the options.
std::string RecoveryCommand(const LinkOptions& link, const std::string& foundOn) {
  std::string command = "vqctl flash IMAGE";
  if (link.Link == "tcp") {
    command += " --link tcp --host " + link.Host;
    // The default port is left out to keep the command short; flash is expected to fall back on
    // the same one.
    if (link.TcpPort && *link.TcpPort != kDefaultTcpPort) command += " --tcp-port " + std::to_string(*link.TcpPort);
    return command;
  }
  if (link.Link == "rs232") command += " --link rs232";
  // The path is quoted where needed, so the printed command can be pasted into a shell as it is.
  if (!foundOn.empty()) command += " --port " + ShellWord(foundOn);
  return command;
}

std::string CutOffTransferText(const std::string& recovery, const std::string& port) {
  return "the unit on " + EscapeControls(port) +
         " answers with the bytes of a firmware transfer that was cut off, and runs no firmware: power it off "
         "and on, then write an image: " + EscapeControls(recovery);
}

std::string StrandedText(const std::string& recovery) {
  return "The unit waits in its boot loader: it runs no firmware (an update did not end).\n"
         "Write an image to recover it: " + EscapeControls(recovery);
}

// ---- The verb ----

void PrintIdentity(const UnitIdentity& id, std::ostream& out) {
  // Kept in a local because the rows hold pointers, and Mode() returns a temporary.
  const std::string mode = id.Mode();
  const std::pair<const char*, const std::string*> rows[] = {
      {"Device:", &id.DeviceLine},   {"Mode:", &mode},  {"Boot loader:", &id.BootLoader},
      {"Firmware:", &id.Firmware},   {"FPGA:", &id.Fpga}, {"Release date:", &id.ReleaseDate},
      {"Found on:", &id.FoundOn},
  };
  for (const auto& [label, value] : rows) {
    // Only the mode row is dropped when empty, and it is known by its address. Other empty fields
    // still print their label, so the layout stays the same.
    if (value->empty() && value == &mode) continue;
    std::string line = label;
    // Pads the label to 14 columns: "Release date:" has 13 characters and gets one space,
    // "Device:" has 7 and gets seven. A label longer than 14 would be cut.
    line.resize(14, ' ');
    out << line << EscapeControls(*value) << "\n";
  }
  out << std::flush;
}

// A unit found in its boot loader still gives kExitOk, since the identity was read; the recovery
// command is added to the output. Only a failed search gives kExitFailed.
int RunInfo(UserDriver& driver, TerminalFront& front, std::unique_ptr<CSetupMain> wizard,
            const LinkOptions& options, bool json, std::ostream& out) {
  SetupUser user(driver, options);
  if (auto r = user.Find(std::move(wizard)); !r) {
    front.Error(r.Error());
    user.Close();
    return kExitFailed;
  }
  const UnitIdentity id = user.Identity();
  // The wizard ends and lets go of the link before anything is printed; from here on only the copy
  // in id is used.
  user.Close();
  // A unit that answers from its boot loader has no application to run: an update did not end.
  const bool stranded = id.InBootLoader.value_or(false);
  const std::string recovery = stranded ? RecoveryCommand(options, id.FoundOn) : std::string();
  if (json) {
    nlohmann::json event{{"event", "unit"},
                         {"device", id.DeviceLine},
                         {"deviceName", id.DeviceName},
                         {"unitName", id.UnitName},
                         {"mode", id.Mode()},
                         {"bootLoader", id.BootLoader},
                         {"firmware", id.Firmware},
                         {"fpga", id.Fpga},
                         {"releaseDate", id.ReleaseDate},
                         {"foundOn", id.FoundOn}};
    // The key is present only for a unit in its boot loader, so its presence alone tells a script
    // that recovery is needed.
    if (stranded) event["recovery"] = recovery;
    front.Event(event);
  } else {
    PrintIdentity(id, out);
    if (stranded) {
      out << StrandedText(recovery) << "\n" << std::flush;
    }
  }
  return kExitOk;
}

int RunSetupVerb(const std::string& verb, const std::optional<std::string>& usageError, bool json,
                 std::ostream& out, std::ostream& err, const std::function<int(TerminalSession&)>& run) {
  // Checked before the session is made, so a usage error touches neither the terminal front nor a
  // link.
  if (usageError) {
    err << "vqctl: " << *usageError << " (see vqctl " << verb << " --help)\n";
    return kExitUsage;
  }
  // The session lives until run returns, so what run borrows from it must not be kept longer.
  TerminalSession session(out, err, json);
  return run(session);
}

int RunInfoCommand(const LinkOptions& options, bool json, std::ostream& out, std::ostream& err) {
  return RunSetupVerb("info", CheckLinkUsage(options), json, out, err, [&](TerminalSession& session) {
    return RunInfo(session.Driver(), session.Front(), MakeSearchWizard(options.Ports), options, json, out);
  });
}

}  // namespace vq
