#include "cli/info_command.h"

#include <algorithm>
#include <cctype>

#include "cli/exit_codes.h"
#include "cli/terminal_front.h"
#include "cli/terminal_text.h"
#include "res/setup_templates.h"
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
constexpr int kDefaultTcpPort = 23;
constexpr SetupUser::Duration kPromptly = 2s;  // for what follows a click at once
constexpr SetupUser::Duration kTyping = 100ms;

constexpr const char* kNotDetected = "Not Detected Device!";
constexpr const char* kLinkLost = "Disconnected!!! Check the Cable Connection";
constexpr const char* kTcpFailed = "Disconnected";

std::string Quoted(const std::string& text) { return "'" + EscapeControls(text) + "'"; }

// Dotted IPv4 text: four decimal fields of 0 to 255.
bool IsDottedAddress(const std::string& text) {
  int fields = 0;
  std::size_t pos = 0;
  while (fields < 4) {
    std::size_t digits = 0;
    int value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && digits < 4) {
      value = value * 10 + (text[pos++] - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    if (++fields < 4) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
  }
  return pos == text.size();
}

}  // namespace

void AddSetupLinkOptions(CLI::App& command, SetupLinkOptions& options) {
  command.add_option("--link", options.Link, "How the unit is reached: usb, rs232 or tcp")
      ->type_name("usb|rs232|tcp")
      ->capture_default_str();
  command.add_option("--host", options.Host, "The unit's IPv4 address (with --link tcp)")->type_name("ADDR");
  command.add_option("--tcp-port", options.TcpPort, "The unit's TCP port (with --link tcp; 23 if not given)")
      ->type_name("N");
}

std::optional<std::string> CheckSetupLinkUsage(const SetupLinkOptions& o) {
  if (o.Link != "usb" && o.Link != "rs232" && o.Link != "tcp") {
    return "--link takes usb, rs232 or tcp, not " + Quoted(o.Link);
  }
  const bool tcp = o.Link == "tcp";
  if (tcp && o.Host.empty()) return "--link tcp needs --host ADDR, the unit's IPv4 address";
  if (!tcp && !o.Host.empty()) return "--host goes with --link tcp";
  if (!tcp && o.TcpPort) return "--tcp-port goes with --link tcp";
  if (tcp && !o.Ports.empty()) return "--port names a serial port: it does not go with --link tcp";
  if (tcp && !IsDottedAddress(o.Host)) {
    return Quoted(o.Host) + " is not an IPv4 address (four numbers 0-255, as 192.168.1.10)";
  }
  if (o.TcpPort && (*o.TcpPort < 1 || *o.TcpPort > 65535)) {
    return "--tcp-port takes a port from 1 to 65535, not " + std::to_string(*o.TcpPort);
  }
  return std::nullopt;
}

// ---- SetupUser ----

SetupUser::SetupUser(UserDriver& driver, const SetupLinkOptions& options) : Driver_(driver), Options_(options) {}

SetupUser::~SetupUser() = default;

SetupUser::Duration SetupUser::Now() const {
  ui::Dialog* any = Driver_.FindDialog(kWizard);
  return any ? any->Loop().GetClock().Now() : Duration{0};
}

std::string SetupUser::Text(int templateId, int controlId) const {
  ui::Dialog* dialog = Driver_.FindDialog(templateId);
  ui::Control* control = dialog ? dialog->FindItem(controlId) : nullptr;
  return control ? control->Text() : std::string();
}

CSetupMain* SetupUser::Wizard() const { return dynamic_cast<CSetupMain*>(Driver_.FindDialog(kWizard)); }

bool SetupUser::NextUsable() const {
  CSetupMain* wizard = Wizard();
  if (!wizard || !wizard->IsVisible() || !wizard->IsEnabled()) return false;
  const ui::Control* next = wizard->FindItem(kWizardNextId);
  return next && next->IsVisible() && next->IsEnabled();
}

std::string SetupUser::Status() const { return Text(kWizard, CSetupMain::kStatusId); }

DriveResult SetupUser::Find(std::unique_ptr<CSetupMain> wizard) {
  ui::OpenModal(nullptr, std::move(wizard));
  if (!Wizard()) return DriveResult::Failed("the setup wizard could not be opened");
  const Duration deadline = Now() + kFindLimit;
  const bool tcp = Options_.Link == "tcp";
  if (auto r = Driver_.WaitForDialog(kPage1, kPromptly); !r) return r;
  if (tcp) {
    if (auto r = Driver_.Choose(kPage1, res::kIdcSetupPortList, "TCP/IP"); !r) return r;
    if (auto r = ConnectTcp(deadline); !r) return r;
  } else if (Options_.Link == "rs232") {
    if (auto r = Driver_.Choose(kPage1, res::kIdcSetupPortList, "RS232"); !r) return r;
  }
  // Next comes once the six reads are answered. Over TCP/IP a unit that does not answer, or a link
  // lost during the reads, is final: the wizard waits for the user to connect again.
  // The search shows each failure for a moment only; the last one seen says why nothing was found.
  std::string failure;
  const auto found = Driver_.WaitUntil(
      [&] {
        const std::string status = Status();
        if (status == kNotDetected || status == kLinkLost) failure = status;
        return (tcp && !failure.empty()) || NextUsable();
      },
      std::max(deadline - Now(), Duration{0}), "the unit");
  if (tcp && !failure.empty()) {
    return DriveResult::Failed("the unit at " + Options_.Host + ":" +
                               std::to_string(Options_.TcpPort.value_or(kDefaultTcpPort)) + " did not answer (" +
                               failure + ")");
  }
  if (!found) {
    return DriveResult::Failed("no unit found within " + FormatSeconds(kFindLimit) +
                               (failure.empty() ? "" : " (" + failure + ")"));
  }
  return DriveResult::Done();
}

DriveResult SetupUser::ConnectTcp(Duration deadline) {
  const std::string target = Options_.Host + ":" + std::to_string(Options_.TcpPort.value_or(kDefaultTcpPort));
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
        failed = Text(kTcpDialog, res::kIdcTcpIpStatus) == kTcpFailed;
        return failed || !Driver_.FindDialog(kTcpDialog);
      },
      std::max(deadline - Now(), Duration{0}), "the TCP/IP connection to " + target);
  if (failed) return DriveResult::Failed("cannot connect to " + target);
  return connected;
}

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
    if (wizard->GetLinkType() == protocol::LinkType::TcpIp) {
      id.FoundOn = Options_.Host + ":" + std::to_string(Options_.TcpPort.value_or(kDefaultTcpPort));
    } else if (wizard->PortIndex() < static_cast<int>(wizard->SerialPaths().size())) {
      id.FoundOn = wizard->SerialPaths()[static_cast<std::size_t>(wizard->PortIndex())];
    }
  }
  return id;
}

void SetupUser::Close() {
  // A TCP/IP dialog still open keeps the wizard disabled: Cancel stops its attempt, a second closes
  // it; once connected it closes itself.
  for (int i = 0; i < 3 && Driver_.FindDialog(kTcpDialog); ++i) {
    const bool pressed = Driver_.Press(kTcpDialog, ui::IDCANCEL).Ok();
    Driver_.WaitForDialogGone(kTcpDialog, pressed ? 500ms : kPromptly);
  }
  // "Done" closes the link and ends the wizard.
  if (Driver_.Press(kWizard, ui::IDCANCEL)) Driver_.WaitForDialogGone(kWizard, kPromptly);
}

// ---- The verb ----

void PrintIdentity(const UnitIdentity& id, std::ostream& out) {
  const std::pair<const char*, const std::string*> rows[] = {
      {"Device:", &id.DeviceLine},   {"Boot loader:", &id.BootLoader}, {"Firmware:", &id.Firmware},
      {"FPGA:", &id.Fpga},           {"Release date:", &id.ReleaseDate}, {"Found on:", &id.FoundOn},
  };
  for (const auto& [label, value] : rows) {
    std::string line = label;
    line.resize(14, ' ');
    out << line << EscapeControls(*value) << "\n";
  }
  out << std::flush;
}

int RunInfo(UserDriver& driver, TerminalFront& front, std::unique_ptr<CSetupMain> wizard,
            const SetupLinkOptions& options, bool json, std::ostream& out) {
  SetupUser user(driver, options);
  if (auto r = user.Find(std::move(wizard)); !r) {
    front.Error(r.Error());
    user.Close();
    return kExitFailed;
  }
  const UnitIdentity id = user.Identity();
  user.Close();
  if (json) {
    front.Event({{"event", "unit"},
                 {"device", id.DeviceLine},
                 {"deviceName", id.DeviceName},
                 {"unitName", id.UnitName},
                 {"bootLoader", id.BootLoader},
                 {"firmware", id.Firmware},
                 {"fpga", id.Fpga},
                 {"releaseDate", id.ReleaseDate},
                 {"foundOn", id.FoundOn}});
  } else {
    PrintIdentity(id, out);
  }
  return kExitOk;
}

int RunInfoCommand(const SetupLinkOptions& options, bool json, std::ostream& out, std::ostream& err) {
  if (const auto why = CheckSetupLinkUsage(options)) {
    err << "vqctl: " << *why << " (see vqctl info --help)\n";
    return kExitUsage;
  }
  TerminalSession session(out, err, json);
  return RunInfo(session.Driver(), session.Front(), CSetupMain::Make(options.Ports), options, json, out);
}

}  // namespace vq
