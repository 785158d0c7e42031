// The web fetch against a web server of the test's own on 127.0.0.1: the status texts in order, the
// bytes exact, and a fetch that fails, stalls, grows too large or is cancelled.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "firmware/firmware_image.h"
#include "firmware/local_http_server.h"
#include "firmware/local_tls_server.h"
#include "firmware/web_fetch.h"
#include "support/test_window.h"

namespace {

using namespace std::chrono_literals;
using vq::test::LocalHttpServer;
using Reply = LocalHttpServer::Reply;
using vq::test::RunUntil;

constexpr std::uint32_t kStatus = ui::WM_USER + 900;
constexpr std::uint32_t kDone = ui::WM_USER + 901;

std::string ImageBytes(std::size_t payload, const std::string& model = "VQ-VELKOR9") {
  std::string bytes(vq::kImageHeaderSize + payload, '\0');
  std::memcpy(bytes.data(), model.data(), model.size());
  std::memcpy(bytes.data() + 17, "2.00", 4);
  std::memcpy(bytes.data() + 22, "2027/03/01", 10);
  for (int i = 0; i < 4; ++i) bytes[292 + i] = static_cast<char>(payload >> (8 * i));
  for (std::size_t i = 0; i < payload; ++i) bytes[vq::kImageHeaderSize + i] = static_cast<char>(i * 7);
  return bytes;
}

std::vector<std::uint8_t> AsBytes(const std::string& s) { return {s.begin(), s.end()}; }

Reply Send(std::string bytes) { return Reply{{{std::move(bytes)}}}; }

class WebFetchTest : public ::testing::Test {
 protected:
  // Fetches from 127.0.0.1 go straight to the server, whatever proxy the machine is set up with.
  static void SetUpTestSuite() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      ::unsetenv(name);
    }
  }

  vq::WebFetchRequest RequestTo(const std::string& url) const {
    vq::WebFetchRequest r;
    r.Url = url;
    r.StatusWindow = Host.Id();
    r.StatusMessage = kStatus;
    r.DoneWindow = Host.Id();
    r.DoneMessage = kDone;
    return r;
  }
  bool WaitDone(std::chrono::milliseconds deadline = 20s) {
    return RunUntil(Loop, [&] { return Host.CountOf(kDone) > 0; }, deadline);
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
  // Every status text and the result came tagged with the current fetch, and the result came last.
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

// The texts of the "Read" phase, checked and taken out: totals that grow by at most one read each,
// in the plain form within the first second (the test's server sends at once), ending at the size.
void TakeReadTexts(std::vector<std::string>& texts, std::size_t from, std::size_t total) {
  static const std::regex read(R"(Read (\d+) bytes)");
  std::size_t last = 0;
  std::size_t end = from;
  for (; end < texts.size(); ++end) {
    std::smatch m;
    if (!std::regex_match(texts[end], m, read)) break;
    const std::size_t n = std::stoul(m[1]);
    EXPECT_GT(n, last);
    EXPECT_LE(n - last, 4095u);
    last = n;
  }
  EXPECT_EQ(last, total);
  texts.erase(texts.begin() + static_cast<std::ptrdiff_t>(from), texts.begin() + static_cast<std::ptrdiff_t>(end));
}

TEST_F(WebFetchTest, FetchesAnImageWithEveryPhaseShownInOrder) {
  const std::string image = ImageBytes(20000);
  LocalHttpServer server({Send(LocalHttpServer::Response("200 OK", image))});
  vq::CWebFetch fetch;
  ASSERT_TRUE(fetch.Start(RequestTo(server.Url())));
  ASSERT_TRUE(WaitDone());

  ExpectOneTaggedResult(fetch);
  EXPECT_EQ(Done().WParam, 1u);
  EXPECT_EQ(Done().Bytes(), AsBytes(image));
  std::vector<std::string> texts = Statuses();
  TakeReadTexts(texts, 8, image.size());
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

  const vq::ImageResult taken = vq::ParseFetchedImage(Done().Bytes());
  ASSERT_TRUE(taken.Image.has_value());
  EXPECT_EQ(taken.Image->Size(), 20000u);
  EXPECT_EQ(taken.Image->Version, "2.00");
}

// After the first second since the response came, each read also shows the rate.
TEST_F(WebFetchTest, ReadsAfterTheFirstSecondShowTheRate) {
  const std::string body(3000, 'x');
  LocalHttpServer server({Reply{{{"HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n" + body.substr(0, 1000)},
                                 {body.substr(1000), 1100ms}}}});
  vq::CWebFetch fetch;
  ASSERT_TRUE(fetch.Start(RequestTo(server.Url())));
  ASSERT_TRUE(WaitDone());
  ASSERT_EQ(Done().WParam, 1u);
  EXPECT_EQ(Done().Bytes().size(), 3000u);

  static const std::regex plain(R"(Read (\d+) bytes)");
  static const std::regex rated(R"(Read (\d+) bytes \((\d+\.\d) Kb/s\))");
  std::vector<std::string> reads;
  for (const auto& t : Statuses()) {
    if (t.starts_with("Read ")) reads.push_back(t);
  }
  ASSERT_GE(reads.size(), 2u);
  EXPECT_TRUE(std::regex_match(reads.front(), plain)) << reads.front();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(reads.back(), m, rated)) << reads.back();
  EXPECT_EQ(m[1], "3000");
  // 3000 bytes over one whole second or more.
  EXPECT_GT(std::stod(m[2]), 0.0);
  EXPECT_LE(std::stod(m[2]), 3000 / 1024.0 + 0.05);
}

struct RefusedCase {
  const char* Name;
  std::string Status;
  std::string Body;
  vq::ImageRefusal Refusal;
};

class WebFetchRefusedTest : public WebFetchTest, public ::testing::WithParamInterface<RefusedCase> {};

// The status is not looked at: whatever the server sends is the fetch's data, and the image check
// is what refuses it.
TEST_P(WebFetchRefusedTest, AnythingTheServerSendsComesBackAndTheImageCheckRefusesIt) {
  const RefusedCase& c = GetParam();
  LocalHttpServer server({Send(LocalHttpServer::Response(c.Status, c.Body))});
  vq::CWebFetch fetch;
  ASSERT_TRUE(fetch.Start(RequestTo(server.Url())));
  ASSERT_TRUE(WaitDone());
  ExpectOneTaggedResult(fetch);
  EXPECT_EQ(Done().WParam, 1u);
  EXPECT_EQ(Done().Bytes(), AsBytes(c.Body));
  EXPECT_EQ(Statuses().back(), "");
  EXPECT_EQ(vq::ParseFetchedImage(Done().Bytes()).Refusal, c.Refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, WebFetchRefusedTest,
    ::testing::Values(
        RefusedCase{"NotFoundPage", "404 Not Found",
                    "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1><p>The requested "
                    "URL was not found on this server. Please check the address and try again later, or ask "
                    "the administrator of this site about the file you were looking for.</p><hr><address>web "
                    "server at 127.0.0.1</address></body></html>\n",
                    vq::ImageRefusal::WrongModel},
        RefusedCase{"ShortErrorPage", "500 Internal Server Error", "Internal error", vq::ImageRefusal::ShortHeader},
        RefusedCase{"AnotherModel", "200 OK", ImageBytes(100, "VQ-VELKOR8"), vq::ImageRefusal::WrongModel},
        RefusedCase{"EmptyBody", "200 OK", "", vq::ImageRefusal::Empty}),
    [](const auto& info) { return std::string(info.param.Name); });

struct StallCase {
  const char* Name;
  std::string Sent;  // before the server stops sending
};

class WebFetchStallTest : public WebFetchTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(WebFetchStallTest, AServerThatStopsSendingFailsTheFetchAfterTheStallTime) {
  LocalHttpServer server({Reply{{{GetParam().Sent}}, true}});
  vq::CWebFetch fetch;
  vq::WebFetchRequest request = RequestTo(server.Url());
  request.StallTimeout = 700ms;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(fetch.Start(request));
  ASSERT_TRUE(WaitDone());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 700ms);

  ExpectOneTaggedResult(fetch);
  EXPECT_EQ(Done().WParam, 0u);
  EXPECT_EQ(Done().Text(), "The server sent nothing for 0.7 s");
  const auto texts = Statuses();
  ASSERT_GE(texts.size(), 3u);
  // The connection is let go before the error is shown.
  EXPECT_EQ(texts[texts.size() - 3], "Closing the connection to the server");
  EXPECT_EQ(texts[texts.size() - 2], "Connection to the server closed");
  EXPECT_EQ(texts.back(), "The server sent nothing for 0.7 s");
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, WebFetchStallTest,
    ::testing::Values(StallCase{"BeforeTheResponse", ""},
                      StallCase{"InTheBody", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(1000, 'y')}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TooLargeCase {
  const char* Name;
  Reply Served;
  std::size_t MaxBytes;
  std::string Error;
};

class WebFetchTooLargeTest : public WebFetchTest, public ::testing::WithParamInterface<TooLargeCase> {};

TEST_P(WebFetchTooLargeTest, ABodyLargerThanTheCapFailsTheFetch) {
  const TooLargeCase& c = GetParam();
  LocalHttpServer server({c.Served});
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
    if (!t.starts_with("Read ")) continue;
    EXPECT_LE(std::stoul(t.substr(5)), c.MaxBytes) << t;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Caps, WebFetchTooLargeTest,
    ::testing::Values(
        TooLargeCase{"DeclaredAboveTheLargestImage",
                     Reply{{{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(20 * 1024 * 1024) + "\r\n\r\n"}}, true},
                     vq::kMaxImageFileSize, "The file is larger than 16 MiB"},
        TooLargeCase{"SentWithoutALength",
                     Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(200 * 1024, 'z')), 64 * 1024,
                     "The file is larger than 65536 bytes"},
        TooLargeCase{"OneByteOverTheCap", Send(LocalHttpServer::Response("200 OK", std::string(10001, 'z'))), 10000,
                     "The file is larger than 10000 bytes"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(WebFetchTest, AServerThatCannotBeReachedFailsWithTheReason) {
  int port = 0;
  {
    LocalHttpServer gone({Send("")});
    port = gone.Port();
  }
  vq::CWebFetch fetch;
  ASSERT_TRUE(fetch.Start(RequestTo("http://127.0.0.1:" + std::to_string(port) + "/x.vqf")));
  ASSERT_TRUE(WaitDone());
  ExpectOneTaggedResult(fetch);
  EXPECT_EQ(Done().WParam, 0u);
  EXPECT_NE(Done().Text().find("Failed to connect to 127.0.0.1 port " + std::to_string(port)), std::string::npos)
      << Done().Text();
  EXPECT_LE(Done().Text().size(), 255u);
  EXPECT_EQ(Statuses().back(), Done().Text());
}

// Only the web is fetched: other kinds of address fail without a connection.
TEST_F(WebFetchTest, AddressesThatAreNotHttpOrHttpsFail) {
  LocalHttpServer server({Send(LocalHttpServer::Response("200 OK", ImageBytes(10)))});
  const std::string port = std::to_string(server.Port());
  for (const std::string& url : {"ftp://127.0.0.1:" + port + "/image.vqf", std::string("file:///etc/hostname"),
                                std::string("gopher://127.0.0.1:" + port + "/"), std::string("not an address")}) {
    Host.Messages.clear();
    vq::CWebFetch fetch;
    ASSERT_TRUE(fetch.Start(RequestTo(url)));
    ASSERT_TRUE(WaitDone()) << url;
    EXPECT_EQ(Done().WParam, 0u) << url;
    EXPECT_FALSE(Done().Text().empty()) << url;
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"", Done().Text()})) << url;
  }
  EXPECT_TRUE(server.Requests().empty());
}

// A wizard closed in the middle of a fetch: the thread is stopped and joined at once, whatever the
// server does, and nothing of the fetch counts any more.
TEST_F(WebFetchTest, ACancelOrTheFetchersEndStopsAStalledFetchAtOnce) {
  for (const bool destroy : {false, true}) {
    Host.Messages.clear();
    LocalHttpServer server({Reply{{{"HTTP/1.1 200 OK\r\nContent-Length: 9000\r\n\r\n" + std::string(100, 'w')}}, true}});
    auto fetch = std::make_unique<vq::CWebFetch>();
    ASSERT_TRUE(fetch->Start(RequestTo(server.Url())));  // stalls for the default 30 s
    ASSERT_TRUE(RunUntil(Loop, [&] {
      const auto texts = Statuses();
      return !texts.empty() && texts.back() == "Read 100 bytes";
    }));
    EXPECT_TRUE(fetch->Busy());
    const std::intptr_t tag = Host.Messages.back().LParam;
    ASSERT_TRUE(fetch->IsCurrent(tag));

    const auto start = std::chrono::steady_clock::now();
    if (destroy) {
      fetch.reset();
    } else {
      fetch->Cancel();
      EXPECT_FALSE(fetch->Busy());
      EXPECT_FALSE(fetch->IsCurrent(tag));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << destroy;
    const std::size_t before = Host.Messages.size();
    RunUntil(Loop, [] { return false; }, 200ms);
    EXPECT_EQ(Host.Messages.size(), before) << destroy;
    EXPECT_EQ(Host.CountOf(kDone), 0) << destroy;
  }
}

// One fetch at a time; the handler of a result may start the next one at once (as the page's retry
// does), and each result tells which fetch it belongs to.
TEST_F(WebFetchTest, OneFetchAtATimeAndEachResultTellsWhichFetchItIs) {
  const std::string image = ImageBytes(500);
  LocalHttpServer server({Reply{{{LocalHttpServer::Response("200 OK", image), 300ms}}}});
  vq::CWebFetch fetch;
  EXPECT_FALSE(fetch.Busy());
  std::vector<std::intptr_t> results;
  bool restarted = false;
  Host.Handler = [&](const ui::Message& m) {
    if (m.Id != kDone) return;
    results.push_back(m.LParam);
    if (results.size() == 1) restarted = fetch.Start(RequestTo(server.Url()));
  };
  ASSERT_TRUE(fetch.Start(RequestTo(server.Url())));
  EXPECT_TRUE(fetch.Busy());
  EXPECT_FALSE(fetch.Start(RequestTo(server.Url())));
  ASSERT_TRUE(RunUntil(Loop, [&] { return results.size() == 2; }));
  EXPECT_TRUE(restarted);
  EXPECT_NE(results[0], results[1]);
  EXPECT_FALSE(fetch.IsCurrent(results[0]));
  EXPECT_TRUE(fetch.IsCurrent(results[1]));
  for (const auto& m : Host.Messages) {
    if (m.Id == kDone) {
      EXPECT_EQ(m.Bytes(), AsBytes(image));
    }
  }
  EXPECT_EQ(server.Requests().size(), 2u);
}

// Servers that never hand over a file: each fetch fails with curl's reason, in one line the page can
// show, after a bounded number of requests.
TEST_F(WebFetchTest, ARedirectLoopEndsAfterFiveRedirects) {
  LocalHttpServer server({Send("HTTP/1.1 302 Found\r\nLocation: /downloads/VQ-VELKOR9/VQ-VELKOR9.vqf\r\n"
                               "Content-Length: 0\r\nConnection: close\r\n\r\n")});
  vq::CWebFetch fetch;
  ASSERT_TRUE(fetch.Start(RequestTo(server.Url())));
  ASSERT_TRUE(WaitDone());
  ExpectOneTaggedResult(fetch);
  EXPECT_EQ(Done().WParam, 0u);
  EXPECT_EQ(Done().Text(), "Maximum (5) redirects followed");
  EXPECT_EQ(Statuses().back(), Done().Text());
  EXPECT_EQ(server.Requests().size(), 6u);  // the first request and five redirects
}

TEST_F(WebFetchTest, ARedirectToAnotherKindOfAddressIsNotFollowed) {
  LocalHttpServer server({Send("HTTP/1.1 301 Moved\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n")});
  vq::CWebFetch fetch;
  ASSERT_TRUE(fetch.Start(RequestTo(server.Url())));
  ASSERT_TRUE(WaitDone());
  ExpectOneTaggedResult(fetch);
  EXPECT_EQ(Done().WParam, 0u);
  EXPECT_NE(Done().Text().find("file"), std::string::npos) << Done().Text();
  EXPECT_TRUE(Done().Bytes().empty());
  EXPECT_EQ(server.Requests().size(), 1u);
}

// https to a server whose certificate nobody vouches for, and to a port that speaks no TLS at all: the
// handshake fails and not a byte of the answer is taken.
TEST_F(WebFetchTest, HttpsWithoutATrustedCertificateFailsInTheHandshake) {
  // A server that speaks first, and no TLS.
  LocalHttpServer plain({Reply{{{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}}, false, true}});
  std::string plainUrl = plain.Url();
  plainUrl.replace(0, 4, "https");
  struct Row {
    std::string Url;
    std::string Says;  // in the reason
  };
  std::vector<Row> rows{{plainUrl, "SSL"}};
  vq::test::LocalTlsServer selfSigned;
  if (selfSigned.Available()) {
    ASSERT_TRUE(selfSigned.Ready()) << "openssl s_server did not start";
    rows.push_back({selfSigned.Url(), "SSL certificate problem: self-signed certificate"});
  } else {
    std::cout << "no openssl on this machine: the self-signed row is left out\n";
  }
  for (const Row& row : rows) {
    Host.Messages.clear();
    vq::CWebFetch fetch;
    ASSERT_TRUE(fetch.Start(RequestTo(row.Url)));
    ASSERT_TRUE(WaitDone()) << row.Url;
    ExpectOneTaggedResult(fetch);
    EXPECT_EQ(Done().WParam, 0u) << row.Url;
    EXPECT_NE(Done().Text().find(row.Says), std::string::npos) << Done().Text();
    EXPECT_LE(Done().Text().size(), 255u);
    EXPECT_TRUE(Done().Bytes().empty()) << row.Url;
    EXPECT_EQ(Statuses().back(), Done().Text());
  }
}

}  // namespace
