#include "cli/flash_command.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/exit_codes.h"
#include "cli/info_command.h"
#include "cli/image_prefetch.h"
#include "cli/search_report.h"
#include "cli/stop_signals.h"
#include "cli/terminal_front.h"
#include "cli/terminal_text.h"
#include "cli/user_driver.h"
#include "firmware/download_main.h"
#include "firmware/download_pages.h"
#include "firmware/firmware_image.h"
#include "link/port_identity.h"
#include "link/tcpip_connection_dlg.h"
#include "res/download_templates.h"
#include "res/fetch_texts.h"
#include "res/tcpip_template.h"
#include "setup/setup_main.h"
#include "shell/settings_file.h"
#include "shell/wizard_dialog.h"
#include "ui/window.h"

namespace vq {

namespace {

using namespace std::chrono_literals;
using Duration = std::chrono::milliseconds;

constexpr int kWizard = res::kIddDownloadMain;
constexpr int kPage1 = res::kIddDownloadSub1;
constexpr int kPage2 = res::kIddDownloadSub2;
constexpr int kPage3 = res::kIddDownloadSub3;
constexpr int kTcpDialog = res::kIddTcpIpConnection;

// What the pages and the wizard show.
constexpr const char* kCompletedText = "Firmware Download Completed!!!";
constexpr const char* kWatchdogMark = "Restart Firmware Download Wizard";
constexpr const char* kLinkLostText = "Disconnected!!! Check the Cable Connection";
constexpr const char* kTcpFailed = "Disconnected";

// Short waits for what the program does at once; their limits only catch a program that hangs.
constexpr Duration kPromptly = 10s;
// How long a unit may take to come back from its restart into the boot loader.
constexpr Duration kRestartCeiling = 30s;
// Between two tries to identify the unit (a TCP unit that refuses while it restarts).
constexpr Duration kRetryPause = 1s;
// A download in which nothing moves for this long has hung (the unit's silence ends it much sooner).
constexpr Duration kStallLimit = 60s;
// No download takes a day: a bound the waits can compute with.
constexpr Duration kDownloadCeiling = 24h;
// How long a user takes to look at a dialog that has just opened.
constexpr Duration kUserPause = 200ms;
// Redraws of the bar and JSON progress events within one percent, at most this often.
constexpr Duration kProgressEvery = 100ms;

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

std::string Quoted(const std::string& text) { return "'" + EscapeControls(text) + "'"; }

// The TCP/IP dialog of the firmware wizard keeps its port at 23; asked for another, the verb opens
// it with the port field in use, as the setup wizard does, after storing the port as the last one
// used, so the dialog starts from it and a unit that restarts is looked for there again.
class PortFront : public ui::Front {
 public:
  PortFront(ui::Front& inner, int port) : Inner_(inner), Port_(port) { ui::SetFront(this); }
  ~PortFront() override {
    if (ui::CurrentFront() == this) ui::SetFront(&Inner_);
  }
  PortFront(const PortFront&) = delete;
  PortFront& operator=(const PortFront&) = delete;

  void WindowCreated(ui::Window& window) override {
    if (auto* dialog = dynamic_cast<CTcpIpConnectionDlg*>(&window)) dialog->PortEditable = true;
    Inner_.WindowCreated(window);
  }
  void WindowShown(ui::Window& w, bool shown) override { Inner_.WindowShown(w, shown); }
  void WindowEnabled(ui::Window& w, bool on) override { Inner_.WindowEnabled(w, on); }
  void WindowMoved(ui::Window& w) override { Inner_.WindowMoved(w); }
  void WindowDestroyed(ui::Window& w) override { Inner_.WindowDestroyed(w); }
  void CaptionChanged(ui::Dialog& d) override { Inner_.CaptionChanged(d); }
  void FocusChanged(ui::Dialog& d) override { Inner_.FocusChanged(d); }

  void StorePort() const {
    SettingsRecord record{};
    ReadSettings(record);
    record.TcpPort = static_cast<std::uint16_t>(Port_);
    WriteSettings(record);
  }

 private:
  ui::Front& Inner_;
  int Port_;
};

class FlashRun {
 public:
  FlashRun(ui::EventLoop& loop, UserDriver& driver, TerminalFront& front, const FlashWizards& wizards,
           const FlashOptions& options, std::ostream& out)
      : Loop_(loop), Driver_(driver), Front_(front), Wizards_(wizards), Options_(options), Out_(out) {}

  int Run();

 private:
  bool Json() const { return Options_.Style == ProgressStyle::Json; }
  Duration Now() const { return Loop_.GetClock().Now(); }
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

void FlashRun::Say(const std::string& line) {
  if (Json()) return;
  if (BarOnScreen_) {
    Out_ << "\n";
    BarOnScreen_ = false;
  }
  Out_ << line << "\n" << std::flush;
}

int FlashRun::Fail(const std::string& text) {
  if (BarOnScreen_) {
    Out_ << "\n" << std::flush;
    BarOnScreen_ = false;
  }
  if (StoppedBy_ == 0) {
    Front_.Error(text);
  } else if (Completed_) {
    Front_.Error("stopped: the image was written, but its version was not read back");
  } else if (TransferBegun_) {
    Front_.Error("stopped during the transfer: " + IncompleteImageText());
  } else {
    Front_.Error("stopped before anything was written");
  }
  CloseWizard();
  return kExitFailed;
}

std::string FlashRun::IncompleteImageText() const {
  return "the unit is in its boot loader with part of the image and runs no firmware until it is flashed "
         "again: " + RecoveryCommand(Options_.Link, Before_.FoundOn);
}

bool FlashRun::StopAsked() {
  if (!Wizards_.Stops || StoppedBy_ != 0) return StoppedBy_ != 0;
  for (const int signal : Wizards_.Stops()) {
    if (signal == kStopInterrupt && TransferBegun_ && !StopWarned_) {
      StopWarned_ = true;
      const std::string warning =
          "stopping now leaves the unit without firmware until it is powered off and on and flashed again; "
          "the transfer goes on (Ctrl-C again stops it)";
      Front_.Event({{"event", "warning"}, {"text", warning}});
      if (!Json()) {
        if (BarOnScreen_) Out_ << "\n" << std::flush;
        BarOnScreen_ = false;
        Front_.Error(warning);
      }
      continue;
    }
    StoppedBy_ = signal;
    break;
  }
  return StoppedBy_ != 0;
}

const std::string& FlashRun::Text(int templateId, int controlId) const {
  static const std::string kNone;
  ui::Dialog* dialog = Driver_.FindDialog(templateId);
  ui::Control* control = dialog ? dialog->FindItem(controlId) : nullptr;
  return control ? control->Text() : kNone;
}

bool FlashRun::Usable(int templateId, int controlId) const {
  ui::Dialog* dialog = Driver_.FindDialog(templateId);
  ui::Control* control = dialog ? dialog->FindItem(controlId) : nullptr;
  if (!control || !control->IsVisible() || !control->IsEnabled()) return false;
  for (ui::Window* w = dialog; w; w = w->Parent()) {
    if (!w->IsVisible() || !w->IsEnabled()) return false;
  }
  return true;
}

DriveResult FlashRun::WaitFor(const std::function<bool()>& holds, Duration limit, const std::string& what) {
  return Driver_.WaitUntil(
      [&] {
        Watch();
        return holds();
      },
      limit, what);
}

void FlashRun::Watch() {
  WatchStatus();
  if (!Downloading_) return;
  WatchProgress();
  if (auto* wizard = dynamic_cast<CDownloadMain*>(Driver_.FindDialog(kWizard)); wizard && wizard->TransferStarted()) {
    TransferBegun_ = true;
  }
}

void FlashRun::WatchStatus() {
  const std::string& status = Text(kWizard, CDownloadMain::kStatusId);
  if (status != Status_) {
    Status_ = status;
    // The search's animation is no news; during the download the outcome tells what went wrong.
    if (!status.empty() && !status.starts_with("Connecting") && !Downloading_) {
      Front_.Event({{"event", "status"}, {"text", status}});
      Say(EscapeControls(status));
    }
  }
}

void FlashRun::WatchProgress() {
  const Duration now = Now();
  if (ui::Dialog* page = Driver_.FindDialog(kPage3)) {
    if (ui::Control* bar = page->FindItem(res::kIdcDownloadProgress)) {
      // The page sets the range 1..total once the controller tells the block count.
      if (!MeterStarted_ && bar->RangeMin() == 1) {
        Meter_.Start(bar->RangeMax(), now);
        MeterStarted_ = true;
        ShownAt_ = LastChange_ = now;
        Front_.Event({{"event", "start"}, {"blocks", Meter_.Total()}, {"bytes", Meter_.Total() * 256}});
        if (Options_.Style == ProgressStyle::Bar) {
          Out_ << Meter_.BarLine() << "\x1b[K" << std::flush;
          BarOnScreen_ = true;
        }
      }
      if (MeterStarted_ && bar->Position() != Meter_.Blocks()) {
        Meter_.Update(bar->Position(), now);
        LastChange_ = now;
      }
    }
    for (const std::string& line : Log_.Take(Text(kPage3, res::kIdcDownloadLog))) {
      LastChange_ = now;
      if (line == kCompletedText) {
        Completed_ = true;
        Outcome_ = line;
      } else if (line.find(kWatchdogMark) != std::string::npos || line == "Disconnected!!!") {
        Outcome_ += (Outcome_.empty() ? "" : " ") + line;
      } else if (Options_.Style == ProgressStyle::Lines || !line.starts_with("Progress")) {
        Say(EscapeControls(line));
      }
    }
  }
  if (!MeterStarted_ || Meter_.Blocks() == Shown_) return;
  // Every new percent is told, and between them the rate and time left now and then.
  if (Meter_.Percent() == ShownPercent_ && now - ShownAt_ < kProgressEvery) return;
  Shown_ = Meter_.Blocks();
  ShownPercent_ = Meter_.Percent();
  ShownAt_ = now;
  if (Json()) {
    nlohmann::json event{{"event", "progress"},
                         {"blocks", Meter_.Blocks()},
                         {"total", Meter_.Total()},
                         {"percent", Meter_.Percent()},
                         {"bytes", Meter_.Blocks() * 256},
                         {"kibPerSecond", std::round(Meter_.KibPerSecond() * 10) / 10}};
    if (const auto left = Meter_.TimeLeft()) event["secondsLeft"] = std::round(left->count() / 100.0) / 10;
    Front_.Event(event);
  } else if (Options_.Style == ProgressStyle::Bar) {
    Out_ << "\r" << Meter_.BarLine() << "\x1b[K" << std::flush;
    BarOnScreen_ = true;
  }
}

bool FlashRun::UnitShown() const {
  const std::string device = Text(kPage1, res::kIdcDownloadDeviceName);
  return Text(kPage1, res::kIdcDownloadBootVersion).starts_with("Ver") && !device.empty() &&
         device != "DEVICE NOT DETECTED" && device != "DISCONNECTED";
}

DriveResult FlashRun::ConnectTcp(Duration deadline) {
  bool first = true;
  for (;;) {
    if (!first) {
      // After a failed attempt a user closes the dialog and opens it again from page 1.
      if (Driver_.FindDialog(kTcpDialog)) {
        if (auto r = Driver_.Press(kTcpDialog, ui::IDCANCEL); !r) return r;
        if (auto r = Driver_.WaitForDialogGone(kTcpDialog, kPromptly); !r) return r;
      }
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
    WaitFor(
        [&] {
          if (Text(kTcpDialog, res::kIdcTcpIpStatus) == kTcpFailed) failed = true;
          return failed || !Driver_.FindDialog(kTcpDialog) || Now() >= deadline;
        },
        std::max<Duration>(deadline - Now(), 0ms), "the TCP/IP connection");
    if (StoppedBy_ != 0) return DriveResult::Failed("stopped");
    if (!failed) return DriveResult::Done();
  }
}

int FlashRun::FindUnit() {
  const Duration deadline = Now() + Timeout();
  const std::string noUnit = "no unit found " + Within();

  if (auto r = Driver_.WaitForDialog(kPage1, kPromptly); !r) return Fail(r.Error());
  if (Options_.Link.Link == "tcp") {
    if (auto r = Driver_.Choose(kPage1, res::kIdcDownloadLinkList, "TCP/IP"); !r) return Fail(r.Error());
    if (auto r = ConnectTcp(deadline); !r) {
      return Now() >= deadline ? Fail(noUnit) : Fail(r.Error());
    }
  } else if (Options_.Link.Link == "rs232") {
    if (auto r = Driver_.Choose(kPage1, res::kIdcDownloadLinkList, "RS232"); !r) return Fail(r.Error());
  }
  const auto found = WaitFor([&] { return Usable(kWizard, kWizardNextId) && UnitShown(); },
                             std::max<Duration>(deadline - Now(), 0ms), "the unit");
  if (!found) return Fail(noUnit);
  const std::string device = Text(kPage1, res::kIdcDownloadDeviceName);
  const std::string boot = Text(kPage1, res::kIdcDownloadBootVersion);
  Front_.Event({{"event", "unit"}, {"device", device}, {"bootLoader", boot}});
  Say("Unit: " + EscapeControls(device) + ", boot loader " + EscapeControls(boot));
  return kExitOk;
}

int FlashRun::LoadImage() {
  const std::string path = std::filesystem::absolute(ImagePath_).lexically_normal().string();
  // The page would fetch on its own with Auto Update on; this image comes from disk.
  if (auto r = Driver_.SetChecked(kPage2, res::kIdcDownloadAutoUpdate, false); !r) return Fail(r.Error());
  Front_.SetFileAnswer(path);
  const std::size_t messages = Front_.Messages().size();
  const int dialogs = Front_.FileDialogsOpened();
  if (auto r = Driver_.Press(kPage2, res::kIdcDownloadOpen); !r) return Fail(r.Error());
  const auto loaded = WaitFor(
      [&] {
        return Front_.Messages().size() > messages ||
               (Front_.FileDialogsOpened() > dialogs && Text(kPage2, res::kIdcDownloadImagePath) == path &&
                Text(kPage2, res::kIdcDownloadNewName) != "NONE");
      },
      kPromptly, "the image to load");
  if (!loaded) return Fail(loaded.Error());
  // The refusal was told as a message box already.
  if (Front_.Messages().size() > messages) return Fail("the image " + Quoted(path) + " was not loaded");
  return kExitOk;
}

int FlashRun::Prefetch() {
  const PrefetchResult fetched = PrefetchImage(Driver_, FirmwareUrl(), Timeout(), [this](const std::string& text) {
    Front_.Event({{"event", "fetch"}, {"text", text}});
    // The phases and byte counts only in JSON; a person hears the results.
    if (text == res::kFetchDoneText || text == res::kFetchFailedText || text == res::kFetchRefusedText) {
      Say("Fetch: " + EscapeControls(text));
    }
  });
  if (StoppedBy_ != 0) return Fail("");
  if (!fetched.Image) return Fail("no image fetched " + Within() + " (" + fetched.Why + ")");
  Fetched_ = std::make_unique<ScratchFile>(fetched.Bytes);
  if (!Fetched_->Made()) return Fail("the fetched image could not be kept in a temporary file");
  ImagePath_ = Fetched_->Path();
  DiskImage_ = fetched.Image;
  return kExitOk;
}

int FlashRun::Download() {
  Downloading_ = true;
  LastChange_ = Now();
  const auto ended = WaitFor(
      [&] {
        return !Outcome_.empty() || Status_ == kLinkLostText || !Driver_.FindDialog(kPage3) ||
               Now() - LastChange_ >= kStallLimit;
      },
      kDownloadCeiling, "the download");
  if (!ended && StoppedBy_ != 0) return Fail("");
  // The wizard shows the lost link at once (and soon goes on searching) and tells the page why by
  // message: a moment for it to come.
  const bool lost = Status_ == kLinkLostText;
  if (Outcome_.empty() && lost) WaitFor([&] { return !Outcome_.empty(); }, 1s, "the page");
  if (Completed_) {
    if (BarOnScreen_) {
      Out_ << "\n";
      BarOnScreen_ = false;
    }
    // The "done" event ends the run, after the version has been read back.
    Say(Outcome_);
    return kExitOk;
  }
  // Once the transfer has begun the unit holds part of an image: say so, and how to mend it, in
  // place of the page's advice to open the wizard again.
  const bool begun = TransferBegun_;
  std::string why;
  if (!Outcome_.empty()) {
    why = begun ? "the link was lost during the transfer" : Outcome_;
  } else if (lost) {
    why = begun ? "the link was lost during the transfer"
                : "the unit did not answer the request to start the download";
  } else if (!Driver_.FindDialog(kPage3)) {
    why = "the wizard closed during the download";
  } else {
    why = "the download stalled: nothing happened for " + FormatSeconds(kStallLimit);
  }
  return Fail(begun ? why + "; " + IncompleteImageText() : why);
}

void FlashRun::CloseWizard() {
  if (!Driver_.FindDialog(kWizard)) return;
  if (Driver_.FindDialog(kTcpDialog)) {
    Driver_.Press(kTcpDialog, ui::IDCANCEL);
    Driver_.WaitForDialogGone(kTcpDialog, 1s);
  }
  // Finish once the download has completed, else Cancel: either closes the link first, and Cancel
  // starts a unit the wizard stopped in its application again first, which a stop must not cut short.
  Driver_.SetStop({});
  // A unit restarted by this run and not yet found again would come up in its boot loader with
  // nobody to start its application: it is waited for first (a second stop gives up on it).
  const auto wizard = [&] { return dynamic_cast<CDownloadMain*>(Driver_.FindDialog(kWizard)); };
  if (wizard() && wizard()->StoppedUnit() && !wizard()->Connected()) {
    Say("Waiting for the unit to come back from its restart, to start its firmware again");
    const int stoppedBy = StoppedBy_;
    StoppedBy_ = 0;
    Driver_.SetStop([this] { return StopAsked(); });
    WaitFor([&] { return !wizard() || wizard()->Connected(); }, kRestartCeiling, "the unit to come back");
    Driver_.SetStop({});
    if (StoppedBy_ == 0) StoppedBy_ = stoppedBy;
  }
  const int button = Usable(kWizard, kWizardFinishId) ? kWizardFinishId : ui::IDCANCEL;
  if (Driver_.Press(kWizard, button)) WaitFor([&] { return !Driver_.FindDialog(kWizard); }, kPromptly, "the wizard to close");
}

int FlashRun::Run() {
  if (Wizards_.Stops) Driver_.SetStop([this] { return StopAsked(); });
  struct StopScope {
    UserDriver& Driver;
    ~StopScope() { Driver.SetStop({}); }
  } stopScope{Driver_};
  std::optional<PortFront> portFront;
  if (Options_.Link.Link == "tcp" && Options_.Link.TcpPort && *Options_.Link.TcpPort != kDefaultTcpPort) {
    portFront.emplace(Front_, *Options_.Link.TcpPort);
    portFront->StorePort();
  }

  // Page 2 fetches from the address in use when it starts a fetch; the program's own comes back after.
  struct UrlScope {
    std::string Saved = FirmwareUrl();
    ~UrlScope() { SetFirmwareUrl(Saved); }
  } urlScope;
  if (!Options_.FirmwareUrl.empty()) SetFirmwareUrl(Options_.FirmwareUrl);

  // The image is looked at before any link is opened: one for another model is refused unless forced.
  ImagePath_ = Options_.ImagePath;
  if (Options_.Fetch) {
    if (const int code = Prefetch(); code != kExitOk) return code;
  } else {
    ImageResult image = ReadImageFile(Options_.ImagePath);
    if (!image.Image) {
      Front_.Error("cannot use " + Quoted(Options_.ImagePath) + ": " + image.Text);
      return kExitFailed;
    }
    if (auto refusal = ImageModelRefusal(Options_.ImagePath, image.Image->Model, Options_.Force)) {
      Front_.Error(*refusal);
      return kExitFailed;
    }
    DiskImage_ = std::move(image.Image);
  }
  if (const int code = TellBefore(); code != kExitOk || Options_.DryRun) return code;

  // The verb ticks or clears Auto Update as page 2's user would; what the desktop program does next
  // time stays the user's own choice, and a fetched image, opened from a file of the run's own, is
  // not remembered as the last image opened.
  struct SettingsScope {
    bool KeepLastImage;
    SettingsRecord Found = [] {
      SettingsRecord record{};
      ReadSettings(record);
      return record;
    }();
    ~SettingsScope() {
      SettingsRecord record{};
      ReadSettings(record);
      SettingsRecord restored = record;
      restored.AutoUpdate = Found.AutoUpdate;
      if (KeepLastImage) {
        restored.LastImageValid = Found.LastImageValid;
        std::memcpy(restored.LastImagePath, Found.LastImagePath, sizeof restored.LastImagePath);
      }
      if (std::memcmp(&restored, &record, sizeof record) != 0) WriteSettings(restored);
    }
  } settingsScope{Options_.Fetch};

  auto download = Wizards_.Download(DownloadPorts_);
  // Named ports are the only ones touched: another device may sit on the rest.
  if (!Options_.Link.Ports.empty()) download->SetOnlyGivenPorts();
  ui::OpenModal(nullptr, std::move(download));
  if (!Driver_.FindDialog(kWizard)) {
    Front_.Error("the firmware download wizard could not be opened");
    return kExitFailed;
  }
  if (const int code = FindUnit(); code != kExitOk) return code;
  if (auto r = Driver_.Press(kWizard, kWizardNextId); !r) return Fail(r.Error());
  if (auto r = Driver_.WaitForDialog(kPage2, kPromptly); !r) return Fail(r.Error());

  if (const int code = LoadImage(); code != kExitOk) return code;
  const std::string model = Text(kPage2, res::kIdcDownloadNewName);
  const std::string version = Text(kPage2, res::kIdcDownloadNewVersion);
  const std::string date = Text(kPage2, res::kIdcDownloadNewDate);
  const std::string source = Options_.Fetch ? FirmwareUrl() : Text(kPage2, res::kIdcDownloadImagePath);
  ImageVersion_ = version;
  ImageDate_ = date;
  Front_.Event({{"event", "image"}, {"model", model}, {"version", version}, {"date", date}, {"source", source}});
  Say("Image: " + EscapeControls(model) + " version " + EscapeControls(version) + " of " + EscapeControls(date) +
      " (" + EscapeControls(source) + ")");

  // Page 2 reads the unit again before Next is usable.
  if (!WaitFor([&] { return Usable(kWizard, kWizardNextId); }, Timeout(), "the unit")) {
    return Fail("the unit was lost and not found again " + Within() + (Status_.empty() ? "" : " (" + Status_ + ")"));
  }
  if (auto r = Driver_.Press(kWizard, kWizardNextId); !r) return Fail(r.Error());
  if (const int code = Download(); code != kExitOk) return code;
  CloseWizard();
  if (!Options_.NoVerify) {
    if (const int code = Verify(); code != kExitOk) return code;
  }
  Front_.Event({{"event", "done"}, {"text", Outcome_}});
  return kExitOk;
}

std::optional<UnitIdentity> FlashRun::Identify(Duration deadline,
                                                const std::function<bool(const UnitIdentity&)>& wanted,
                                                const std::optional<std::vector<std::string>>& onlyPorts,
                                                std::string& why) {
  for (;;) {
    const Duration left = deadline - Now();
    if (left <= 0ms) return std::nullopt;
    SetupUser user(Driver_, Options_.Link);
    auto wizard = Wizards_.Setup(Options_.Link.Ports);
    if (onlyPorts || !Options_.Link.Ports.empty()) wizard->SetOnlyPorts(onlyPorts.value_or(Options_.Link.Ports));
    const DriveResult found = user.Find(std::move(wizard), left);
    std::optional<UnitIdentity> id;
    if (found) {
      id = user.Identity();
    } else {
      why = found.Error();
      if (user.Wizard() && user.Wizard()->TransferReplyOn()) CutOff_ = why;
    }
    user.Close();
    if (id && wanted(*id)) return id;
    if (StoppedBy_ != 0 || !CutOff_.empty()) return std::nullopt;
    Driver_.RunFor(std::min<Duration>(kRetryPause, std::max<Duration>(deadline - Now(), 0ms)));
  }
}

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
    DownloadPorts_.insert(DownloadPorts_.begin(), id->FoundOn);
  }
  const auto version = id->RunningVersion();
  const auto date = id->RunningDate();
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
        last = unit;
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
  const bool verified = runs == version && runsDate == date;
  Front_.Event({{"event", "after"}, {"version", runs}, {"date", runsDate}, {"verified", verified}});
  if (!verified) {
    return Fail("the unit runs " + VersionText(runs, runsDate) + " after the update, not the image's " +
                VersionText(version, date));
  }
  Say("Verified: " + EscapeControls(VersionText(runs, runsDate)));
  return kExitOk;
}

}  // namespace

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

std::optional<std::string> CheckFlashUsage(const FlashOptions& o) {
  if (auto link = CheckLinkUsage(o.Link)) return link;
  if (o.Fetch && !o.ImagePath.empty()) return "give an image file or --fetch, not both";
  if (!o.Fetch && o.ImagePath.empty()) return "give the image file to write, or --fetch";
  if (!o.FirmwareUrl.empty() && !o.Fetch) return "--firmware-url goes with --fetch";
  if (o.Fetch && !o.FirmwareUrl.empty() && !IsFirmwareUrl(o.FirmwareUrl)) {
    return "--firmware-url takes an http:// or https:// address, not " + Quoted(o.FirmwareUrl);
  }
  if (!(o.TimeoutSeconds > 0) || o.TimeoutSeconds > 86400) {
    return "--timeout takes a number of seconds above 0 (at most a day), not " + SecondsText(o.TimeoutSeconds);
  }
  if (!o.ImagePath.empty()) {
    const ImageResult image = ReadImageFile(o.ImagePath);
    if (image.Refusal == ImageRefusal::NotFound) return "no image file " + Quoted(o.ImagePath);
    if (!image.Image) return "cannot use " + Quoted(o.ImagePath) + ": " + image.Text;
  }
  return std::nullopt;
}

void ProgressMeter::Start(int total, Duration now) {
  Total_ = std::max(total, 0);
  Blocks_ = 0;
  Started_ = Last_ = now;
}

void ProgressMeter::Update(int blocks, Duration now) {
  Blocks_ = std::clamp(blocks, 0, Total_);
  Last_ = now;
}

int ProgressMeter::Percent() const { return Total_ > 0 ? Blocks_ * 100 / Total_ : 0; }

double ProgressMeter::KibPerSecond() const {
  const auto elapsed = Last_ - Started_;
  if (elapsed.count() <= 0) return 0;
  return Blocks_ * 256.0 / 1024.0 / (static_cast<double>(elapsed.count()) / 1000.0);
}

std::optional<ProgressMeter::Duration> ProgressMeter::TimeLeft() const {
  const auto elapsed = Last_ - Started_;
  if (Blocks_ <= 0 || elapsed.count() <= 0) return std::nullopt;
  return Duration(static_cast<long long>(static_cast<double>(elapsed.count()) * (Total_ - Blocks_) / Blocks_ + 0.5));
}

std::string ProgressMeter::BarLine(int width) const {
  width = std::max(width, 1);
  const int filled = Total_ > 0 ? static_cast<int>(static_cast<long long>(Blocks_) * width / Total_) : 0;
  std::string line = "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
  char tail[96];
  std::snprintf(tail, sizeof tail, " %3d%%  %6.1f KiB/s", Percent(), KibPerSecond());
  line += tail;
  if (const auto left = TimeLeft()) {
    const long long seconds = (left->count() + 999) / 1000;
    if (seconds >= 3600) {
      std::snprintf(tail, sizeof tail, "  %lld:%02lld:%02lld left", seconds / 3600, seconds / 60 % 60, seconds % 60);
    } else {
      std::snprintf(tail, sizeof tail, "  %lld:%02lld left", seconds / 60, seconds % 60);
    }
    line += tail;
  }
  return line;
}

std::vector<std::string> LogLines::Take(const std::string& log) {
  if (log.size() < Read_) Read_ = 0;
  std::vector<std::string> lines;
  for (;;) {
    const auto end = log.find('\n', Read_);
    if (end == std::string::npos) break;
    std::string line = log.substr(Read_, end - Read_);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // A lone \r inside a line ends a line too (the page's texts begin with one).
    std::size_t start = 0;
    for (;;) {
      const auto cr = line.find('\r', start);
      std::string piece = line.substr(start, cr == std::string::npos ? std::string::npos : cr - start);
      if (!piece.empty()) lines.push_back(piece);
      if (cr == std::string::npos) break;
      start = cr + 1;
    }
    Read_ = end + 1;
  }
  return lines;
}

FlashWizards SystemFlashWizards() {
  return {[](const std::vector<std::string>& ports) { return CDownloadMain::Make(ports); },
          [](const std::vector<std::string>& ports) { return MakeSearchWizard(ports); }};
}

int RunFlash(ui::EventLoop& loop, UserDriver& driver, TerminalFront& front, const FlashWizards& wizards,
             const FlashOptions& options, std::ostream& out) {
  FlashRun run(loop, driver, front, wizards, options, out);
  const int code = run.Run();
  return run.StoppedBy() != 0 ? 128 + run.StoppedBy() : code;
}

int RunFlash(TerminalSession& session, const FlashOptions& options, std::ostream& out) {
  return RunFlash(session.Loop(), session.Driver(), session.Front(), SystemFlashWizards(), options, out);
}

int RunFlashCommand(const FlashOptions& options, std::ostream& out, std::ostream& err) {
  if (const auto usage = CheckFlashUsage(options)) {
    err << "vqctl: " << *usage << " (see vqctl flash --help)\n";
    return kExitUsage;
  }
  TerminalSession session(out, err, options.Style == ProgressStyle::Json);
  StopSignals stops;
  FlashWizards wizards = SystemFlashWizards();
  wizards.Stops = [&stops] { return stops.Take(); };
  const int code = RunFlash(session.Loop(), session.Driver(), session.Front(), wizards, options, out);
  // Stopped from outside: once the unit is tidied up the run ends the way that signal ends a program.
  if (code > 128) EndBySignal(code - 128);
  return code;
}

}  // namespace vq
