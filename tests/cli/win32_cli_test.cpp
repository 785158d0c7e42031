// vqctl's Windows seams on the system itself: the command line a lane is started with, the stops handed
// on to it, its end, and the files and folders vqctl makes. Runs under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/config_file.h"
#include "cli/console.h"
#include "cli/lane_folders.h"
#include "cli/lane_process.h"
#include "cli/stop_signals.h"
#include "ui/wide_text.h"

#include <windows.h>
#include <shellapi.h>

namespace vq {
// Checks vqctl's Windows parts against the real system calls. Quoted arguments are sent through
// Windows' own command line parser and must come back unchanged. For the lane tests, RunChild
// starts this test binary again with a filter that picks one disabled test; that child prints
// lines marked "child: ", waits for stops and ends by the first one, while the parent collects the
// lines and the exit. The order matters: stops are handed on only after the child has said
// "ready". The file tests each work in a temporary folder of their own.
std::wstring QuoteForCommandLine(std::wstring_view arg);  // lane_process_win32.cpp
}

namespace {

using namespace vq;
using namespace std::chrono_literals;

// Uses the system's parser as the judge, so the quoting is not tested against a second copy of its
// own rules. The strings and their pointers come in one block, which is freed once after they have
// been copied.
std::vector<std::wstring> SplitCommandLine(const std::wstring& line) {
  int count = 0;
  LPWSTR* parts = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> args(parts, parts + count);
  LocalFree(parts);
  return args;
}

TEST(Win32CommandLine, EachArgumentComesBackAsItWas) {
  // The hard cases are the empty argument, which disappears unless quoted, and backslashes before
  // a quote. A path ending in a backslash that needs quotes must have that backslash doubled, or
  // it would escape the closing quote.
  const std::vector<std::wstring> cases{
      L"plain",         L"",
      L"two words",     L"tab\there",
      L"say \"hi\"",    L"\"",
      L"C:\\dir\\",     L"C:\\with space\\",
      L"a\\\\\"b",      L"back\\slash",
      L"ends\\\\",      L"Gr\u00fc\u00dfe \u7aef\u672b",
      L"--host=10.0.0.1", L"&|<>^%",
  };
  for (const std::wstring& arg : cases) {
    // The first word of a command line is parsed by simpler rules, so a program name takes that
    // place. The word after the argument shows up a quote left open: it would be swallowed and the
    // count would be 2, not 3.
    const auto parsed = SplitCommandLine(L"vqctl " + QuoteForCommandLine(arg) + L" next");
    ASSERT_EQ(parsed.size(), 3u) << ui::Narrow(arg);
    EXPECT_EQ(parsed[1], arg) << ui::Narrow(arg);
    EXPECT_EQ(parsed[2], L"next") << ui::Narrow(arg);
  }
}

// The test binary started as a lane of itself: it says what it was given and what was handed on.
constexpr char kChildTest[] = "--gtest_filter=Win32LaneChild.DISABLED_SaysWhatItGot";

// The DISABLED_ prefix keeps this out of a normal run; the parent asks for it by filter together
// with --gtest_also_run_disabled_tests.
TEST(Win32LaneChild, DISABLED_SaysWhatItGot) {
  if (!GetEnvironmentVariableW(L"VQCTL_LANE_STOPS", nullptr, 0)) GTEST_SKIP() << "runs as a lane only";
  // Must exist before "ready" is printed, since the parent hands on its stops as soon as it reads
  // that line.
  StopSignals stops;
  for (const std::string& arg : ProgramArguments(0, nullptr)) std::printf("child: arg %s\n", arg.c_str());
  std::printf("child: ready\n");
  // Output to a pipe is held in a buffer. Without the flush the parent would not see "ready" and
  // would send nothing, while this side waits for its stops.
  std::fflush(stdout);
  std::vector<int> got;
  const auto until = std::chrono::steady_clock::now() + 30s;
  // Two stops or one terminate end the wait: interrupt and terminate are both collected, while a
  // lone terminate does not wait for a second. The time limit ends a child that is never stopped.
  const auto ended = [&] { return got.size() >= 2 || std::find(got.begin(), got.end(), kStopTerminate) != got.end(); };
  while (!ended() && std::chrono::steady_clock::now() < until) {
    for (const int stop : stops.Take()) got.push_back(stop);
    Sleep(5);
  }
  std::printf("child: stops");
  for (const int stop : got) std::printf(" %d", stop);
  std::printf("\n");
  std::fflush(stdout);
  // The first stop decides how the process ends, so "2 15" ends as an interrupt. The list was
  // flushed before this, as the process may not return from here.
  if (!got.empty()) EndBySignal(got.front());
}

// Lines holds what the child said, without the "child: " mark. Exit stays empty when the lane did
// not start or did not end in time.
struct ChildRun {
  std::vector<std::string> Lines;
  std::optional<LaneExit> Exit;
};

// Runs the child lane to its end: at its "ready" it is stopped or killed as asked. The deadline only
// keeps a broken child from hanging the test.
ChildRun RunChild(const std::vector<std::string>& extra, const std::vector<int>& stopsToHand, bool kill) {
  std::string why;
  const std::string dir = MakeTemporaryFolder("vqctl-test-", why);
  EXPECT_FALSE(dir.empty()) << why;
  std::vector<std::string> args{kChildTest, "--gtest_also_run_disabled_tests"};
  args.insert(args.end(), extra.begin(), extra.end());
  LaneProcess lane;
  StopSignals stops;
  ChildRun run;
  if (!lane.Start("/proc/self/exe", args, dir, why)) {
    ADD_FAILURE() << why;
    return run;
  }
  std::string partial;
  bool handedOn = false;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!run.Exit && std::chrono::steady_clock::now() < until) {
    WaitForLanes({&lane}, stops, 100ms);
    std::string chunk;
    while (lane.Read(LanePipe::Out, chunk) == PipeRead::Data) partial += chunk;
    // What the child writes to stderr is dropped, but it has to be read: a full pipe would block
    // the child.
    while (lane.Read(LanePipe::Err, chunk) == PipeRead::Data) {
    }
    // Takes only finished lines and leaves the rest in partial: "child: rea" waits there until
    // "dy" and the line break arrive.
    for (auto end = partial.find('\n'); end != std::string::npos; end = partial.find('\n')) {
      std::string line = partial.substr(0, end);
      partial.erase(0, end + 1);
      // Windows writes a line break in text mode as \r\n.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // The child also prints the test framework's own lines; only marked ones are kept, and 7 is
      // the length of "child: ".
      if (line.rfind("child: ", 0) == 0) run.Lines.push_back(line.substr(7));
    }
    // After "ready" the child says nothing until it has been stopped, so it is still the last line
    // here even if several lines came in one read. The flag keeps the stops from being sent again
    // on the next turn.
    if (!handedOn && !run.Lines.empty() && run.Lines.back() == "ready") {
      handedOn = true;
      for (const int stop : stopsToHand) lane.Stop(stop);
      if (kill) lane.Kill();
    }
    if (!run.Exit) run.Exit = lane.Reap();
  }
  // Reached without an exit only when the deadline has passed; the child must not outlive the
  // test.
  if (!run.Exit) lane.Kill();
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(ui::Widen(dir)), ignored);
  return run;
}

TEST(Win32Lane, TakesItsArgumentsAsTheyWere) {
  // The last literal is split because 'e' is a hex digit and would be read as part of the escape
  // \x9f.
  const std::vector<std::string> extra{"two words", "say \"hi\"", "C:\\with space\\", "Gr\xc3\xbc\xc3\x9f" "e"};
  const ChildRun run = RunChild(extra, {kStopTerminate}, false);
  // The lane sees "vqctl" as its program name, although the file that was started is the test
  // binary.
  std::vector<std::string> expected{"arg vqctl", std::string("arg ") + kChildTest, "arg --gtest_also_run_disabled_tests"};
  for (const std::string& arg : extra) expected.push_back("arg " + arg);
  expected.push_back("ready");
  expected.push_back("stops 15");
  EXPECT_EQ(run.Lines, expected);
}

// Each stop reaches the lane in order, and the lane's end is told as the first of them ends a run.
TEST(Win32Lane, TakesTheStopsHandedOnAndEndsAsTheyEndIt) {
  struct Case {
    std::vector<int> Stops;
    std::string Said;
    std::string Signal;
  };
  const Case cases[] = {
      {{kStopInterrupt, kStopTerminate}, "stops 2 15", "SIGINT"},
      {{kStopInterrupt, kStopInterrupt}, "stops 2 2", "SIGINT"},
      {{kStopTerminate}, "stops 15", "SIGTERM"},
  };
  for (const Case& c : cases) {
    const ChildRun run = RunChild({}, c.Stops, false);
    // Stops the test when the child said nothing, as back() must not be called on an empty vector.
    ASSERT_FALSE(run.Lines.empty()) << c.Said;
    EXPECT_EQ(run.Lines.back(), c.Said);
    ASSERT_TRUE(run.Exit) << c.Said;
    EXPECT_TRUE(run.Exit->BySignal) << c.Said;
    EXPECT_EQ(SignalName(run.Exit->Code), c.Signal) << c.Said;
  }
}

TEST(Win32Lane, AKilledLaneIsToldAsKilled) {
  const ChildRun run = RunChild({}, {}, true);
  ASSERT_TRUE(run.Exit);
  EXPECT_TRUE(run.Exit->BySignal);
  EXPECT_EQ(SignalName(run.Exit->Code), "SIGKILL");
}

TEST(Win32Lane, AProgramThatIsNotThereIsNotStartedWithTheSystemsWords) {
  LaneProcess lane;
  std::string why;
  EXPECT_FALSE(lane.Start("C:\\no such folder\\vqctl.exe", {}, "", why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(lane.Running());
}

class Win32Files : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    Dir_ = MakeTemporaryFolder("vqctl-test-", why);
    ASSERT_FALSE(Dir_.empty()) << why;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(Path(""), ignored);
  }
  // Names are UTF-8 and widened first, so the path does not depend on how the library reads narrow
  // strings. An empty name gives the folder itself.
  std::filesystem::path Path(const std::string& name) const { return ui::Widen(Dir_ + "\\" + name); }
  // The order of a directory listing is not defined, so compare the result directly only when one
  // entry is expected.
  std::vector<std::wstring> Names() const {
    std::vector<std::wstring> names;
    for (const auto& entry : std::filesystem::directory_iterator(Path(""))) names.push_back(entry.path().filename());
    return names;
  }
  std::string Dir_;
};

TEST_F(Win32Files, TemporaryFoldersAreNewEachTime) {
  std::string why;
  const std::string other = MakeTemporaryFolder("vqctl-test-", why);
  ASSERT_FALSE(other.empty()) << why;
  EXPECT_NE(other, Dir_);
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(ui::Widen(other))));
  // TearDown removes only Dir_, so this second folder is removed here.
  std::filesystem::remove(std::filesystem::path(ui::Widen(other)));
}

TEST_F(Win32Files, AFileIsReplacedWholeUnderANameInAnyScript) {
  // The old text is longer than the new one: a file overwritten in place without being cut would
  // keep its tail and fail the comparison.
  const std::string name = "r\xc3\xa9glages.json";
  { std::ofstream(Path(name)) << "an old and longer text than the new one"; }
  std::string why;
  ASSERT_TRUE(WriteFileAtomically(Dir_ + "\\" + name, "{}\n", why)) << why;
  // Binary mode, so that a \r added on writing would show up.
  std::ifstream in(Path(name), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "{}\n");
  // One entry means that no temporary file was left beside the target.
  EXPECT_EQ(Names(), std::vector<std::wstring>{Path(name).filename()});
  EXPECT_TRUE(CanWriteIn(Dir_));
  EXPECT_EQ(Names().size(), 1u);  // the probe is gone
}

TEST_F(Win32Files, AFailedWriteLeavesNothingBehindAndSaysWhy) {
  // A folder already stands under the target name, so the write must fail at putting the file
  // there. The listing then shows that the folder is untouched and that nothing else remains.
  std::filesystem::create_directory(Path("folder"));
  std::string why;
  EXPECT_FALSE(WriteFileAtomically(Dir_ + "\\folder", "{}\n", why));
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(Names(), std::vector<std::wstring>{L"folder"});
  EXPECT_FALSE(WriteFileAtomically(Dir_ + "\\missing\\file.json", "{}\n", why));
  EXPECT_FALSE(CanWriteIn(Dir_ + "\\missing"));
}

}  // namespace
