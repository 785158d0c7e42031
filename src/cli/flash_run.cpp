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

namespace {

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

}  // namespace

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
    if (!status.empty() && !status.starts_with(res::kConnectingText) && !Downloading_) {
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
      if (line == res::kDownloadCompletedText) {
        Completed_ = true;
        Outcome_ = line;
      } else if (line.find(res::kDownloadRestartText) != std::string::npos || line == res::kDownloadSilentText) {
        Outcome_ += (Outcome_.empty() ? "" : " ") + line;
      } else if (Options_.Style == ProgressStyle::Lines || !line.starts_with(res::kProgressLineText)) {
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

}  // namespace vq
