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
                Text(kPage2, res::kIdcDownloadNewName) != res::kNoneText);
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
        return !Outcome_.empty() || Status_ == res::kDownloadLinkLostText || !Driver_.FindDialog(kPage3) ||
               Now() - LastChange_ >= kStallLimit;
      },
      kDownloadCeiling, "the download");
  if (!ended && StoppedBy_ != 0) return Fail("");
  // The wizard shows the lost link at once (and soon goes on searching) and tells the page why by
  // message: a moment for it to come.
  const bool lost = Status_ == res::kDownloadLinkLostText;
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

}  // namespace vq
