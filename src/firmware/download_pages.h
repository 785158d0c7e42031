#pragma once
// The three pages of the firmware download wizard: connection, firmware file, progress. None of them
// touches the link: each posts what the user chose to its own window, where the wizard's controller
// sees it on its way, and shows what the controller posts back (see download_main.h for the messages).
// UI thread only, except the web fetch, which runs on the fetcher's worker thread and reaches page 2 by
// posted messages.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "firmware/firmware_image.h"
#include "firmware/http_fetcher.h"
#include "res/download_templates.h"
#include "shell/wizard_page.h"

namespace vq {

// Where page 2 fetches the current image from: kFirmwareUrl unless the program was given another
// (--firmware-url). UI thread; set it before the wizard opens.
void SetFirmwareUrl(std::string url);
const std::string& FirmwareUrl();

// Page 1, "Step1 : Cable Connection": the link to use, the TCP/IP dialog, and the unit found (a
// device name with "VERIV" in it shows as "VQ-Velkor9"; page 2 writes it "VQ-VELKOR9").
class CDownloadSub1 : public CWizardPage {
 public:
  CDownloadSub1() : CWizardPage(res::DownloadSub1Template()) {}
  ~CDownloadSub1() override { Destroy(); }

  bool PreTranslateMessage(ui::Message& message) override;

 protected:
  bool OnInitDialog() override;
  void OnCommand(int controlId, ui::Notify code) override;

 private:
  void OnLinkChosen();
  void OpenTcpDialog();

  std::string DeviceName_;
  std::string UnitName_;
};

// Page 2, "Step2 : Firmware File Open": the firmware the unit runs now, and the new image, opened from
// disk or fetched from the download address while "Auto Update" is ticked. Each image loaded goes to
// the controller as WM_DL_SET_IMAGE (wParam the size, the payload its own copy), WM_DL_SET_VERSION and
// WM_DL_SET_DATE (the texts as payload).
//
// The fetch runs on the fetcher's thread; its status texts reach control 1017 in order, and the page
// keeps working meanwhile. A failed fetch ("Download Unsuccessful") or a refused image ("The file was
// not found") is tried again 10 s later, until an image has been fetched or the box is cleared.
// Two rules keep the image the user chose:
//   - an image opened from disk stops the fetch (what is under way, and the retries): a fetch that
//     succeeded later would otherwise replace that image without a word. Ticking the box again asks
//     for a fetch anew.
//   - once the last page exists the download has started, and the image can no longer change: a fetch
//     or a file choice that completes then is ignored (the controller ignores it as well).
class CDownloadSub2 : public CWizardPage {
 public:
  static constexpr int TIMER_FETCH = 1;
  static constexpr int kFetchDelayMs = 100;
  static constexpr int kFetchRetryMs = 10000;
  // The file-open dialog's two choices, written as the file dialog service takes them.
  static constexpr const char* kFileFilter = "Device Files (*.vqf);;All Files (*.*)";

  // The fetcher is the page's own; none: the libcurl one.
  explicit CDownloadSub2(std::unique_ptr<HttpFetcher> fetcher = nullptr);
  ~CDownloadSub2() override;

  bool PreTranslateMessage(ui::Message& message) override;
  bool OnKillActive() override;

  // The image loaded now, if any.
  const std::optional<FirmwareImage>& Image() const { return Image_; }
  bool FetchedImageLoaded() const { return FetchedLoaded_; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int controlId, ui::Notify code) override;
  void OnTimer(int timerId) override;
  void OnDestroy() override;

 private:
  void OnOpen();
  void OnFileChosen(const std::string& path);
  void OnAutoUpdateClicked();
  void StartFetch();
  void OnFetchStatus(const ui::Message& message);
  void OnFetchDone(const ui::Message& message);
  // Cancels a fetch under way and the next try; the status line is cleared when one was pending.
  void StopFetching();
  // Shows the image's header and hands it to the controller; false once the download has started.
  bool Load(FirmwareImage image, const std::string& shownPath);
  bool DownloadStarted() const;

  std::unique_ptr<HttpFetcher> Fetcher_;
  std::string DeviceName_;
  std::string UnitName_;
  std::optional<FirmwareImage> Image_;
  bool FetchedLoaded_ = false;
};

// Page 3, "Last Step : Firmware Download": the progress bar and the log. Showing it starts the
// download.
class CDownloadSub3 : public CWizardPage {
 public:
  CDownloadSub3() : CWizardPage(res::DownloadSub3Template()) {}
  ~CDownloadSub3() override { Destroy(); }

  // The log line for a percentage reached with `offset` bytes sent (0 after the last block).
  static std::string ProgressLine(int percent, std::intptr_t offset);

  bool PreTranslateMessage(ui::Message& message) override;

 protected:
  bool OnInitDialog() override;

 private:
  void AppendToLog(const std::string& text);
  void OnBlockProgress(std::uintptr_t blocksSent, std::intptr_t offset);

  int TotalBlocks_ = 0;
  int BlocksSent_ = 0;
  int LastPercent_ = -1;
};

}  // namespace vq
