#include "firmware/web_fetch.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "ui/event_loop.h"
#include "ui/wide_text.h"

#include <windows.h>
#include <wininet.h>

namespace vq {

namespace {

using SteadyTime = std::chrono::steady_clock;

constexpr std::size_t kStatusTextMax = 511;
constexpr std::size_t kErrorTextMax = 255;
constexpr DWORD kReadSize = 4095;  // the most each read takes, so the "Read" texts come at a steady pace
constexpr std::size_t kMiB = std::size_t{1024} * 1024;
constexpr int kMaxRedirects = 5;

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
  return Format("%llu bytes", static_cast<unsigned long long>(bytes));
}

// The system's words for a WinINet error (its own messages live in wininet.dll).
std::string SystemText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                      FORMAT_MESSAGE_FROM_HMODULE;
  const DWORD length = FormatMessageW(flags, GetModuleHandleW(L"wininet.dll"), code, 0,
                                      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result;
  if (length > 0 && text) result = ui::Narrow(std::wstring_view(text, length));
  if (text) LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' ||
                             result.back() == '.')) {
    result.pop_back();
  }
  if (result.empty()) result = Format("The web transfer failed (error %lu)", static_cast<unsigned long>(code));
  return result;
}

// An http or https address taken apart.
struct Target {
  bool Secure = false;
  std::wstring Host;
  INTERNET_PORT Port = 0;
  std::wstring User;
  std::wstring Password;
  std::wstring Object;  // the path and the query
};

// The address's parts, or none (with the reason) when it is not an http or https address.
std::optional<Target> Parse(const std::string& url, std::string& error) {
  const std::wstring wide = ui::Widen(url);
  wchar_t scheme[INTERNET_MAX_SCHEME_LENGTH] = {};
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszScheme = scheme;
  parts.dwSchemeLength = INTERNET_MAX_SCHEME_LENGTH;
  parts.dwHostNameLength = 1;  // 1: point into the address rather than copy
  parts.dwUserNameLength = 1;
  parts.dwPasswordLength = 1;
  parts.dwUrlPathLength = 1;
  parts.dwExtraInfoLength = 1;
  if (wide.empty() || !InternetCrackUrlW(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
    error = "This is not a web address: " + url;
    return std::nullopt;
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    error = "Only http and https addresses can be fetched: " + url;
    return std::nullopt;
  }
  if (!parts.lpszHostName || parts.dwHostNameLength == 0) {
    error = "This is not a web address: " + url;
    return std::nullopt;
  }
  auto part = [](const wchar_t* text, DWORD length) { return text ? std::wstring(text, length) : std::wstring(); };
  Target target;
  target.Secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  target.Host = part(parts.lpszHostName, parts.dwHostNameLength);
  target.Port = parts.nPort;
  target.User = part(parts.lpszUserName, parts.dwUserNameLength);
  target.Password = part(parts.lpszPassword, parts.dwPasswordLength);
  target.Object = part(parts.lpszUrlPath, parts.dwUrlPathLength) + part(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.Object.empty() || target.Object[0] != L'/') target.Object.insert(0, L"/");
  return target;
}

}  // namespace

// The running fetch's handles, shared by the worker and Cancel: Cancel closes them to wake a blocked
// call, and from then on the worker leaves them alone (a closed handle's value may be given out again).
struct WinInetHandles {
  std::mutex Mutex;
  bool Closed = false;
  HINTERNET Internet = nullptr;  // opened by Start, closed by Reap
  HINTERNET Connect = nullptr;
  HINTERNET Request = nullptr;

  // The worker's: keeps a handle it opened for Cancel to reach, or closes it if Cancel came first.
  bool Keep(HINTERNET& slot, HINTERNET handle) {
    std::lock_guard lock(Mutex);
    if (Closed) {
      InternetCloseHandle(handle);
      return false;
    }
    slot = handle;
    return true;
  }
  // The worker's: lets go of a handle it kept, unless Cancel closed it already.
  void Release(HINTERNET& slot) {
    std::lock_guard lock(Mutex);
    if (!Closed && slot) InternetCloseHandle(slot);
    slot = nullptr;
  }
  // Cancel's: closes the fetch's handles, the innermost first.
  // The closing happens outside the lock: the worker, woken by it, may be waiting to release.
  void CloseAll() {
    HINTERNET open[3] = {};
    {
      std::lock_guard lock(Mutex);
      Closed = true;
      open[0] = std::exchange(Request, nullptr);
      open[1] = std::exchange(Connect, nullptr);
      open[2] = std::exchange(Internet, nullptr);
    }
    for (HINTERNET handle : open) {
      if (handle) InternetCloseHandle(handle);
    }
  }
};

// One fetch on the worker thread: WinINet's status callbacks turned into status texts, and the bytes
// gathered.
class CWebFetchSession {
 public:
  CWebFetchSession(ui::EventLoop& loop, WinInetHandles& handles, const WebFetchRequest& request, std::intptr_t tag,
                   const std::atomic<bool>& cancelled)
      : Loop_(loop), Handles_(handles), Request_(request), Tag_(tag), Cancelled_(cancelled) {}

  // Runs the fetch, following redirects, to its end; false with Error set when it failed.
  bool Fetch();

  // Posts a status text to the status window, unless the fetch was cancelled.
  void ShowStatus(std::string text) {
    Post(Request_.StatusWindow, Request_.StatusMessage, 0, Cut(std::move(text), kStatusTextMax));
  }
  void Post(ui::WindowId window, std::uint32_t id, std::uintptr_t wParam, ui::Payload data) {
    if (window == 0 || Cancelled_.load()) return;
    Loop_.Post(ui::Message{window, id, wParam, Tag_, std::move(data)});
  }

  // WinINet's status callback; the context is the session.
  static void CALLBACK StatusCallback(HINTERNET, DWORD_PTR context, DWORD status, void*, DWORD);

  std::vector<std::uint8_t> Bytes;
  std::string Error;

 private:
  enum class Outcome { Done, Redirect, Failed };

  Outcome FetchOnce(const Target& target, std::string& location);
  bool SendRequest(const Target& target);
  Outcome TakeResponse(std::string& location);
  bool ReadBody();
  // Closes this request's handles; a connection WinINet did not report closing is reported here.
  void CloseRequest();
  // Fails with the text for the error of the WinINet call that just failed.
  void FailWith(DWORD code, const Target* target);
  void Fail(std::string text) { Error = Cut(std::move(text), kErrorTextMax); }

  void OnStatus(DWORD status);

  ui::EventLoop& Loop_;
  WinInetHandles& Handles_;
  const WebFetchRequest& Request_;
  const std::intptr_t Tag_;
  const std::atomic<bool>& Cancelled_;
  std::string Host_;
  std::string Url_;
  bool Resolved_ = false;
  bool SocketOpen_ = false;
  bool Closing_ = false;
  bool ResponseSeen_ = false;
  SteadyTime::time_point LastByte_;
  SteadyTime::time_point ResponseStart_;
};

void CALLBACK CWebFetchSession::StatusCallback(HINTERNET, DWORD_PTR context, DWORD status, void*, DWORD) {
  if (context != 0) reinterpret_cast<CWebFetchSession*>(context)->OnStatus(status);
}

void CWebFetchSession::OnStatus(DWORD status) {
  // Closing the handles from Cancel may call back on the UI thread: a cancelled fetch shows nothing.
  if (Cancelled_.load()) return;
  switch (status) {
    case INTERNET_STATUS_NAME_RESOLVED:
      if (!Resolved_) {
        Resolved_ = true;
        ShowStatus("Resolved name for " + Host_);
      }
      break;
    case INTERNET_STATUS_CONNECTING_TO_SERVER:
      // A socket is opened only once the name has been looked up.
      if (!Resolved_) {
        Resolved_ = true;
        ShowStatus("Resolved name for " + Host_);
      }
      SocketOpen_ = true;
      Closing_ = false;
      ShowStatus("Connecting to socket address ");
      break;
    case INTERNET_STATUS_CONNECTED_TO_SERVER:
      LastByte_ = SteadyTime::now();  // the handshake answered
      ShowStatus("Connected to socket address");
      break;
    case INTERNET_STATUS_SENDING_REQUEST:
      ShowStatus("Sending request...");
      break;
    case INTERNET_STATUS_REQUEST_SENT:
      ResponseSeen_ = false;
      ShowStatus("Request sent");
      break;
    case INTERNET_STATUS_RESPONSE_RECEIVED:
      // Reported for every read from the network; only the first after the request starts the response.
      LastByte_ = SteadyTime::now();
      if (!ResponseSeen_) {
        ResponseSeen_ = true;
        ResponseStart_ = LastByte_;
        ShowStatus("Response received");
      }
      break;
    case INTERNET_STATUS_CLOSING_CONNECTION:
      if (SocketOpen_ && !Closing_) {
        Closing_ = true;
        ShowStatus("Closing the connection to the server");
      }
      break;
    case INTERNET_STATUS_CONNECTION_CLOSED:
      if (SocketOpen_) {
        if (!Closing_) ShowStatus("Closing the connection to the server");
        SocketOpen_ = false;
        Closing_ = false;
        ShowStatus("Connection to the server closed");
      }
      break;
    default:
      break;
  }
}

bool CWebFetchSession::Fetch() {
  ShowStatus("");
  Url_ = Request_.Url;
  std::string error;
  auto target = Parse(Url_, error);
  if (!target) {
    Fail(std::move(error));
    return false;
  }
  Host_ = ui::Narrow(target->Host);
  ShowStatus("Resolving name for " + Host_);
  LastByte_ = SteadyTime::now();
  ResponseStart_ = LastByte_;
  for (int redirects = 0;; ++redirects) {
    std::string location;
    const Outcome outcome = FetchOnce(*target, location);
    if (outcome == Outcome::Done) return true;
    if (outcome == Outcome::Failed) return false;
    if (redirects == kMaxRedirects) {
      Fail(Format("Maximum (%d) redirects followed", kMaxRedirects));
      return false;
    }
    target = Parse(location, error);
    if (!target) {
      Fail(std::move(error));
      return false;
    }
    Url_ = std::move(location);
    Host_ = ui::Narrow(target->Host);
  }
}

CWebFetchSession::Outcome CWebFetchSession::FetchOnce(const Target& target, std::string& location) {
  Outcome outcome = Outcome::Failed;
  if (SendRequest(target)) {
    outcome = TakeResponse(location);
    if (outcome == Outcome::Done && !ReadBody()) outcome = Outcome::Failed;
  }
  CloseRequest();
  return outcome;
}

bool CWebFetchSession::SendRequest(const Target& target) {
  // A fresh connection for every request, never kept, so each attempt walks every phase.
  HINTERNET connect = InternetConnectW(Handles_.Internet, target.Host.c_str(), target.Port,
                                       target.User.empty() ? nullptr : target.User.c_str(),
                                       target.Password.empty() ? nullptr : target.Password.c_str(),
                                       INTERNET_SERVICE_HTTP, 0, reinterpret_cast<DWORD_PTR>(this));
  if (!connect) {
    FailWith(GetLastError(), &target);
    return false;
  }
  if (!Handles_.Keep(Handles_.Connect, connect)) {
    Fail("Cancelled");
    return false;
  }
  // Straight from the server every time, nothing kept, and never a dialog; https is checked against
  // the system's certificate store and nothing overrides its verdict.
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI |
                INTERNET_FLAG_NO_AUTO_REDIRECT;
  if (target.Secure) flags |= INTERNET_FLAG_SECURE;
  HINTERNET request = HttpOpenRequestW(connect, L"GET", target.Object.c_str(), nullptr, nullptr, nullptr, flags,
                                       reinterpret_cast<DWORD_PTR>(this));
  if (!request) {
    FailWith(GetLastError(), &target);
    return false;
  }
  if (!Handles_.Keep(Handles_.Request, request)) {
    Fail("Cancelled");
    return false;
  }
  DWORD timeout = static_cast<DWORD>(Request_.StallTimeout.count());
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT}) {
    InternetSetOptionW(request, option, &timeout, sizeof timeout);
  }
  if (!HttpSendRequestW(request, nullptr, 0, nullptr, 0)) {
    FailWith(GetLastError(), &target);
    return false;
  }
  return true;
}

CWebFetchSession::Outcome CWebFetchSession::TakeResponse(std::string& location) {
  HINTERNET request = Handles_.Request;
  DWORD status = 0;
  DWORD size = sizeof status;
  if (HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) &&
      (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)) {
    wchar_t where[INTERNET_MAX_URL_LENGTH] = {};
    size = sizeof where;
    if (HttpQueryInfoW(request, HTTP_QUERY_LOCATION, where, &size, nullptr)) {
      // The new address may be relative to the one that answered.
      const std::wstring base = ui::Widen(Url_);
      wchar_t combined[INTERNET_MAX_URL_LENGTH] = {};
      DWORD length = INTERNET_MAX_URL_LENGTH;
      if (InternetCombineUrlW(base.c_str(), where, combined, &length, ICU_NO_ENCODE)) {
        location = ui::Narrow(std::wstring_view(combined, length));
      } else {
        location = ui::Narrow(where);
      }
      return Outcome::Redirect;
    }
  }
  // A declared length above the cap fails before any of the body is read.
  wchar_t declared[32] = {};
  size = sizeof declared;
  if (HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, declared, &size, nullptr) &&
      std::wcstoull(declared, nullptr, 10) > Request_.MaxBytes) {
    Fail("The file is larger than " + SizeText(Request_.MaxBytes));
    return Outcome::Failed;
  }
  return Outcome::Done;
}

bool CWebFetchSession::ReadBody() {
  HINTERNET request = Handles_.Request;
  std::vector<std::uint8_t> buffer(kReadSize);
  for (;;) {
    // Waits for what has come rather than for a whole read, so each piece is shown as it arrives.
    DWORD available = 0;
    if (!InternetQueryDataAvailable(request, &available, 0, 0)) {
      FailWith(GetLastError(), nullptr);
      return false;
    }
    if (available == 0) return true;
    DWORD got = 0;
    if (!InternetReadFile(request, buffer.data(), available < kReadSize ? available : kReadSize, &got)) {
      FailWith(GetLastError(), nullptr);
      return false;
    }
    if (got == 0) return true;
    LastByte_ = SteadyTime::now();
    if (got > Request_.MaxBytes - Bytes.size()) {
      Fail("The file is larger than " + SizeText(Request_.MaxBytes));
      return false;
    }
    Bytes.insert(Bytes.end(), buffer.data(), buffer.data() + got);
    const auto total = static_cast<int>(Bytes.size());
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(LastByte_ - ResponseStart_).count();
    if (elapsed > 0) {
      const double rate = total / 1024.0 / static_cast<double>(elapsed);
      ShowStatus(Format("Read %d bytes (%0.1f Kb/s)", total, rate));
    } else {
      ShowStatus(Format("Read %d bytes", total));
    }
  }
}

void CWebFetchSession::CloseRequest() {
  Handles_.Release(Handles_.Request);
  Handles_.Release(Handles_.Connect);
  if (SocketOpen_ && !Cancelled_.load()) OnStatus(INTERNET_STATUS_CONNECTION_CLOSED);
}

void CWebFetchSession::FailWith(DWORD code, const Target* target) {
  if (Cancelled_.load()) {
    Fail("Cancelled");
    return;
  }
  const auto idle = SteadyTime::now() - LastByte_;
  if (code == ERROR_INTERNET_TIMEOUT || idle >= Request_.StallTimeout) {
    const auto stall = static_cast<double>(Request_.StallTimeout.count()) / 1000.0;
    Fail(Format("The server sent nothing for %g s", stall));
    return;
  }
  if (target && code == ERROR_INTERNET_NAME_NOT_RESOLVED) {
    Fail("Could not resolve host: " + ui::Narrow(target->Host));
  } else if (target && code == ERROR_INTERNET_CANNOT_CONNECT) {
    Fail(Format("Failed to connect to %s port %u: ", ui::Narrow(target->Host).c_str(),
                static_cast<unsigned>(target->Port)) +
         SystemText(code));
  } else {
    Fail(SystemText(code));
  }
}

CWebFetch::CWebFetch() = default;

CWebFetch::~CWebFetch() { Cancel(); }

bool CWebFetch::Start(const WebFetchRequest& request) {
  if (Running_.load()) return false;
  Reap();
  ui::EventLoop* loop = ui::EventLoop::Current();
  if (!loop) return false;
  const std::wstring agent = ui::Widen(kFetchUserAgent);
  HINTERNET internet = InternetOpenW(agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!internet) return false;
  // The name lookup and the connection count towards the stall time too.
  DWORD timeout = static_cast<DWORD>(request.StallTimeout.count());
  InternetSetOptionW(internet, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
  InternetSetOptionW(internet, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
  InternetSetOptionW(internet, INTERNET_OPTION_SEND_TIMEOUT, &timeout, sizeof timeout);
  InternetSetStatusCallbackW(internet, &CWebFetchSession::StatusCallback);
  auto* handles = new WinInetHandles;
  handles->Internet = internet;
  Loop_ = loop;
  Handle_ = handles;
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
    // Closing the handles ends a call blocked in them at once.
    static_cast<WinInetHandles*>(Handle_)->CloseAll();
  }
  Reap();
  Tag_ = 0;
}

void CWebFetch::Reap() {
  if (Thread_.joinable()) Thread_.join();
  if (Handle_) {
    auto* handles = static_cast<WinInetHandles*>(Handle_);
    handles->CloseAll();
    delete handles;
  }
  Handle_ = nullptr;
}

void CWebFetch::Run(WebFetchRequest request, std::intptr_t tag) {
  CWebFetchSession session(*Loop_, *static_cast<WinInetHandles*>(Handle_), request, tag, Cancelled_);
  const bool ok = session.Fetch();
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
