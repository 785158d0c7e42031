#pragma once
// Fetching one web resource into memory, off the user-interface thread, as a seam: CWebFetch does it
// with libcurl; tests of the pages can script it.
//
// The caller names the windows and the message numbers, so the page that shows the texts decides them:
//   StatusMessage  to StatusWindow, once per phase of the transfer, in order; the payload is the text
//                  (at most 511 characters); lParam the fetch's tag
//   DoneMessage    to DoneWindow, once at the end: wParam 1 and the payload the bytes exactly as
//                  received (their own copy), or wParam 0 and the payload the error text (at most 255
//                  characters); lParam the fetch's tag
// The HTTP status is not looked at: an error page comes back as data like any other, and the image
// check refuses it. A window id of 0 gets nothing.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "firmware/firmware_image.h"
#include "ui/message.h"

namespace vq {

// Where this model's current image is published. Not a setting: the programs take another one on
// their command line.
inline constexpr char kFirmwareUrl[] = "http://firmware.vq-velkor9.invalid/downloads/VQ-VELKOR9/VQ-VELKOR9.vqf";
inline constexpr char kFetchUserAgent[] = "VQ-VELKOR9 Device Manager";

struct WebFetchRequest {
  std::string Url = kFirmwareUrl;  // http or https (the server's certificate is verified)
  ui::WindowId StatusWindow = 0;
  std::uint32_t StatusMessage = 0;
  ui::WindowId DoneWindow = 0;
  std::uint32_t DoneMessage = 0;
  // The fetch gives up when no byte has come for this long (connecting included).
  std::chrono::milliseconds StallTimeout{30000};
  // The fetch fails rather than read more than this.
  std::size_t MaxBytes = kMaxImageFileSize;
};

class HttpFetcher {
 public:
  virtual ~HttpFetcher() = default;

  // UI thread, with the event loop current. Starts a fetch; false when the last one still runs or
  // this one cannot start (then nothing is posted).
  virtual bool Start(const WebFetchRequest& request) = 0;
  // UI thread. Stops the running fetch and waits for its thread: nothing is posted once it returns,
  // and what was posted before carries a tag that is no longer current. Does nothing when idle.
  virtual void Cancel() = 0;
  // The last fetch has not ended yet.
  virtual bool Busy() const = 0;
  // UI thread. Whether a posted lParam belongs to the fetch started last (and not cancelled).
  virtual bool IsCurrent(std::intptr_t tag) const = 0;
};

}  // namespace vq
