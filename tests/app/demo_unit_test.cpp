// vqmanager --demo's simulated unit: started as a child on a pseudo-terminal link and TCP, ended with
// the program, whichever way the program ends.
#include "app/demo_unit.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/unit_line.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kPatience = 10s;  // a ceiling, never a measurement

// A folder of this test's own, removed at the end.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name)
      : Path_(fs::path(testing::TempDir()) / ("vq_demo_" + std::to_string(getpid()) + "_" + name)) {
    fs::remove_all(Path_);
    fs::create_directories(Path_);
  }
  ~ScratchFolder() { fs::remove_all(Path_); }
  const fs::path& Path() const { return Path_; }
  bool Empty() const { return fs::is_empty(Path_); }

 private:
  fs::path Path_;
};

// True once pid is gone: reaped, or never our child.
bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

TEST(DemoUnitTest, ServesOnItsLinkAndTcpUntilStopped) {
  ScratchFolder scratch("serves");
  vq::app::DemoUnit demo;
  std::string error;
  ASSERT_TRUE(demo.Start(VQSIM_PATH, error, scratch.Path())) << error;
  const pid_t pid = demo.Pid();
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(Gone(pid));
  // A private folder with the link in it, pointing at a pseudo-terminal.
  EXPECT_EQ(fs::path(demo.SerialLink()).parent_path(), fs::path(demo.Folder()));
  EXPECT_EQ(fs::path(demo.Folder()).parent_path(), scratch.Path());
  EXPECT_EQ(fs::status(demo.Folder()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(fs::is_symlink(demo.SerialLink()));
  EXPECT_TRUE(fs::read_symlink(demo.SerialLink()).string().starts_with("/dev/pts/"));
  EXPECT_TRUE(demo.TcpEndpoint().starts_with("127.0.0.1:")) << demo.TcpEndpoint();
  EXPECT_NE(demo.TcpEndpoint(), "127.0.0.1:0");

  simtest::Line serial = simtest::Line::Pty(demo.SerialLink());
  ASSERT_TRUE(serial.Ok());
  serial.Send("(OpenUB)");
  EXPECT_EQ(serial.ReadUntil(")"), "(MATRIXAPP)");
  simtest::Line tcp = simtest::Line::Tcp(demo.TcpEndpoint());
  ASSERT_TRUE(tcp.Ok());
  tcp.Send("(OpenIP)");
  EXPECT_EQ(tcp.ReadUntil(")"), "(MATRIXAPP)");

  demo.Stop();
  EXPECT_TRUE(Gone(pid)) << "vqsim still runs, or was left unreaped";
  EXPECT_EQ(demo.Pid(), -1);
  EXPECT_TRUE(scratch.Empty());
  demo.Stop();  // twice is harmless
}

TEST(DemoUnitTest, EndsWithItsOwnerOnEveryWayOut) {
  ScratchFolder scratch("owner");
  // Going out of scope, as main returns.
  pid_t pid = -1;
  {
    vq::app::DemoUnit demo;
    std::string error;
    ASSERT_TRUE(demo.Start(VQSIM_PATH, error, scratch.Path())) << error;
    pid = demo.Pid();
  }
  EXPECT_TRUE(Gone(pid));
  EXPECT_TRUE(scratch.Empty());

  // The program dies without a word: a child of ours plays it, so this test can reap what it leaves.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t program = fork();
  if (program == 0) {
    vq::app::DemoUnit demo;
    std::string error;
    const pid_t started = demo.Start(VQSIM_PATH, error, scratch.Path()) ? demo.Pid() : -1;
    [[maybe_unused]] const ssize_t written = write(report[1], &started, sizeof started);
    _exit(0);  // no destructor runs
  }
  close(report[1]);
  pid_t orphan = -1;
  ASSERT_EQ(read(report[0], &orphan, sizeof orphan), static_cast<ssize_t>(sizeof orphan));
  close(report[0]);
  waitpid(program, nullptr, 0);
  ASSERT_GT(orphan, 0);
  // vqsim gets its signal from the kernel, ends cleanly (removing its link) and comes to us.
  int status = 0;
  pid_t reaped = 0;
  for (const auto deadline = Clock::now() + kPatience; reaped == 0 && Clock::now() < deadline;) {
    reaped = waitpid(orphan, &status, WNOHANG);
    if (reaped == 0) std::this_thread::sleep_for(10ms);
  }
  if (reaped == 0) kill(orphan, SIGKILL), waitpid(orphan, nullptr, 0);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_EQ(reaped, orphan) << "vqsim outlived the program";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The folder itself is the program's to remove, and it had no chance to.
  for (const auto& folder : fs::directory_iterator(scratch.Path())) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder.path() / "serial"))) << "the link outlived vqsim";
  }
}

TEST(DemoUnitTest, AFailedStartLeavesNothingBehind) {
  ScratchFolder scratch("failed");
  const fs::path silent = scratch.Path() / "not-a-unit";
  {
    // Starts, says nothing, and ends.
    std::ofstream script(silent);
    script << "#!/bin/sh\nexit 3\n";
  }
  fs::permissions(silent, fs::perms::owner_all);
  struct Row {
    std::string Vqsim;
    std::string Reason;
  };
  const Row rows[] = {
      {(scratch.Path() / "missing" / "vqsim").string(), "No such file"},
      {"vqsim-that-is-on-no-path", "No such file"},
      {silent.string(), "did not start"},
  };
  for (const Row& row : rows) {
    vq::app::DemoUnit demo;
    std::string error;
    EXPECT_FALSE(demo.Start(row.Vqsim, error, scratch.Path().string())) << row.Vqsim;
    EXPECT_NE(error.find(row.Vqsim), std::string::npos) << error;
    EXPECT_NE(error.find(row.Reason), std::string::npos) << error;
    EXPECT_EQ(demo.Pid(), -1);
    EXPECT_TRUE(demo.SerialLink().empty());
    // Only the script itself is there.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.Path()), fs::directory_iterator()), 1) << row.Vqsim;
  }
  vq::app::DemoUnit demo;
  std::string error;
  EXPECT_FALSE(demo.Start(VQSIM_PATH, error, (scratch.Path() / "no-such-folder").string()));
  EXPECT_NE(error.find("no-such-folder"), std::string::npos) << error;
}

TEST(DemoUnitTest, FindsVqsimBesideTheProgramThenInTheBuildTreeThenOnThePath) {
  ScratchFolder scratch("find");
  const fs::path app = scratch.Path() / "src" / "app";
  const fs::path sim = scratch.Path() / "sim";
  fs::create_directories(app);
  fs::create_directories(sim);
  const auto place = [](const fs::path& path) {
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, fs::perms::owner_all);
  };
  const std::string program = (app / "vqmanager").string();
  EXPECT_EQ(vq::app::FindVqsim(program), "vqsim");
  std::ofstream(sim / "vqsim") << "not executable";
  EXPECT_EQ(vq::app::FindVqsim(program), "vqsim");
  place(sim / "vqsim");
  EXPECT_EQ(vq::app::FindVqsim(program), (sim / "vqsim").string());
  place(app / "vqsim");
  EXPECT_EQ(vq::app::FindVqsim(program), (app / "vqsim").string());
  EXPECT_EQ(vq::app::FindVqsim(""), "vqsim");
  EXPECT_FALSE(vq::app::OwnExecutable().empty());
}

}  // namespace
