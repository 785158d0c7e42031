#pragma once
// CWebFetch: the HttpFetcher, one worker thread per fetch: on libcurl (web_fetch.cpp) or on the
// system's WinINet (web_fetch_win32.cpp), with the same texts, cap and stall time.
//
// The transfer's phases become the status texts, in this order:
//   the fetch starts                        ""   (clears what the last attempt left)
//   before the name lookup                  "Resolving name for <host>"
//   the first socket is opened (looked up)  "Resolved name for <host>"
//   each socket opened to connect           "Connecting to socket address "
//   connected, request about to go out      "Connected to socket address", "Sending request..."
//   the request's headers went out          "Request sent"
//   each response's status line came        "Response received"
//   each piece of the body                  "Read %d bytes", or after the first second since the
//                                           response came "Read %d bytes (%0.1f Kb/s)"
//   a socket is closed                      "Closing the connection to the server",
//                                           "Connection to the server closed"
//   the end                                 "" on success, else the error text
// Connections are never kept for reuse, so the closing texts come before the end.
//
// Threads: Start, Cancel, IsCurrent and the destructor are for the UI thread; the worker only posts
// to the event loop that was current at Start, which must outlive the fetcher. The destructor
// cancels: a wizard closed in the middle of a fetch neither waits for the server nor leaves a thread
// behind.

#include <atomic>
#include <cstdint>
#include <thread>

#include "firmware/http_fetcher.h"

namespace ui {
class EventLoop;
}

namespace vq {

struct CurlLibrary;

class CWebFetch final : public HttpFetcher {
 public:
  CWebFetch();
  ~CWebFetch() override;
  CWebFetch(const CWebFetch&) = delete;
  CWebFetch& operator=(const CWebFetch&) = delete;

  bool Start(const WebFetchRequest& request) override;
  void Cancel() override;
  bool Busy() const override { return Running_.load(); }
  bool IsCurrent(std::intptr_t tag) const override { return tag != 0 && tag == Tag_; }

 private:
  void Run(WebFetchRequest request, std::intptr_t tag);
  // Joins a finished or cancelled worker and lets its transfer handle go.
  void Reap();

  ui::EventLoop* Loop_ = nullptr;
  const CurlLibrary* Curl_ = nullptr;  // libcurl only: loaded by the first Start
  // What Cancel needs to reach the running fetch, made and freed on the UI thread: libcurl's multi
  // handle, or the WinINet fetch's handles (which Cancel closes to wake a blocked call).
  void* Handle_ = nullptr;
  std::intptr_t Tag_ = 0;
  std::intptr_t LastTag_ = 0;
  std::atomic<bool> Running_{false};
  std::atomic<bool> Cancelled_{false};
  std::thread Thread_;
};

}  // namespace vq
