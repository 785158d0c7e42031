// The web fetch on WinINet against a small web server of the test's own on 127.0.0.1: the status
// texts in order, the bytes exact, and a fetch that stalls, grows too large, cannot connect, asks for
// another kind of address or is cancelled.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "firmware/firmware_image.h"
#include "firmware/web_fetch.h"
#include "support/test_window.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// The framework's own message number, not the system's macro.
#undef WM_USER

namespace {

using namespace std::chrono_literals;
using vq::test::RunUntil;

constexpr std::uint32_t kStatus = ui::WM_USER + 900;
constexpr std::uint32_t kDone = ui::WM_USER + 901;

// Winsock for the test's server, and no proxy between the fetch and 127.0.0.1.
class WinsockEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    for (const wchar_t* name : {L"http_proxy", L"HTTP_PROXY", L"https_proxy", L"HTTPS_PROXY", L"all_proxy"}) {
      SetEnvironmentVariableW(name, nullptr);
      _wputenv((std::wstring(name) + L"=").c_str());
    }
  }
  void TearDown() override { WSACleanup(); }
};
[[maybe_unused]] const auto* const kWinsock = ::testing::AddGlobalTestEnvironment(new WinsockEnvironment);

// What the server does with one request: sends each piece in turn, then closes the connection or
// keeps it open without a word until the server ends.
struct Reply {
  std::vector<std::string> Pieces;
  bool Stall = false;
};

std::string Response(const std::string& status, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// A web server on 127.0.0.1 with a port of its own; the n-th request gets the n-th reply (the last
// one again when there are fewer).
class TestServer {
 public:
  explicit TestServer(std::vector<Reply> replies) : Replies_(std::move(replies)) {
    Listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(Listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(Listener_, 8) == 0 &&
        getsockname(Listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      Port_ = ntohs(address.sin_port);
    }
    Thread_ = std::thread([this] { Serve(); });
  }
  ~TestServer() {
    Stop_.store(true);
    Thread_.join();
    closesocket(Listener_);
  }

  int Port() const { return Port_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(Port_) + "/downloads/VQ-VELKOR9/VQ-VELKOR9.vqf"; }
  std::vector<std::string> Requests() const {
    std::lock_guard lock(Mutex_);
    return Requests_;
  }

 private:
  // Waits for the socket to be readable, a little at a time, so the server notices its end.
  bool Readable(SOCKET s) const {
    while (!Stop_.load()) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(s, &set);
      timeval wait{0, 20000};
      if (select(0, &set, nullptr, nullptr, &wait) > 0) return true;
    }
    return false;
  }

  void Serve() {
    while (Readable(Listener_)) {
      SOCKET client = accept(Listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) continue;
      std::string request;
      char buffer[1024];
      while (request.find("\r\n\r\n") == std::string::npos && Readable(client)) {
        const int got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      std::size_t index = 0;
      {
        std::lock_guard lock(Mutex_);
        Requests_.push_back(request);
        index = std::min(Requests_.size(), Replies_.size()) - 1;
      }
      const Reply& reply = Replies_[index];
      for (const std::string& piece : reply.Pieces) {
        send(client, piece.data(), static_cast<int>(piece.size()), 0);
      }
      if (reply.Stall) {
        while (Readable(client) && recv(client, buffer, sizeof buffer, 0) > 0) {
        }
      } else {
        shutdown(client, SD_SEND);
      }
      closesocket(client);
    }
  }

  std::vector<Reply> Replies_;
  SOCKET Listener_ = INVALID_SOCKET;
  int Port_ = 0;
  std::atomic<bool> Stop_{false};
  mutable std::mutex Mutex_;
  std::vector<std::string> Requests_;
  std::thread Thread_;
};

std::string ImageBytes(std::size_t payload) {
  std::string bytes(vq::kImageHeaderSize + payload, '\0');
  std::memcpy(bytes.data(), "VQ-VELKOR9", 10);
  std::memcpy(bytes.data() + 17, "2.00", 4);
  std::memcpy(bytes.data() + 22, "2027/03/01", 10);
  for (int i = 0; i < 4; ++i) bytes[292 + i] = static_cast<char>(payload >> (8 * i));
  for (std::size_t i = 0; i < payload; ++i) bytes[vq::kImageHeaderSize + i] = static_cast<char>(i * 7);
  return bytes;
}

std::vector<std::uint8_t> AsBytes(const std::string& s) { return {s.begin(), s.end()}; }

class Win32FetchTest : public ::testing::Test {
 protected:
  vq::WebFetchRequest RequestTo(const std::string& url) const {
    vq::WebFetchRequest r;
    r.Url = url;
    r.StatusWindow = Host.Id();
    r.StatusMessage = kStatus;
    r.DoneWindow = Host.Id();
    r.DoneMessage = kDone;
    return r;
  }
  bool WaitDone() {
    return RunUntil(Loop, [&] { return Host.CountOf(kDone) > 0; }, 20s);
  }
  const ui::Message& Done() const {
    for (const auto& m : Host.Messages) {
      if (m.Id == kDone) return m;
    }
    static const ui::Message none;
    return none;
  }
  std::vector<std::string> Statuses() const {
    std::vector<std::string> texts;
    for (const auto& m : Host.Messages) {
      if (m.Id == kStatus) texts.push_back(m.Text());
    }
    return texts;
  }
  // One result, last, and everything tagged with the current fetch.
  void ExpectOneTaggedResult(const vq::CWebFetch& fetch) const {
    ASSERT_FALSE(Host.Messages.empty());
    EXPECT_EQ(Host.Messages.back().Id, kDone);
    EXPECT_EQ(Host.CountOf(kDone), 1);
    for (const auto& m : Host.Messages) EXPECT_TRUE(fetch.IsCurrent(m.LParam)) << m.Id;
  }

  ui::SteadyClock Clock;
  ui::EventLoop Loop{Clock};
  vq::test::HostWindow Host;
};

// The "Read" texts taken out: totals that grow by at most one read each, ending at the size.
void TakeReadTexts(std::vector<std::string>& texts, std::size_t total) {
  static const std::regex read(R"(Read (\d+) bytes)");
  std::size_t last = 0;
  std::vector<std::string> rest;
  for (const std::string& text : texts) {
    std::smatch m;
    if (!std::regex_match(text, m, read)) {
      rest.push_back(text);
      continue;
    }
    const std::size_t n = std::stoul(m[1]);
    EXPECT_GT(n, last);
    EXPECT_LE(n - last, 4095u);
    last = n;
  }
  EXPECT_EQ(last, total);
  texts = rest;
}

TEST_F(Win32FetchTest, FetchesAnImageByteForByteWithEveryPhaseShownInOrder) {
  const std::string image = ImageBytes(20000);
  TestServer server({Reply{{Response("200 OK", image)}}});
  vq::CWebFetch fetch;
  ASSERT_TRUE(fetch.Start(RequestTo(server.Url())));
  ASSERT_TRUE(WaitDone());

  ExpectOneTaggedResult(fetch);
  EXPECT_EQ(Done().WParam, 1u);
  EXPECT_EQ(Done().Bytes(), AsBytes(image));
  std::vector<std::string> texts = Statuses();
  const auto firstRead = std::find_if(texts.begin(), texts.end(), [](const auto& t) { return t.starts_with("Read "); });
  EXPECT_EQ(firstRead - texts.begin(), 8);
  TakeReadTexts(texts, image.size());
  const std::vector<std::string> phases = {
      "",
      "Resolving name for 127.0.0.1",
      "Resolved name for 127.0.0.1",
      "Connecting to socket address ",
      "Connected to socket address",
      "Sending request...",
      "Request sent",
      "Response received",
      "Closing the connection to the server",
      "Connection to the server closed",
      "",
  };
  EXPECT_EQ(texts, phases);

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("GET /downloads/VQ-VELKOR9/VQ-VELKOR9.vqf HTTP/1.1\r\n")) << requests[0];
  EXPECT_NE(requests[0].find("\r\nUser-Agent: VQ-VELKOR9 Device Manager\r\n"), std::string::npos) << requests[0];
  EXPECT_TRUE(vq::ParseFetchedImage(Done().Bytes()).Image.has_value());
}

struct TooLargeCase {
  const char* Name;
  Reply Served;
  std::size_t MaxBytes;
  std::string Error;
};

class Win32FetchTooLargeTest : public Win32FetchTest, public ::testing::WithParamInterface<TooLargeCase> {};

TEST_P(Win32FetchTooLargeTest, ABodyLargerThanTheCapFailsTheFetch) {
  const TooLargeCase& c = GetParam();
  TestServer server({c.Served});
  vq::CWebFetch fetch;
  vq::WebFetchRequest request = RequestTo(server.Url());
  request.MaxBytes = c.MaxBytes;
  ASSERT_TRUE(fetch.Start(request));
  ASSERT_TRUE(WaitDone());  // the declared case stalls after its head: the cap, not the stall, ends it
  ExpectOneTaggedResult(fetch);
  EXPECT_EQ(Done().WParam, 0u);
  EXPECT_EQ(Done().Text(), c.Error);
  EXPECT_EQ(Statuses().back(), c.Error);
  for (const auto& t : Statuses()) {
    if (t.starts_with("Read ")) {
      EXPECT_LE(std::stoul(t.substr(5)), c.MaxBytes) << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Caps, Win32FetchTooLargeTest,
    ::testing::Values(
        TooLargeCase{"DeclaredAboveTheLargestImage",
                     Reply{{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(20 * 1024 * 1024) + "\r\n\r\n"}, true},
                     vq::kMaxImageFileSize, "The file is larger than 16 MiB"},
        TooLargeCase{"SentWithoutALength",
                     Reply{{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(200 * 1024, 'z')}}, 64 * 1024,
                     "The file is larger than 65536 bytes"},
        TooLargeCase{"OneByteOverTheCap", Reply{{Response("200 OK", std::string(10001, 'z'))}}, 10000,
                     "The file is larger than 10000 bytes"}),
    [](const auto& info) { return std::string(info.param.Name); });

struct StallCase {
  const char* Name;
  std::string Sent;  // before the server stops sending
};

class Win32FetchStallTest : public Win32FetchTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(Win32FetchStallTest, AServerThatStopsSendingFailsTheFetchAfterTheStallTime) {
  TestServer server({Reply{{GetParam().Sent}, true}});
  vq::CWebFetch fetch;
  vq::WebFetchRequest request = RequestTo(server.Url());
  request.StallTimeout = 500ms;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(fetch.Start(request));
  ASSERT_TRUE(WaitDone());
  // The system's timer may end the wait a tick early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 450ms);

  ExpectOneTaggedResult(fetch);
  EXPECT_EQ(Done().WParam, 0u);
  EXPECT_EQ(Done().Text(), "The server sent nothing for 0.5 s");
  const auto texts = Statuses();
  ASSERT_GE(texts.size(), 3u);
  // The connection is let go before the error is shown.
  EXPECT_EQ(texts[texts.size() - 3], "Closing the connection to the server");
  EXPECT_EQ(texts[texts.size() - 2], "Connection to the server closed");
  EXPECT_EQ(texts.back(), "The server sent nothing for 0.5 s");
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, Win32FetchStallTest,
    ::testing::Values(StallCase{"BeforeTheResponse", ""},
                      StallCase{"InTheBody", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(1000, 'y')}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Win32FetchTest, AServerThatCannotBeReachedFailsWithTheReason) {
  int port = 0;
  {
    TestServer gone({Reply{}});
    port = gone.Port();
  }
  vq::CWebFetch fetch;
  ASSERT_TRUE(fetch.Start(RequestTo("http://127.0.0.1:" + std::to_string(port) + "/x.vqf")));
  ASSERT_TRUE(WaitDone());
  ExpectOneTaggedResult(fetch);
  EXPECT_EQ(Done().WParam, 0u);
  EXPECT_TRUE(Done().Text().starts_with("Failed to connect to 127.0.0.1 port " + std::to_string(port) + ": "))
      << Done().Text();
  EXPECT_GT(Done().Text().size(), ("Failed to connect to 127.0.0.1 port " + std::to_string(port) + ": ").size());
  EXPECT_LE(Done().Text().size(), 255u);
  EXPECT_EQ(Statuses().back(), Done().Text());
}

// Only the web is fetched: other kinds of address fail without a connection, with the reason.
TEST_F(Win32FetchTest, AddressesThatAreNotHttpOrHttpsFail) {
  TestServer server({Reply{{Response("200 OK", ImageBytes(10))}}});
  const std::string port = std::to_string(server.Port());
  struct Row {
    std::string Url;
    std::string Error;
  };
  const std::string notWeb = "Only http and https addresses can be fetched: ";
  for (const Row& row : {Row{"ftp://127.0.0.1:" + port + "/image.vqf", notWeb},
                         Row{"file:///C:/windows/win.ini", notWeb},
                         Row{"not an address", "This is not a web address: "}}) {
    Host.Messages.clear();
    vq::CWebFetch fetch;
    ASSERT_TRUE(fetch.Start(RequestTo(row.Url)));
    ASSERT_TRUE(WaitDone()) << row.Url;
    EXPECT_EQ(Done().WParam, 0u) << row.Url;
    EXPECT_EQ(Done().Text(), row.Error + row.Url);
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"", Done().Text()})) << row.Url;
  }
  EXPECT_TRUE(server.Requests().empty());
}

// Redirects are followed to http and https only, and at most five times.
TEST_F(Win32FetchTest, RedirectsAreFollowedWithinBounds) {
  const std::string image = ImageBytes(300);
  struct Row {
    const char* Name;
    std::vector<Reply> Replies;
    std::size_t Requests;
    std::string Error;  // none: the image came
  };
  const std::vector<Row> rows{
      {"ToTheImage",
       {Reply{{"HTTP/1.1 302 Found\r\nLocation: /elsewhere/image.vqf\r\nContent-Length: 0\r\n\r\n"}},
        Reply{{Response("200 OK", image)}}},
       2, ""},
      {"InALoop",
       {Reply{{"HTTP/1.1 302 Found\r\nLocation: /downloads/VQ-VELKOR9/VQ-VELKOR9.vqf\r\nContent-Length: 0\r\n\r\n"}}},
       6, "Maximum (5) redirects followed"},
      {"ToAFile",
       {Reply{{"HTTP/1.1 301 Moved\r\nLocation: file:///C:/windows/win.ini\r\nContent-Length: 0\r\n\r\n"}}},
       1, "Only http and https addresses can be fetched: file:///C:/windows/win.ini"},
  };
  for (const Row& row : rows) {
    Host.Messages.clear();
    TestServer server(row.Replies);
    vq::CWebFetch fetch;
    ASSERT_TRUE(fetch.Start(RequestTo(server.Url())));
    ASSERT_TRUE(WaitDone()) << row.Name;
    ExpectOneTaggedResult(fetch);
    if (row.Error.empty()) {
      EXPECT_EQ(Done().WParam, 1u) << row.Name;
      EXPECT_EQ(Done().Bytes(), AsBytes(image)) << row.Name;
    } else {
      EXPECT_EQ(Done().WParam, 0u) << row.Name;
      EXPECT_EQ(Done().Text(), row.Error) << row.Name;
    }
    const auto requests = server.Requests();
    EXPECT_EQ(requests.size(), row.Requests) << row.Name;
    if (requests.size() == 2) {
      EXPECT_TRUE(requests[1].starts_with("GET /elsewhere/image.vqf HTTP/1.1\r\n")) << requests[1];
    }
  }
}

// A wizard closed in the middle of a fetch: the thread is stopped and joined at once, whatever the
// server does, and nothing of the fetch comes any more.
TEST_F(Win32FetchTest, ACancelOrTheFetchersEndStopsAFetchMidBody) {
  for (const bool destroy : {false, true}) {
    Host.Messages.clear();
    TestServer server({Reply{{"HTTP/1.1 200 OK\r\nContent-Length: 9000\r\n\r\n" + std::string(100, 'w')}, true}});
    auto fetch = std::make_unique<vq::CWebFetch>();
    // Windows ends a blocked read when its handle is closed; Wine's WinINet finishes the read first,
    // so a short stall time keeps the wait short there. What is checked is that nothing comes after.
    vq::WebFetchRequest request = RequestTo(server.Url());
    request.StallTimeout = 2s;
    ASSERT_TRUE(fetch->Start(request));
    ASSERT_TRUE(RunUntil(Loop, [&] {
      const auto texts = Statuses();
      return !texts.empty() && texts.back() == "Read 100 bytes";
    }));
    EXPECT_TRUE(fetch->Busy());
    const std::intptr_t tag = Host.Messages.back().LParam;

    if (destroy) {
      fetch.reset();
    } else {
      fetch->Cancel();
      EXPECT_FALSE(fetch->Busy());
      EXPECT_FALSE(fetch->IsCurrent(tag));
    }
    const std::size_t before = Host.Messages.size();
    vq::test::Settle(Loop, 300ms);
    EXPECT_EQ(Host.Messages.size(), before) << destroy;
    EXPECT_EQ(Host.CountOf(kDone), 0) << destroy;
  }
}

}  // namespace
