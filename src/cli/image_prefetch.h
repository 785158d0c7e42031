#pragma once
// --fetch: the image is fetched and checked before any wizard opens, so a fetch that fails never
// leaves a unit restarted for nothing. The same fetcher and checks as the firmware file page, tried
// again every 10 seconds as the page does, until the time given.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "firmware/firmware_image.h"

namespace vq {

class UserDriver;

struct PrefetchResult {
  std::optional<FirmwareImage> Image;  // none: why says why
  std::vector<std::uint8_t> Bytes;     // the file as fetched, with the image
  std::string Why;                     // the last fetch's result text ("Download Unsuccessful", ...)
};

// The fetched image as a file of its own in the temporary folder, for the firmware file page to open
// as a user would; only this user may read it, and it is gone with this.
class ScratchFile {
 public:
  explicit ScratchFile(const std::vector<std::uint8_t>& bytes);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  bool Made() const { return !Path_.empty(); }
  const std::string& Path() const { return Path_; }

 private:
  std::string Path_;
};

// Runs the fetches on driver's loop. status(text) hears every status and result text in order.
PrefetchResult PrefetchImage(UserDriver& driver, const std::string& url, std::chrono::milliseconds limit,
                             const std::function<void(const std::string&)>& status);

}  // namespace vq
