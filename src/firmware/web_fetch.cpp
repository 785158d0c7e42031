#include "firmware/web_fetch.h"

#include <curl/curl.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "firmware/curl_library.h"
#include "firmware/fetch_socket.h"
#include "ui/event_loop.h"

namespace vq {

namespace {

using SteadyTime = std::chrono::steady_clock;

constexpr std::size_t kStatusTextMax = 511;
constexpr std::size_t kErrorTextMax = 255;
constexpr long kReadSize = 4095;  // the size of each read, so the "Read" texts come at a steady pace
constexpr std::size_t kMiB = std::size_t{1024} * 1024;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[kStatusTextMax + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string Cut(std::string text, std::size_t max) {
  if (text.size() > max) text.resize(max);
  return text;
}

std::string SizeText(std::size_t bytes) {
  if (bytes >= kMiB) return Format("%.0f MiB", static_cast<double>(bytes) / static_cast<double>(kMiB));
  return Format("%zu bytes", bytes);
}

// The address's host, or none when it is not an http or https address.
std::optional<std::string> HostOf(const CurlLibrary& curl, const std::string& url, std::string& error) {
  CURLU* parsed = curl.Url();
  if (!parsed) {
    error = "The fetch could not start";
    return std::nullopt;
  }
  std::optional<std::string> host;
  char* scheme = nullptr;
  char* name = nullptr;
  if (curl.UrlSet(parsed, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl.UrlGet(parsed, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK ||
      curl.UrlGet(parsed, CURLUPART_HOST, &name, 0) != CURLUE_OK) {
    error = "This is not a web address: " + url;
  } else if (std::string_view(scheme) != "http" && std::string_view(scheme) != "https") {
    error = "Only http and https addresses can be fetched: " + url;
  } else {
    host = name;
  }
  curl.Free(scheme);
  curl.Free(name);
  curl.UrlCleanup(parsed);
  return host;
}

}  // namespace

// One fetch on the worker thread: the transfer handle's callbacks turned into status texts, and the
// bytes gathered.
class CWebFetchSession {
 public:
  CWebFetchSession(const CurlLibrary& curl, ui::EventLoop& loop, const WebFetchRequest& request,
                   std::intptr_t tag, const std::atomic<bool>& cancelled)
      : Curl_(curl), Loop_(loop), Request_(request), Tag_(tag), Cancelled_(cancelled) {}

  // Runs the transfer on the multi handle to its end; false with Error set when it failed.
  bool Fetch(CURLM* multi);

  // Posts a status text to the status window, unless the fetch was cancelled.
  void ShowStatus(std::string text) {
    Post(Request_.StatusWindow, Request_.StatusMessage, 0, Cut(std::move(text), kStatusTextMax));
  }
  void Post(ui::WindowId window, std::uint32_t id, std::uintptr_t wParam, ui::Payload data) {
    if (window == 0 || Cancelled_.load()) return;
    Loop_.Post(ui::Message{window, id, wParam, Tag_, std::move(data)});
  }

  std::vector<std::uint8_t> Bytes;
  std::string Error;

 private:
  CURL* MakeHandle();
  bool Transfer(CURLM* multi, CURL* easy);
  void Fail(std::string text) { Error = Cut(std::move(text), kErrorTextMax); }

  static curl_socket_t OnOpenSocket(void* self, curlsocktype, curl_sockaddr* address);
  static int OnCloseSocket(void* self, curl_socket_t socket);
  static int OnConnected(void* self, char*, char*, int, int);
  static int OnDebug(CURL*, curl_infotype type, char*, size_t, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);

  const CurlLibrary& Curl_;
  ui::EventLoop& Loop_;
  const WebFetchRequest& Request_;
  const std::intptr_t Tag_;
  const std::atomic<bool>& Cancelled_;
  std::string Host_;
  bool Resolved_ = false;
  bool RequestSent_ = false;
  bool TooLarge_ = false;
  SteadyTime::time_point LastByte_;
  SteadyTime::time_point ResponseStart_;
  char CurlError_[CURL_ERROR_SIZE] = {};
};

curl_socket_t CWebFetchSession::OnOpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
  auto& s = *static_cast<CWebFetchSession*>(self);
  // A socket is opened only once the name has been looked up.
  if (!s.Resolved_) {
    s.Resolved_ = true;
    s.ShowStatus("Resolved name for " + s.Host_);
  }
  s.ShowStatus("Connecting to socket address ");
  return OpenFetchSocket(*address);
}

int CWebFetchSession::OnCloseSocket(void* self, curl_socket_t socket) {
  auto& s = *static_cast<CWebFetchSession*>(self);
  s.ShowStatus("Closing the connection to the server");
  const bool closed = CloseFetchSocket(socket);
  s.ShowStatus("Connection to the server closed");
  return closed ? 0 : -1;
}

int CWebFetchSession::OnConnected(void* self, char*, char*, int, int) {
  auto& s = *static_cast<CWebFetchSession*>(self);
  s.LastByte_ = SteadyTime::now();  // the handshake answered
  s.RequestSent_ = false;
  s.ShowStatus("Connected to socket address");
  s.ShowStatus("Sending request...");
  return CURL_PREREQFUNC_OK;
}

int CWebFetchSession::OnDebug(CURL*, curl_infotype type, char*, size_t, void* self) {
  auto& s = *static_cast<CWebFetchSession*>(self);
  // The request's headers are reported once they have gone out.
  if (type == CURLINFO_HEADER_OUT && !s.RequestSent_) {
    s.RequestSent_ = true;
    s.ShowStatus("Request sent");
  }
  return 0;
}

size_t CWebFetchSession::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto& s = *static_cast<CWebFetchSession*>(self);
  const size_t length = size * count;
  s.LastByte_ = SteadyTime::now();
  // Each response starts with its status line (several when redirected).
  if (std::string_view(data, length).starts_with("HTTP/")) {
    s.ResponseStart_ = s.LastByte_;
    s.ShowStatus("Response received");
  }
  return length;
}

size_t CWebFetchSession::OnBody(char* data, size_t size, size_t count, void* self) {
  auto& s = *static_cast<CWebFetchSession*>(self);
  const size_t length = size * count;
  s.LastByte_ = SteadyTime::now();
  if (length > s.Request_.MaxBytes - s.Bytes.size()) {
    s.TooLarge_ = true;
    return 0;  // ends the transfer with a write error
  }
  s.Bytes.insert(s.Bytes.end(), data, data + length);
  const auto total = static_cast<int>(s.Bytes.size());
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(s.LastByte_ - s.ResponseStart_).count();
  if (elapsed > 0) {
    const double rate = total / 1024.0 / static_cast<double>(elapsed);
    s.ShowStatus(Format("Read %d bytes (%0.1f Kb/s)", total, rate));
  } else {
    s.ShowStatus(Format("Read %d bytes", total));
  }
  return length;
}

CURL* CWebFetchSession::MakeHandle() {
  CURL* easy = Curl_.EasyInit();
  if (!easy) return nullptr;
  Curl_.EasySetopt(easy, CURLOPT_URL, Request_.Url.c_str());
  Curl_.EasySetopt(easy, CURLOPT_USERAGENT, kFetchUserAgent);
  Curl_.EasySetopt(easy, CURLOPT_NOSIGNAL, 1L);
  Curl_.EasySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  Curl_.EasySetopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  Curl_.EasySetopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  Curl_.EasySetopt(easy, CURLOPT_MAXREDIRS, 5L);
  // Every fetch opens its own connection and closes it when done, so each attempt walks every phase.
  Curl_.EasySetopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  Curl_.EasySetopt(easy, CURLOPT_FORBID_REUSE, 1L);
  Curl_.EasySetopt(easy, CURLOPT_BUFFERSIZE, kReadSize);
  if (Request_.MaxBytes > 0) {
    // A declared length above the cap fails before any of the body is read.
    Curl_.EasySetopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(Request_.MaxBytes));
  }
  Curl_.EasySetopt(easy, CURLOPT_ERRORBUFFER, CurlError_);
  Curl_.EasySetopt(easy, CURLOPT_OPENSOCKETFUNCTION, &CWebFetchSession::OnOpenSocket);
  Curl_.EasySetopt(easy, CURLOPT_OPENSOCKETDATA, this);
  Curl_.EasySetopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CWebFetchSession::OnCloseSocket);
  Curl_.EasySetopt(easy, CURLOPT_CLOSESOCKETDATA, this);
  Curl_.EasySetopt(easy, CURLOPT_PREREQFUNCTION, &CWebFetchSession::OnConnected);
  Curl_.EasySetopt(easy, CURLOPT_PREREQDATA, this);
  // The debug callback is how the request's departure is seen; it only runs in verbose mode, and
  // then the verbose text goes to it rather than to standard error.
  Curl_.EasySetopt(easy, CURLOPT_VERBOSE, 1L);
  Curl_.EasySetopt(easy, CURLOPT_DEBUGFUNCTION, &CWebFetchSession::OnDebug);
  Curl_.EasySetopt(easy, CURLOPT_DEBUGDATA, this);
  Curl_.EasySetopt(easy, CURLOPT_HEADERFUNCTION, &CWebFetchSession::OnHeader);
  Curl_.EasySetopt(easy, CURLOPT_HEADERDATA, this);
  Curl_.EasySetopt(easy, CURLOPT_WRITEFUNCTION, &CWebFetchSession::OnBody);
  Curl_.EasySetopt(easy, CURLOPT_WRITEDATA, this);
  return easy;
}

bool CWebFetchSession::Fetch(CURLM* multi) {
  ShowStatus("");
  std::string error;
  auto host = HostOf(Curl_, Request_.Url, error);
  if (!host) {
    Fail(std::move(error));
    return false;
  }
  Host_ = std::move(*host);
  ShowStatus("Resolving name for " + Host_);
  CURL* easy = MakeHandle();
  if (!easy || Curl_.MultiAddHandle(multi, easy) != CURLM_OK) {
    if (easy) Curl_.EasyCleanup(easy);
    Fail("The fetch could not start");
    return false;
  }
  const bool ok = Transfer(multi, easy);
  // Taking the handle out closes a connection still open (after a failure), with its texts.
  Curl_.MultiRemoveHandle(multi, easy);
  Curl_.EasyCleanup(easy);
  return ok;
}

bool CWebFetchSession::Transfer(CURLM* multi, CURL* easy) {
  LastByte_ = SteadyTime::now();
  ResponseStart_ = LastByte_;
  const auto stall = Request_.StallTimeout;
  for (;;) {
    int running = 0;
    const CURLMcode code = Curl_.MultiPerform(multi, &running);
    if (code != CURLM_OK) {
      Fail(Curl_.MultiStrerror(code));
      return false;
    }
    if (running == 0) break;
    if (Cancelled_.load()) {
      Fail("Cancelled");
      return false;
    }
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyTime::now() - LastByte_);
    if (idle >= stall) {
      Fail(Format("The server sent nothing for %g s", static_cast<double>(stall.count()) / 1000.0));
      return false;
    }
    // Cancel wakes this wait; libcurl shortens it when it has timers of its own.
    Curl_.MultiPoll(multi, nullptr, 0, static_cast<int>((stall - idle).count()), nullptr);
  }

  CURLcode result = CURLE_OK;
  int left = 0;
  while (CURLMsg* message = Curl_.MultiInfoRead(multi, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) result = message->data.result;
  }
  if (result == CURLE_OK) return true;
  if (TooLarge_ || result == CURLE_FILESIZE_EXCEEDED) {
    Fail("The file is larger than " + SizeText(Request_.MaxBytes));
  } else if (CurlError_[0] != '\0') {
    Fail(CurlError_);
  } else {
    Fail(Curl_.EasyStrerror(result));
  }
  return false;
}

CWebFetch::CWebFetch() = default;

CWebFetch::~CWebFetch() { Cancel(); }

bool CWebFetch::Start(const WebFetchRequest& request) {
  if (Running_.load()) return false;
  Reap();
  ui::EventLoop* loop = ui::EventLoop::Current();
  if (!loop) return false;
  // The library comes with the first fetch; without it no fetch can start, as without a thread.
  Curl_ = LoadCurlLibrary();
  if (!Curl_) return false;
  CURLM* multi = Curl_->MultiInit();
  if (!multi) return false;
  Loop_ = loop;
  Handle_ = multi;
  Cancelled_.store(false);
  Tag_ = ++LastTag_;
  Running_.store(true);
  try {
    Thread_ = std::thread(&CWebFetch::Run, this, request, Tag_);
  } catch (const std::system_error&) {
    Running_.store(false);
    Tag_ = 0;
    Reap();
    return false;
  }
  return true;
}

void CWebFetch::Cancel() {
  if (Thread_.joinable()) {
    Cancelled_.store(true);
    Curl_->MultiWakeup(Handle_);
  }
  Reap();
  Tag_ = 0;
}

void CWebFetch::Reap() {
  if (Thread_.joinable()) Thread_.join();
  if (Handle_) Curl_->MultiCleanup(Handle_);
  Handle_ = nullptr;
}

void CWebFetch::Run(WebFetchRequest request, std::intptr_t tag) {
  CWebFetchSession session(*Curl_, *Loop_, request, tag, Cancelled_);
  const bool ok = session.Fetch(Handle_);
  session.ShowStatus(ok ? std::string() : session.Error);
  // Idle before the result is out, so whoever handles it may start the next fetch at once.
  Running_.store(false);
  if (ok) {
    session.Post(request.DoneWindow, request.DoneMessage, 1, std::move(session.Bytes));
  } else {
    session.Post(request.DoneWindow, request.DoneMessage, 0, session.Error);
  }
}

}  // namespace vq
