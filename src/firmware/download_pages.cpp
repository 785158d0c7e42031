/*
 * Drives the three wizard pages from posted messages, control notifications and timers. Each page
 * fills its controls when its window is created, then posts a ready message; from then on device,
 * fetch and progress messages are handled in PreTranslateMessage before the base class gets them.
 * On page 2, an image from disk and one from the web both end in Load, the one place that shows an
 * image and posts it onward. The creation of the last page is the turning point: from then on page
 * 2 refuses new images.
 */
#include "firmware/download_pages.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "firmware/web_fetch.h"
#include "res/download_texts.h"
#include "res/fetch_texts.h"
#include "link/tcpip_connection_dlg.h"
#include "shell/messages.h"
#include "shell/settings_file.h"
#include "shell/wizard_dialog.h"
#include "ui/services.h"

namespace vq {

namespace {

// Position of the TCP/IP text in the list page 1 fills with SetItems; reordering that list means
// changing this too.
constexpr int kTcpIpIndex = 1;

// Neither Enter nor Esc may close the wizard from a page: both move the focus on.
void EnterAndEscMoveFocus(ui::Message& message) {
  // The message is changed in place, so the base class, which gets it after the switch, sees a Tab
  // instead.
  if (message.Id == ui::WM_KEYDOWN && (message.WParam == ui::VK_RETURN || message.WParam == ui::VK_ESCAPE)) {
    message.WParam = ui::VK_TAB;
  }
}

// A device name with "VERIV" in it (in capitals) stands for this model: the page shows its own name.
std::string ShownDeviceName(const std::string& reported, const char* modelName) {
  // The search is case-sensitive and matches anywhere: "X-VERIV-2" becomes modelName, while
  // "Veriv" is shown as reported.
  return reported.find("VERIV") != std::string::npos ? modelName : reported;
}

// A function-local static is built on first use, so the setter works however early it is called.
std::string& UrlSetting() {
  static std::string url = kFirmwareUrl;
  return url;
}

}  // namespace

// StartFetch reads the address anew for each try, so a change takes effect at the next fetch, not
// in one under way.
void SetFirmwareUrl(std::string url) { UrlSetting() = std::move(url); }
const std::string& FirmwareUrl() { return UrlSetting(); }

// ---- Page 1 ----

bool CDownloadSub1::OnInitDialog() {
  ui::Control& links = Item(res::kIdcDownloadLinkList);
  links.SetItems({res::kLinkUsbText, res::kLinkTcpIpText, res::kLinkRs232Text});  // the index is the LinkType
  links.SetSelection(0);
  Item(res::kIdcDownloadDeviceName).SetText(res::kNoDeviceText);
  Item(res::kIdcDownloadBootVersion).SetText(res::kNoneText);
  // Reconnect serves only TCP/IP, and the list starts at index 0; OnLinkChosen enables the button
  // when the choice changes.
  Item(res::kIdcDownloadReconnect).Enable(false);
  Post(WM_PAGE1_READY, Id());
  return true;
}

bool CDownloadSub1::PreTranslateMessage(ui::Message& message) {
  if (message.Target != Id()) return CWizardPage::PreTranslateMessage(message);
  switch (message.Id) {
    case ui::WM_KEYDOWN:
      EnterAndEscMoveFocus(message);
      break;
    case WM_DEV_NAME:
      // Shown with the unit name that follows it.
      DeviceName_ = ShownDeviceName(message.Text(), "VQ-Velkor9");
      break;
    case WM_DEV_UNIT_NAME:
      UnitName_ = message.Text();
      // Relies on WM_DEV_NAME having come first, because that message overwrites DeviceName_ and
      // this one only appends. "VERIV A" followed by "Lab" shows "VQ-Velkor9:Lab".
      DeviceName_ += ":" + UnitName_;
      Item(res::kIdcDownloadDeviceName).SetText(DeviceName_);
      break;
    case WM_DEV_BOOT_VERSION:
      Item(res::kIdcDownloadBootVersion).SetText(res::kVersionPrefix + message.Text());
      break;
    case WM_DEV_LOST:
      Item(res::kIdcDownloadDeviceName).SetText(res::kDeviceLostText);
      Item(res::kIdcDownloadBootVersion).SetText("LOST");
      break;
    default:
      break;
  }
  return CWizardPage::PreTranslateMessage(message);
}

void CDownloadSub1::OnCommand(int controlId, ui::Notify code) {
  if (controlId == res::kIdcDownloadLinkList && code == ui::Notify::SelChange) {
    OnLinkChosen();
  } else if (controlId == res::kIdcDownloadReconnect && code == ui::Notify::Clicked) {
    // Opens the dialog again without posting WM_SET_LINK, since the link itself has not changed.
    if (Item(res::kIdcDownloadLinkList).Selection() == kTcpIpIndex) OpenTcpDialog();
  } else {
    CWizardPage::OnCommand(controlId, code);
  }
}

void CDownloadSub1::OnLinkChosen() {
  const int index = Item(res::kIdcDownloadLinkList).Selection();
  // A negative index means nothing is selected; cast to an unsigned type it would become a huge
  // link number.
  if (index < 0) return;
  // Posted before the dialog opens, so the link choice is queued ahead of whatever the dialog
  // leads to.
  Post(WM_SET_LINK, static_cast<std::uintptr_t>(index));
  const bool tcp = index == kTcpIpIndex;
  Item(res::kIdcDownloadReconnect).Enable(tcp);
  if (tcp) OpenTcpDialog();
}

// The download side talks to port 23 (in the demo, to the simulated unit's port): the dialog's port
// field is not for the user to change.
void CDownloadSub1::OpenTcpDialog() { ui::OpenModal(this, std::make_unique<CTcpIpConnectionDlg>()); }

// ---- Page 2 ----

CDownloadSub2::CDownloadSub2(std::unique_ptr<HttpFetcher> fetcher)
    : CWizardPage(res::DownloadSub2Template()),
      Fetcher_(fetcher ? std::move(fetcher) : std::make_unique<CWebFetch>()) {}

// The window first: its OnDestroy cancels the fetch before the fetcher goes.
CDownloadSub2::~CDownloadSub2() { Destroy(); }

bool CDownloadSub2::OnInitDialog() {
  for (int id : {res::kIdcDownloadCurrentName, res::kIdcDownloadCurrentVersion, res::kIdcDownloadCurrentDate,
                 res::kIdcDownloadImagePath}) {
    Item(id).SetText("");
  }
  for (int id : {res::kIdcDownloadNewName, res::kIdcDownloadNewVersion, res::kIdcDownloadNewDate}) {
    Item(id).SetText(res::kNoneText);
  }
  // Clears what an earlier showing of the page left behind. It has to come before the Load below,
  // which sets the image again.
  Image_.reset();
  FetchedLoaded_ = false;

  SettingsRecord settings;
  ReadSettings(settings);
  // The two sources exclude each other at start: with Auto Update on, the remembered file is not
  // opened, and the fetch begins from the timer once this method is done.
  if (settings.AutoUpdate != 0) {
    Item(res::kIdcDownloadAutoUpdate).SetCheck(1);
    SetTimer(TIMER_FETCH, kFetchDelayMs);
  } else {
    Item(res::kIdcDownloadAutoUpdate).SetCheck(0);
    if (settings.LastImageValid != 0) {
      // strnlen stops at the end of the field, so a stored path without a terminating zero is not
      // read past the array.
      const std::string path(settings.LastImagePath, strnlen(settings.LastImagePath, sizeof settings.LastImagePath));
      // If no image comes back, the "new" fields keep their placeholders. If one does, Load posts
      // its three messages ahead of WM_PAGE2_READY.
      if (auto image = OpenImageFile(this, path)) Load(std::move(*image), path);
    }
  }
  Post(WM_PAGE2_READY, Id());
  return true;
}

void CDownloadSub2::OnDestroy() {
  // Closing the wizard mid-fetch neither waits for the server nor leaves the thread behind.
  Fetcher_->Cancel();
  CWizardPage::OnDestroy();
}

// As long as the last page has not been created, leaving this page lets a running fetch and its
// retry timer go on.
bool CDownloadSub2::OnKillActive() {
  // On to the last page: the download starts and nothing fetched now could be used.
  if (DownloadStarted()) StopFetching();
  return CWizardPage::OnKillActive();
}

// Tests whether the last page's window exists, not whether it is showing. Without a wizard or
// without that page the answer is false. The file, timer and fetch handlers all ask here, because
// the answer can change between a request and its result.
bool CDownloadSub2::DownloadStarted() const {
  const CWizardPage* last = Wizard() ? Wizard()->GetPageByTemplateID(res::kIddDownloadSub3) : nullptr;
  return last && last->Created();
}

bool CDownloadSub2::PreTranslateMessage(ui::Message& message) {
  if (message.Target != Id()) return CWizardPage::PreTranslateMessage(message);
  switch (message.Id) {
    case ui::WM_KEYDOWN:
      EnterAndEscMoveFocus(message);
      break;
    case WM_DEV_NAME:
      // Same order of messages as on page 1, name and then unit name, but with the model spelled
      // as kImageModelName.
      DeviceName_ = ShownDeviceName(message.Text(), kImageModelName);
      break;
    case WM_DEV_UNIT_NAME:
      UnitName_ = message.Text();
      DeviceName_ += ":" + UnitName_;
      Item(res::kIdcDownloadCurrentName).SetText(DeviceName_);
      break;
    case WM_DEV_APP_VERSION:
      Item(res::kIdcDownloadCurrentVersion).SetText(res::kVersionPrefix + message.Text());
      break;
    case WM_DEV_RELEASE_DATE:
      Item(res::kIdcDownloadCurrentDate).SetText(message.Text());
      break;
    case WM_DEV_LOST:
      Item(res::kIdcDownloadCurrentName).SetText(res::kDeviceLostText);
      Item(res::kIdcDownloadCurrentVersion).SetText("LOST");
      Item(res::kIdcDownloadCurrentDate).SetText("SIGNAL");
      break;
    case WM_DL_FETCH_STATUS:
      OnFetchStatus(message);
      break;
    case WM_DL_FETCH_DONE:
      OnFetchDone(message);
      break;
    default:
      break;
  }
  return CWizardPage::PreTranslateMessage(message);
}

void CDownloadSub2::OnCommand(int controlId, ui::Notify code) {
  if (controlId == res::kIdcDownloadOpen && code == ui::Notify::Clicked) {
    OnOpen();
  } else if (controlId == res::kIdcDownloadAutoUpdate && code == ui::Notify::Clicked) {
    OnAutoUpdateClicked();
  } else {
    CWizardPage::OnCommand(controlId, code);
  }
}

void CDownloadSub2::OnOpen() {
  // The dialog answers later; by then the page may be gone.
  const ui::WindowId self = Id();
  ui::OpenFileDialog(this, "Open", kFileFilter, [self](std::optional<std::string> path) {
    if (!path) return;
    ui::EventLoop* loop = ui::EventLoop::Current();
    // The page is looked up by window id rather than through a captured pointer, which could
    // dangle. The dynamic_cast also yields null if the id belongs to a window of another type.
    auto* page = loop ? dynamic_cast<CDownloadSub2*>(loop->Find(self)) : nullptr;
    if (page) page->OnFileChosen(*path);
  });
}

void CDownloadSub2::OnFileChosen(const std::string& path) {
  // Asked again here because the download may have started while the file dialog was open.
  if (DownloadStarted()) return;
  std::optional<FirmwareImage> image = OpenImageFile(this, path);
  if (!image) return;  // the message box has said why; the image loaded before stays
  // A header that declares no payload is shown and remembered, and loads no image.
  StopFetching();
  Load(std::move(*image), path);

  SettingsRecord settings;
  ReadSettings(settings);
  // A path the record cannot hold whole would name another file next time.
  if (path.size() < sizeof settings.LastImagePath) {
    settings.LastImageValid = 1;
    std::memset(settings.LastImagePath, 0, sizeof settings.LastImagePath);
    std::memcpy(settings.LastImagePath, path.data(), path.size());
    WriteSettings(settings);
  }
}

void CDownloadSub2::OnAutoUpdateClicked() {
  SettingsRecord settings;
  // The whole record is read first so that writing it back changes only AutoUpdate and keeps the
  // remembered image path.
  ReadSettings(settings);
  const bool on = Item(res::kIdcDownloadAutoUpdate).Check() != 0;
  settings.AutoUpdate = on ? 1 : 0;
  // With a fetched image already loaded, or the download started, the click changes only the saved
  // setting. An image opened from disk clears FetchedLoaded_, so ticking the box after that does
  // fetch.
  if (!FetchedLoaded_ && !DownloadStarted()) {
    if (on) {
      SetTimer(TIMER_FETCH, kFetchDelayMs);
    } else {
      StopFetching();
    }
  }
  WriteSettings(settings);
}

void CDownloadSub2::OnTimer(int timerId) {
  if (timerId != TIMER_FETCH) {
    CWizardPage::OnTimer(timerId);
    return;
  }
  // Each tick stands for one try; the next is scheduled only when a try fails.
  KillTimer(TIMER_FETCH);
  if (DownloadStarted()) return;
  StartFetch();
}

void CDownloadSub2::StartFetch() {
  WebFetchRequest request;
  request.Url = FirmwareUrl();
  request.StatusWindow = Id();
  request.StatusMessage = WM_DL_FETCH_STATUS;
  request.DoneWindow = Id();
  request.DoneMessage = WM_DL_FETCH_DONE;
  // False is handled like a failed fetch, with the same text and another try after 10 s; on true
  // the outcome is left to OnFetchDone.
  if (Fetcher_->Start(request)) return;
  Item(res::kIdcDownloadFetchStatus).SetText(res::kFetchFailedText);
  SetTimer(TIMER_FETCH, kFetchRetryMs);
}

void CDownloadSub2::OnFetchStatus(const ui::Message& message) {
  // LParam tells which fetch sent the message, so one still queued from an earlier fetch cannot
  // overwrite the present status.
  if (!Fetcher_->IsCurrent(message.LParam)) return;
  Item(res::kIdcDownloadFetchStatus).SetText(message.Text());
}

void CDownloadSub2::OnFetchDone(const ui::Message& message) {
  if (!Fetcher_->IsCurrent(message.LParam) || DownloadStarted()) return;
  // Stands unless a later step replaces it: a zero WParam keeps the failure text, bytes that do
  // not parse as an image give the refused text, and a successful Load gives the done text.
  const char* result = res::kFetchFailedText;
  if (message.WParam != 0) {
    ImageResult fetched = ParseFetchedImage(message.Bytes());
    if (!fetched.Image) {
      result = res::kFetchRefusedText;
    } else if (Load(std::move(*fetched.Image), FirmwareUrl())) {
      // Must follow Load, which clears this flag for every image it takes.
      FetchedLoaded_ = true;
      result = res::kFetchDoneText;
    }
  }
  Item(res::kIdcDownloadFetchStatus).SetText(result);
  if (!FetchedLoaded_) SetTimer(TIMER_FETCH, kFetchRetryMs);
}

void CDownloadSub2::StopFetching() {
  // The status of a fetch under way goes with it; the result of the last one that ended stays.
  const bool underWay = Fetcher_->Busy();
  Fetcher_->Cancel();
  KillTimer(TIMER_FETCH);
  if (underWay) Item(res::kIdcDownloadFetchStatus).SetText("");
}

bool CDownloadSub2::Load(FirmwareImage image, const std::string& shownPath) {
  if (DownloadStarted()) return false;
  // The labels are filled before the image is moved into Image_; the posts below read from Image_,
  // as the parameter has by then been moved from.
  Item(res::kIdcDownloadNewName).SetText(image.Model);
  Item(res::kIdcDownloadNewVersion).SetText(image.Version);
  Item(res::kIdcDownloadNewDate).SetText(image.Date);
  Item(res::kIdcDownloadImagePath).SetText(shownPath);
  FetchedLoaded_ = false;
  Image_ = std::move(image);
  Post(WM_DL_SET_IMAGE, Image_->Size(), 0, Image_->Payload);
  Post(WM_DL_SET_VERSION, 0, 0, Image_->Version);
  Post(WM_DL_SET_DATE, 0, 0, Image_->Date);
  return true;
}

// ---- Page 3 ----

std::string CDownloadSub3::ProgressLine(int percent, std::intptr_t offset) {
  char line[64];
  if (percent == 100) {
    std::snprintf(line, sizeof line, "%s = %2d%%,  Block END\r\n", res::kProgressLineText, percent);
  } else {
    // The number counts units of 1024 bytes, not the 256-byte blocks of the transfer: at 50
    // percent with offset 12800 the line ends in "Block012".
    std::snprintf(line, sizeof line, "%s = %2d%%,  Block%03d\r\n", res::kProgressLineText, percent,
                  static_cast<int>(offset / 1024));
  }
  return line;
}

bool CDownloadSub3::OnInitDialog() {
  TotalBlocks_ = 0;
  BlocksSent_ = 0;
  LastPercent_ = -1;
  Item(res::kIdcDownloadProgress).SetRange(0, 100);
  AppendToLog("Firmware download start now!!!\r\n");
  Post(WM_PAGE3_READY, Id());
  return true;
}

bool CDownloadSub3::PreTranslateMessage(ui::Message& message) {
  if (message.Target != Id()) return CWizardPage::PreTranslateMessage(message);
  switch (message.Id) {
    case ui::WM_KEYDOWN:
      EnterAndEscMoveFocus(message);
      break;
    case WM_BLOCK_TOTAL: {
      TotalBlocks_ = static_cast<int>(message.WParam);
      ui::Control& bar = Item(res::kIdcDownloadProgress);
      bar.SetRange(1, TotalBlocks_);
      bar.SetPosition(0);
      // No real percentage equals -1, so the first one reached under the new total is logged.
      LastPercent_ = -1;
      break;
    }
    case WM_BLOCK_PROGRESS:
      OnBlockProgress(message.WParam, message.LParam);
      break;
    case WM_PROGRESS_TEXT:
      AppendToLog(message.Text());
      break;
    default:
      break;
  }
  return CWizardPage::PreTranslateMessage(message);
}

void CDownloadSub3::OnBlockProgress(std::uintptr_t blocksSent, std::intptr_t offset) {
  BlocksSent_ = static_cast<int>(blocksSent);
  Item(res::kIdcDownloadProgress).SetPosition(BlocksSent_);
  if (TotalBlocks_ <= 0) return;  // no total yet: no percentage to tell
  // Widened to long long so that the multiplication by 100 cannot overflow an int. The division
  // rounds down: of 200 blocks, the first gives 0 and logs nothing, the second gives 1 and logs a
  // line, the third gives 1 again and is skipped.
  const int percent = static_cast<int>(static_cast<long long>(BlocksSent_) * 100 / TotalBlocks_);
  if (percent == LastPercent_ || percent <= 0) return;
  LastPercent_ = percent;
  AppendToLog(ProgressLine(percent, offset));
}

// The log only ever grows at its end, so the user's scroll position and the text before stay put.
void CDownloadSub3::AppendToLog(const std::string& text) {
  ui::Control& log = Item(res::kIdcDownloadLog);
  // Moves the caret to the end first, wherever the user may have clicked in the log.
  log.SetCaret(log.Text().size());
  log.AppendText(text);
}

}  // namespace vq
