// The lanes of a parallel flash: what a lane's events, stderr and end make of its row, the table, and
// the lanes run as real child processes (small sh scripts standing in for vqctl) that succeed, fail,
// crash, print rubbish, leave something running or are stopped.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli/lane_display.h"
#include "cli/parallel_flash.h"

namespace {

using namespace std::chrono_literals;
using vq::LaneReport;

// Throws on malformed text, so a typing error in a test's own event fails that test at once.
nlohmann::json Event(const std::string& text) { return nlohmann::json::parse(text); }

// Input and expected row for one lane. Exit decides how the lane ends: 0 or more goes to Exited,
// -1 to Killed with Signal and Stopped, which are not read otherwise.
struct ReportCase {
  const char* Name;
  std::vector<std::string> Events;  // JSON lines in order; "!" before one: a line that is no JSON object
  std::string Stderr;
  int Exit;    // >= 0: the exit code
  int Signal;  // else the signal that ended it
  bool Stopped;
  // The row's columns.
  const char* Device;
  const char* Before;
  const char* After;
  const char* Result;
  bool Succeeded;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.Name; }

class LaneReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(LaneReportTest, RowTellsHowTheLaneEnded) {
  const ReportCase& c = GetParam();
  LaneReport lane(3, "/dev/ttyUSB2");
  for (const std::string& line : c.Events) {
    if (line.starts_with("!")) {
      lane.TakeUnreadable(line.substr(1));
    } else {
      lane.TakeEvent(Event(line), 0ms);
    }
  }
  lane.TakeStderr(c.Stderr);
  // A done event alone is no success: the lane has yet to end, and it may still exit with an
  // error.
  EXPECT_FALSE(lane.Succeeded());
  if (c.Exit >= 0) {
    lane.Exited(c.Exit, 1250ms);
  } else {
    lane.Killed(c.Signal, c.Stopped, 1250ms);
  }
  EXPECT_EQ(lane.Device(), c.Device);
  EXPECT_EQ(lane.Before(), c.Before);
  EXPECT_EQ(lane.After(), c.After);
  EXPECT_EQ(lane.Result(), c.Result);
  EXPECT_EQ(lane.Time(), "1.2 s");
  EXPECT_EQ(lane.Succeeded(), c.Succeeded);
  // The event keeps stderr whole, even where Result shows just its last line.
  const auto event = lane.ResultEvent();
  EXPECT_EQ(event["event"], "result");
  EXPECT_EQ(event["ok"], c.Succeeded);
  EXPECT_EQ(event["text"], c.Result);
  EXPECT_EQ(event["stderr"], c.Stderr);
}

// kUnit says Studio-A and kBefore says Bench-2, so a row that uses both shows which name the
// Device column keeps: the later one.
const std::string kUnit = R"({"event":"unit","device":"VQ-Velkor9:Studio-A","bootLoader":"Ver1.05"})";
const std::string kBefore =
    R"({"event":"before","device":"VQ-Velkor9:Bench-2","model":"VQ-VELKOR9","mode":"application",)"
    R"("version":"1.02","date":"2026/11/30","imageVersion":"2.00","imageDate":"2026/12/01"})";
const std::string kDone = R"({"event":"done","text":"Firmware Download Completed!!!"})";

// Without an error event the last stderr line gives the reason, less its 'vqctl: ' prefix: 'first'
// is passed over for 'no unit found within 2 seconds'. Exit 2 reads as refused. Death by a signal
// is a crash unless Stopped is set. One unreadable line spoils a lane even with a done event and
// exit 0, but an event whose fields have the wrong type is merely passed over.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaneReportTest,
    ::testing::Values(
        ReportCase{"Written", {kUnit, kDone}, "", 0, 0, false, "VQ-Velkor9:Studio-A", "-", "-", "ok", true},
        ReportCase{"WrittenAndVerified",
                   {kUnit, kBefore, kDone, R"({"event":"after","version":"2.00","date":"2026/12/01","verified":true})"},
                   "", 0, 0, false, "VQ-Velkor9:Bench-2", "1.02 (2026/11/30)", "2.00 (2026/12/01), verified", "ok", true},
        ReportCase{"OldVersionAfterwards",
                   {kBefore, kDone, R"({"event":"after","version":"1.02","date":"2026/11/30","verified":false})",
                    R"({"event":"error","text":"the unit still reports 1.02"})"},
                   "vqctl: the unit still reports 1.02\n", 1, 0, false, "VQ-Velkor9:Bench-2", "1.02 (2026/11/30)",
                   "1.02 (2026/11/30), not verified", "failed: the unit still reports 1.02", false},
        ReportCase{"WatchdogWithErrorEvent",
                   {kUnit, R"({"event":"error","text":"Disconnected!!! Restart Firmware Download Wizard"})"},
                   "vqctl: Disconnected!!! Restart Firmware Download Wizard\n", 1, 0, false, "VQ-Velkor9:Studio-A",
                   "-", "-", "failed: Disconnected!!! Restart Firmware Download Wizard", false},
        ReportCase{"FailureOnlyOnStderr", {}, "vqctl: first\nvqctl: no unit found within 2 seconds\n", 1, 0, false,
                   "-", "-", "-", "failed: no unit found within 2 seconds", false},
        ReportCase{"Refused", {}, "vqctl: no image file 'x.vqf' (see vqctl flash --help)\n", 2, 0, false, "-", "-",
                   "-", "refused: no image file 'x.vqf' (see vqctl flash --help)", false},
        ReportCase{"OtherExitCode", {}, "", 7, 0, false, "-", "-", "-", "failed (exit 7)", false},
        ReportCase{"Crashed", {kUnit}, "", -1, SIGSEGV, false, "VQ-Velkor9:Studio-A", "-", "-", "crashed (SIGSEGV)",
                   false},
        ReportCase{"Stopped", {kUnit}, "", -1, SIGINT, true, "VQ-Velkor9:Studio-A", "-", "-", "stopped", false},
        ReportCase{"RubbishThoughExitZero", {kUnit, "!Progress = 5%", kDone}, "", 0, 0, false,
                   "VQ-Velkor9:Studio-A", "-", "-", "failed: unreadable output 'Progress = 5%'", false},
        ReportCase{"FieldsOfTheWrongKind", {R"({"event":"unit","device":7})", R"({"event":["x"]})", kDone}, "", 0,
                   0, false, "-", "-", "-", "ok", true}),
    [](const auto& info) { return std::string(info.param.Name); });

// The pace counts from the start event at 1000 ms: 10 blocks of 256 bytes in the 1 s up to the
// progress event make 2.5 KiB/s and leave 1 s for the other 10. The bar here is 20 cells wide, so
// 50% fills 10 of them.
TEST(LaneReportTest, ProgressLineFollowsTheLane) {
  LaneReport lane(1, "192.168.1.10:23");
  EXPECT_EQ(lane.Now(), "starting");
  lane.TakeEvent(Event(kBefore), 0ms);
  EXPECT_EQ(lane.Now(), "1.02 (2026/11/30) -> 2.00 (2026/12/01)");
  lane.TakeEvent(Event(R"({"event":"start","blocks":20,"bytes":5120})"), 1000ms);
  lane.TakeEvent(Event(R"({"event":"progress","blocks":10,"total":20,"percent":50})"), 2000ms);
  EXPECT_EQ(lane.Now(), "[##########----------]  50%     2.5 KiB/s  0:01 left");
  lane.TakeEvent(Event(kDone), 3000ms);
  EXPECT_EQ(lane.Now(), "Firmware Download Completed!!!");
  lane.Exited(0, 3500ms);
  EXPECT_EQ(lane.Now(), "ok  3.5 s");
}

// A column is as wide as its widest cell after escaping. The newline and the escape character
// become the visible pairs \n and \e, so an event's text can neither break the row nor steer the
// terminal. A column without a value shows '-', and 61000 ms stays in seconds.
TEST(LaneTableTest, ColumnsLineUpAndControlCharactersStayVisible) {
  std::vector<LaneReport> lanes{LaneReport(1, "/dev/ttyUSB0"), LaneReport(2, "10.0.0.7:23")};
  lanes[0].TakeEvent(Event(kBefore), 0ms);
  lanes[0].Exited(0, 61000ms);
  lanes[1].TakeEvent(Event(R"({"event":"error","text":"line\nbreak \u001b[2J"})"), 0ms);
  lanes[1].Exited(1, 500ms);
  EXPECT_EQ(vq::LaneTable(lanes),
            "LANE  UNIT                PORT          BEFORE             AFTER  RESULT                     TIME\n"
            "1     VQ-Velkor9:Bench-2  /dev/ttyUSB0  1.02 (2026/11/30)  -      ok                         61.0 s\n"
            "2     -                   10.0.0.7:23   -                  -      failed: line\\nbreak \\e[2J  0.5 s\n");
}

// The dump is compared as text because the order of the keys matters too. The event's own lane 9
// and unit y give way to the real ones.
TEST(TaggedEventTest, LaneAndUnitComeFirstAndCannotBeOverwritten) {
  const auto tagged = vq::TaggedEvent(2, "/dev/ttyUSB1", Event(R"({"event":"status","text":"x","lane":9,"unit":"y"})"));
  EXPECT_EQ(tagged.dump(), R"({"lane":2,"unit":"/dev/ttyUSB1","event":"status","text":"x"})");
}

// A lane's JSON event reaches the terminal once more: a C1 control the lane escaped stays escaped.
TEST(LaneDisplayTest, JsonEventsKeepC1ControlsEscaped) {
  const std::vector<LaneReport> lanes{LaneReport(1, "/dev/ttyUSB0")};
  std::ostringstream out;
  vq::LaneDisplay display(vq::ProgressStyle::Json, out, lanes);
  // The first argument is an index into lanes, so 0 comes out as lane 1. U+009B and U+0085 are C1
  // controls and stay escaped; U+00A0, the first code point past that range, goes out as its two
  // UTF-8 bytes.
  display.Event(0, Event(R"({"event":"status","text":"\u009b2J \u0085 \u00a0"})"));
  EXPECT_EQ(out.str(), "{\"lane\":1,\"unit\":\"/dev/ttyUSB0\",\"event\":\"status\",\"text\":\"\\u009b2J \\u0085 \xc2\xa0\"}\n");
}

// The lanes as sh scripts, in a test folder that holds a settings file.
class RunLanesTest : public ::testing::Test {
 protected:
  // The current folder belongs to the whole process, so the old one is noted before the change and
  // put back in TearDown.
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "vq_lanes_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    Dir_ = pattern;
    Here_ = std::filesystem::current_path();
    std::filesystem::current_path(Dir_);
    std::ofstream("VIZIDIDA9.vqd") << "the settings";
  }
  // Leaves the folder before deleting it, or later tests would run in a folder that is gone.
  void TearDown() override {
    std::filesystem::current_path(Here_);
    std::filesystem::remove_all(Dir_);
  }

  static vq::LaneSpec Script(const std::string& unit, const std::string& script) { return {unit, {"-c", script}}; }

  vq::LanesResult Run(const std::vector<vq::LaneSpec>& lanes, vq::ProgressStyle style = vq::ProgressStyle::Json) {
    // Emptied so that Events and the checks on Out see this run alone.
    Out.str("");
    return vq::RunLanes("/bin/sh", lanes, style, Out);
  }

  // With exceptions off, a bad line becomes a discarded value, which is no object, so a test can
  // report it together with the whole output instead of being thrown out of.
  std::vector<nlohmann::json> Events() const {
    std::vector<nlohmann::json> events;
    std::istringstream lines(Out.str());
    for (std::string line; std::getline(lines, line);) events.push_back(nlohmann::json::parse(line, nullptr, false));
    return events;
  }

  std::ostringstream Out;
  std::string Dir_;

 private:
  std::filesystem::path Here_;
};

// Prints its folder and the settings file it finds there as an event.
constexpr const char* kReportFolder =
    R"sh(printf '{"event":"status","text":"%s %s"}\n' "$PWD" "$(cat VIZIDIDA9.vqd)"; )sh";

// Six lanes with six endings: success, an error exit, a SIGSEGV the shell sends itself, a line
// that is no JSON, a late success, and a success that leaves a background sleep holding the
// output. No lane's failure may change another's result or cut the late one short.
TEST_F(RunLanesTest, EachLaneEndsOnItsOwnWhateverTheOthersDo) {
  const std::string ok = std::string(kReportFolder) + R"(echo '{"event":"done","text":"Firmware Download Completed!!!"}')";
  const auto result = Run({
      Script("/dev/ttyA", ok),
      Script("/dev/ttyB", std::string(kReportFolder) + "echo 'vqctl: the unit was lost' >&2; exit 1"),
      Script("/dev/ttyC", std::string(kReportFolder) + "kill -SEGV $$"),
      Script("/dev/ttyD", std::string(kReportFolder) + "echo 'not json'; exit 0"),
      Script("10.0.0.5:23", std::string(kReportFolder) + "sleep 1; " + ok),
      // Something it started still holds its output when it ends: the lane is over all the same.
      Script("10.0.0.6:23", std::string(kReportFolder) + "sleep 120 & " + ok),
  });
  ASSERT_EQ(result.Lanes.size(), 6u);
  const std::vector<std::string> expected{"ok", "failed: the unit was lost", "crashed (SIGSEGV)",
                                          "failed: unreadable output 'not json'", "ok", "ok"};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(result.Lanes[i].Result(), expected[i]) << i;
  EXPECT_FALSE(result.AllSucceeded());
  EXPECT_EQ(result.StoppedBy, 0);
  // stod reads the number in front of ' s'. Waiting for the output to close would take the 120 s
  // of the leftover sleep, well over the limit of 60.
  EXPECT_LT(std::chrono::duration<double>(std::stod(result.Lanes[5].Time())), 60s) << "waited for the leftover";

  // Every line is an event of a lane, tagged with it; each lane ran in a folder of its own holding a
  // copy of the settings file, gone afterwards.
  std::set<std::string> folders;
  std::map<int, std::vector<std::string>> kinds;
  for (const auto& event : Events()) {
    ASSERT_TRUE(event.is_object()) << Out.str();
    const int lane = event["lane"];
    ASSERT_TRUE(lane >= 1 && lane <= 6) << event;
    EXPECT_EQ(event["unit"], result.Lanes[static_cast<std::size_t>(lane - 1)].Unit());
    kinds[lane].push_back(event["event"]);
    if (event["event"] == "status") {
      const std::string text = event["text"];
      EXPECT_TRUE(text.ends_with(" the settings")) << text;
      // The script prints its folder, a space and the settings, so the text up to the first space
      // is the folder.
      const std::string folder = text.substr(0, text.find(' '));
      // rfind from position 0 is a test for a prefix: 0 would mean that the lane ran in Dir_ or
      // below it.
      EXPECT_NE(folder.rfind(Dir_, 0), 0u) << "ran in the current folder";
      folders.insert(folder);
    }
  }
  // A set drops repeats, so six entries mean that no two lanes shared a folder.
  EXPECT_EQ(folders.size(), 6u);
  for (const std::string& folder : folders) EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
  EXPECT_EQ(kinds[1], (std::vector<std::string>{"started", "status", "done", "result"}));
  // Lane 4's 'not json' is passed on as an unreadable event, and the closing result comes even
  // though no done event did.
  EXPECT_EQ(kinds[4], (std::vector<std::string>{"started", "status", "unreadable", "result"}));
}

TEST_F(RunLanesTest, PlainLinesNameTheLaneAndItsEnd) {
  const auto result = Run({Script("/dev/ttyA", R"(echo '{"event":"status","text":"Connected"}'; exit 1)")},
                          vq::ProgressStyle::Lines);
  // Exit 1 with neither an error event nor stderr leaves no reason to give, so the result is the
  // bare word.
  EXPECT_EQ(result.Lanes[0].Result(), "failed");
  const std::string out = Out.str();
  EXPECT_EQ(out.substr(0, out.find("failed")),
            "lane 1 (/dev/ttyA): starting\nlane 1 (/dev/ttyA): Connected\nlane 1 (/dev/ttyA): ");
}

// A lane whose program cannot be run still gets a result, which carries the system's message for
// the failed start.
TEST_F(RunLanesTest, ProgramThatCannotStartFailsItsLanes) {
  Out.str("");
  const auto result = vq::RunLanes(Dir_ + "/no-such-program", {{"/dev/ttyA", {}}}, vq::ProgressStyle::Json, Out);
  EXPECT_EQ(result.Lanes[0].Result(), "failed: could not start: No such file or directory");
  EXPECT_FALSE(result.AllSucceeded());
}

// Each stop reaches every lane. A first Ctrl-C may be outlasted (a lane in the middle of its transfer
// goes on); a second one, or SIGTERM, must be obeyed, and a lane that ignores it is killed at the end of
// its grace.
TEST_F(RunLanesTest, StopIsHandedOnToEveryLaneAndTheStubbornOneIsKilled) {
  struct Row {
    int Signal;
    int Times;
  };
  for (const Row row : {Row{SIGINT, 2}, Row{SIGTERM, 1}}) {
    const int signal = row.Signal;
    SCOPED_TRACE(signal);
    // The signal comes once every lane is under way (each leaves a mark in the test's folder; the lanes
    // are started only after the stop handlers are in place); they would take 30 s.
    const std::string mark = Dir_ + "/started." + std::to_string(signal) + ".";
    // RunLanes holds the test's thread until the lanes are over, so the signal has to be sent from
    // another one. It goes to the test's own process, as Ctrl-C would.
    std::thread stopper([row, mark] {
      // Bounds the wait: should a lane never leave its mark, the signals still go out after 60 s
      // and the thread ends.
      const auto guard = std::chrono::steady_clock::now() + 60s;
      while (std::chrono::steady_clock::now() < guard &&
             !(std::filesystem::exists(mark + "A") && std::filesystem::exists(mark + "B") &&
               std::filesystem::exists(mark + "C"))) {
        std::this_thread::sleep_for(20ms);
      }
      for (int i = 0; i < row.Times; ++i) {
        // Equal signals that are pending together merge into one, so the second is held back until
        // the first has had time to be taken.
        if (i > 0) std::this_thread::sleep_for(300ms);
        ::kill(::getpid(), row.Signal);
      }
    });
    Out.str("");
    // exec puts sleep in the shell's place, so in lanes A and B the signal ends the sleep itself.
    // Lane C sets its trap before leaving its mark, so the signal cannot come too early; ignored
    // signals are inherited, so its sleep outlives them too. Its 15 s are longer than the 2 s of
    // grace passed last, so only a kill ends it in time.
    const auto result = vq::RunLanes("/bin/sh",
                                     {Script("/dev/ttyA", "touch '" + mark + "A'; exec sleep 30"),
                                      Script("/dev/ttyB", "touch '" + mark + "B'; exec sleep 30"),
                                      Script("/dev/ttyC", "trap '' INT TERM; touch '" + mark + "C'; sleep 15 & wait; wait")},
                                     vq::ProgressStyle::Json, Out, 2s);
    // Joined ahead of the checks: destroying a thread that is still joinable would end the whole
    // program.
    stopper.join();
    EXPECT_EQ(result.StoppedBy, signal);
    EXPECT_EQ(result.Lanes[0].Result(), "stopped");
    EXPECT_EQ(result.Lanes[1].Result(), "stopped");
    EXPECT_EQ(result.Lanes[2].Result(), "stopped");  // killed at the end of its grace
    for (const auto& event : Events()) {
      if (event["event"] != "started") continue;
      // Signal 0 sends nothing and only asks whether the process exists. A dead child not yet
      // waited for still counts as existing, so a failing call shows that the lane was reaped.
      EXPECT_NE(::kill(event["pid"].get<pid_t>(), 0), 0) << "lane not reaped: " << event;
    }
  }
}

}  // namespace
