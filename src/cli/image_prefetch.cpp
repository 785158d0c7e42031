/*
 * Downloads a firmware image into memory, checks it by parsing it, and can keep bytes in a
 * temporary file. PrefetchImage starts CWebFetch, whose status and done messages land in
 * FetchHost's list; the wait on the driver's loop drains that list and passes the texts on. Failed
 * or refused fetches are repeated until the limit or a stop. ScratchFile works apart from this and
 * owns its file until it is destroyed.
 */
#include "cli/image_prefetch.h"

#include <cstdio>
#include <filesystem>
#include <random>

#include "cli/user_driver.h"
#include "firmware/web_fetch.h"
#include "res/fetch_texts.h"
#include "ui/window.h"

namespace vq {

namespace {

using namespace std::chrono_literals;

constexpr auto kRetryEvery = 10s;  // as the firmware file page tries again
constexpr std::uint32_t kStatusMessage = ui::WM_USER + 0x7F0;
constexpr std::uint32_t kDoneMessage = ui::WM_USER + 0x7F1;

const ui::DialogTemplate kFetchHostTemplate{.Id = 0x7F01, .Caption = "fetch", .Width = 10, .Height = 10};

// A hidden window for the fetcher to post to.
class FetchHost final : public ui::Dialog {
 public:
  FetchHost() : Dialog(kFetchHostTemplate) { CreateTopLevel(nullptr); }
  ~FetchHost() override { Destroy(); }

  void OnMessage(const ui::Message& m) override {
    // Messages are only stored here; the wait in PrefetchImage handles them, so the status
    // callback does not run inside the window's message handling.
    if (m.Id == kStatusMessage || m.Id == kDoneMessage) Got.push_back(m);
    Dialog::OnMessage(m);
  }
  std::vector<ui::Message> Got;
};

}  // namespace

// Any failure leaves Path_ empty, which Made() reports. A name that is taken or a write that fails
// uses up one of the 16 attempts.
ScratchFile::ScratchFile(const std::vector<std::uint8_t>& bytes) {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) return;
  std::random_device random;
  for (int attempt = 0; attempt < 16 && Path_.empty(); ++attempt) {
    const std::string path = (folder / ("vqctl-fetched-" + std::to_string(random()) + ".vqf")).string();
    // "x": never a file that is there already, nor one another user laid in the way.
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (!file) continue;
    // Access is narrowed while the file is still empty, before any of the image is in it.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 error);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Buffered bytes may reach the disk only at fclose, so its result counts as well. It stands
    // first in the test so that the file is closed after a short write too.
    if (std::fclose(file) == 0 && written) {
      Path_ = path;
    } else {
      std::filesystem::remove(path, error);
    }
  }
}

ScratchFile::~ScratchFile() {
  std::error_code error;
  if (Made()) std::filesystem::remove(Path_, error);
}

// limit covers fetches and pauses together, and one fetch is started even when it is zero. With a
// limit of 25 s and fetches that fail at once, tries start at 0, 10 and 20 s, and the last pause
// is cut to 5 s.
PrefetchResult PrefetchImage(UserDriver& driver, const std::string& url, std::chrono::milliseconds limit,
                             const std::function<void(const std::string&)>& status) {
  FetchHost host;
  CWebFetch fetcher;
  ui::Clock& clock = host.Loop().GetClock();
  const auto now = [&clock] { return std::chrono::floor<std::chrono::milliseconds>(clock.Now()); };
  const auto deadline = now() + limit;
  PrefetchResult result;
  for (;;) {
    WebFetchRequest request;
    request.Url = url;
    request.StatusWindow = request.DoneWindow = host.Id();
    request.StatusMessage = kStatusMessage;
    request.DoneMessage = kDoneMessage;
    std::optional<ui::Message> done;
    if (fetcher.Start(request)) {
      driver.WaitUntil(
          [&] {
            for (const ui::Message& m : host.Got) {
              // Skips messages that belong to an earlier try, which could otherwise end this one.
              if (!fetcher.IsCurrent(m.LParam)) continue;
              if (m.Id == kStatusMessage) status(m.Text());
              if (m.Id == kDoneMessage) done = m;
            }
            host.Got.clear();
            return done.has_value();
          },
          std::max(deadline - now(), std::chrono::milliseconds(0)), "the image");
    }
    fetcher.Cancel();
    // Stands for a fetch that did not start, ran out of time or reported failure; only a completed
    // download replaces it.
    result.Why = res::kFetchFailedText;
    if (done && done->WParam != 0) {
      ImageResult fetched = ParseFetchedImage(done->Bytes());
      result.Why = fetched.Image ? res::kFetchDoneText : res::kFetchRefusedText;
      result.Image = std::move(fetched.Image);
      if (result.Image) result.Bytes = done->Bytes();
    }
    status(result.Why);
    if (result.Image) return result;
    const auto left = deadline - now();
    if (left <= std::chrono::milliseconds(0) || driver.Stopped()) return result;
    driver.RunFor(std::min<std::chrono::milliseconds>(kRetryEvery, left));
    // Tested again because the shortened pause ends at the deadline and a stop can arrive during
    // it.
    if (now() >= deadline || driver.Stopped()) return result;
  }
}

}  // namespace vq
