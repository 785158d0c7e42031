// vqctl as the user runs it: its exit codes, its help and version, and `ports`.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/port_access.h"
#include "link/pty_pair.h"

namespace {

struct RunResult {
  int Code = -1;
  std::string Out;
  std::string Err;
};

RunResult RunVqctl(const std::string& args) {
  char errPath[] = "/tmp/vqctl-err-XXXXXX";
  const int errFd = ::mkstemp(errPath);
  ::close(errFd);
  RunResult r;
  FILE* p = ::popen((std::string(VQCTL_PATH) + " " + args + " 2>" + errPath).c_str(), "r");
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) r.Out.append(buffer, n);
  const int status = ::pclose(p);
  r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::stringstream err;
  err << std::ifstream(errPath).rdbuf();
  r.Err = err.str();
  ::unlink(errPath);
  return r;
}

TEST(VqctlTest, HelpAndVersionSucceed) {
  const auto version = RunVqctl("--version");
  EXPECT_EQ(version.Code, 0);
  EXPECT_EQ(version.Out, std::string("vqctl ") + VQ_TEST_VERSION + "\n");
  const auto help = RunVqctl("--help");
  EXPECT_EQ(help.Code, 0);
  EXPECT_NE(help.Out.find("ports"), std::string::npos);
  EXPECT_EQ(RunVqctl("ports --help").Code, 0);
}

struct UsageCase {
  const char* Name;
  const char* Args;
};

class VqctlUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(VqctlUsageTest, BadUsageExitsWithTwoAndOneLineOnStderr) {
  const auto r = RunVqctl(GetParam().Args);
  EXPECT_EQ(r.Code, 2);
  EXPECT_TRUE(r.Out.empty());
  ASSERT_FALSE(r.Err.empty());
  EXPECT_EQ(r.Err.find('\n'), r.Err.size() - 1) << r.Err;
}

INSTANTIATE_TEST_SUITE_P(Cases, VqctlUsageTest,
                         ::testing::Values(UsageCase{"NoVerb", ""}, UsageCase{"UnknownVerb", "frobnicate"},
                                           UsageCase{"UnknownOption", "ports --bogus"},
                                           UsageCase{"PortWithoutPath", "ports --port"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(VqctlTest, PortsAsJsonIsAnArrayWithTheGivenPortFirst) {
  const auto all = RunVqctl("ports --json");
  ASSERT_EQ(all.Code, 0) << all.Err;
  const auto found = nlohmann::json::parse(all.Out, nullptr, false);
  ASSERT_TRUE(found.is_array()) << all.Out;  // [] on a machine without serial ports

  vq::test::PtyPair pty;  // this process holds the port
  ASSERT_TRUE(pty.Ok());
  const auto r = RunVqctl("--port " + pty.SlavePath + " ports --json");
  ASSERT_EQ(r.Code, 0) << r.Err;
  const auto ports = nlohmann::json::parse(r.Out, nullptr, false);
  ASSERT_TRUE(ports.is_array());
  ASSERT_EQ(ports.size(), found.size() + 1);
  EXPECT_EQ(ports[0]["path"], pty.SlavePath);
  EXPECT_EQ(ports[0]["access"], "in use by PID " + std::to_string(::getpid()) + " (cli_tests)");
  EXPECT_TRUE(ports[0]["vendorId"].is_null());

  const auto text = RunVqctl("ports --port " + pty.SlavePath);
  ASSERT_EQ(text.Code, 0);
  EXPECT_NE(text.Out.find(pty.SlavePath), std::string::npos);
  EXPECT_NE(text.Out.find("in use by PID"), std::string::npos);
}

TEST(VqctlTest, PortPathThatIsNotUtf8StillGivesJson) {
  // File names are bytes; a Latin-1 name must not bring the program down.
  const auto r = RunVqctl("ports --json --port '/tmp/vq-caf\xe9-port'");
  ASSERT_EQ(r.Code, 0) << r.Err;
  const auto ports = nlohmann::json::parse(r.Out, nullptr, false);
  ASSERT_TRUE(ports.is_array()) << r.Out;
  ASSERT_FALSE(ports.empty());
  EXPECT_EQ(ports[0]["path"], "/tmp/vq-caf\xef\xbf\xbd-port");
  EXPECT_EQ(ports[0]["access"], "not found");
}

TEST(PortAccessTest, FreePortIsOkAndMissingOneIsNotFound) {
  vq::test::PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  ::close(pty.Slave);
  pty.Slave = -1;
  EXPECT_EQ(vq::PortAccess(pty.SlavePath), vq::kPortAccessOk);
  EXPECT_EQ(vq::PortAccess("/dev/no-such-port"), "not found");
}

TEST(PortAccessTest, PortThisUserMayNotOpenSaysHowToFixIt) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may open any port";
  char path[] = "/tmp/vq-port-XXXXXX";
  const int fd = ::mkstemp(path);
  ::close(fd);
  ::chmod(path, 0);
  EXPECT_EQ(vq::PortAccess(path), vq::kPortAccessDenied);
  ::unlink(path);
}

}  // namespace
