// The web fetch's library comes with the first fetch, not with the program: a process that never
// fetches never maps libcurl (nor the TLS and Kerberos libraries beneath it). A binary of its own, so
// no other test has fetched before it looks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "firmware/local_http_server.h"
#include "firmware/web_fetch.h"
#include "support/host_window.h"

namespace {

using namespace std::chrono_literals;
using vq::test::LocalHttpServer;

constexpr std::uint32_t kStatus = ui::WM_USER + 900;
constexpr std::uint32_t kDone = ui::WM_USER + 901;

bool Mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

TEST(CurlLoading, TheLibraryIsMappedOnlyOnceAFetchStarts) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
  ui::SteadyClock clock;
  ui::EventLoop loop{clock};
  vq::test::HostWindow host;
  vq::CWebFetch fetch;
  EXPECT_FALSE(Mapped("libcurl")) << "before any fetch";

  LocalHttpServer server({LocalHttpServer::Reply{{{LocalHttpServer::Response("200 OK", "image")}}}});
  vq::WebFetchRequest request;
  request.Url = server.Url();
  request.StatusWindow = host.Id();
  request.StatusMessage = kStatus;
  request.DoneWindow = host.Id();
  request.DoneMessage = kDone;
  ASSERT_TRUE(fetch.Start(request));
  ASSERT_TRUE(vq::test::RunUntil(loop, [&] { return host.CountOf(kDone) > 0; }, 20s));
  EXPECT_TRUE(Mapped("libcurl"));
  for (const auto& m : host.Messages) {
    if (m.Id == kDone) {
      EXPECT_EQ(m.WParam, 1u) << m.Text();
    }
  }
}

}  // namespace
