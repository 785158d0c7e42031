#pragma once
// `vqctl flash IMAGE --parallel --port A --port B --host X ...`: each given port and host is a unit of
// its own, written by a lane of its own. A lane is a child process, this program again as
// `flash IMAGE --json` for that one unit, in a working folder of its own (the settings file in the
// current folder is read and written by every run: lanes sharing it would race). The lanes' JSON
// events are followed as they come: one progress line per lane on the terminal, plain lines
// elsewhere, or with --json one stream of the lanes' events each tagged with its lane. A table of the
// lanes ends the run; the exit code is 0 only when every lane succeeded. A lane that fails, crashes
// or says something unreadable leaves the others running; SIGINT or SIGTERM stops them all.

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/flash_command.h"

namespace vq {

struct ParallelOptions {
  bool Enabled = false;                  // --parallel
  CLI::App* Command = nullptr;           // the flash subcommand: its options are handed on to the lanes
  std::string Program = "/proc/self/exe";  // what a lane runs
};

// --parallel on the flash subcommand, and --host made repeatable (one unit each with --parallel).
void AddParallelOptions(CLI::App& command, ParallelOptions& options);

// The flash verb, with or without --parallel: traceFile is the shared --trace (with --parallel each
// lane writes FILE.laneN; without it the caller has opened it).
int RunFlashVerb(const FlashOptions& flash, const ParallelOptions& parallel, const std::string& traceFile,
                 std::ostream& out, std::ostream& err);

// One lane: the unit it writes ("/dev/ttyUSB0" or "192.168.1.10:23") and its program's arguments
// after argv[0].
struct LaneSpec {
  std::string Unit;
  std::vector<std::string> Args;
};

// What is known of a lane, from its events, its stderr and how it ended.
class LaneReport {
 public:
  LaneReport(int number, std::string unit) : Number_(number), Unit_(std::move(unit)) {}

  // An event from the lane's stdout, at the time since the run began (its progress is timed by it).
  void TakeEvent(const nlohmann::json& event, std::chrono::milliseconds at);
  // A line of its stdout that is no JSON object: the lane fails, whatever its exit code says.
  void TakeUnreadable(const std::string& line);
  // More of the lane's stderr (only its last 64 KiB are kept).
  void TakeStderr(const std::string& text);
  // How it ended: its exit code, or the signal that ended it (stopped: the signal was ours).
  void Exited(int code, std::chrono::milliseconds took);
  void Killed(int signal, bool stopped, std::chrono::milliseconds took);
  void NotStarted(const std::string& why);

  int Number() const { return Number_; }
  const std::string& Unit() const { return Unit_; }
  bool Ended() const { return Ended_; }
  bool Succeeded() const;
  bool Stopped() const { return Stopped_; }

  // The columns of the table: the unit's device name, before and after ("1.02 (2026/11/30)"), the
  // result ("ok", "failed: why", "stopped", "crashed (SIGSEGV)") and the time taken; "-" when unknown.
  std::string Device() const;
  std::string Before() const;
  std::string After() const;
  std::string Result() const;
  std::string Time() const;
  // What it is doing now, for its progress line.
  std::string Now() const;
  // The lane's stderr as it came, its lines without their "vqctl: ".
  std::vector<std::string> StderrLines() const;
  // The event that closes the lane in the --json stream.
  nlohmann::json ResultEvent() const;

 private:
  std::string Reason() const;

  int Number_;
  std::string Unit_;
  std::string Device_;
  std::string Before_, After_;
  std::optional<bool> Verified_;
  std::string Status_;          // the last news, for the progress line
  ProgressMeter Meter_;
  bool Downloading_ = false;
  bool Warned_ = false;         // it said a Ctrl-C now would leave its unit without firmware
  std::string Error_;           // the last error event's text
  std::string BadLine_;         // the first line that was no JSON object
  bool BadOutput_ = false;
  std::string Stderr_;
  bool Ended_ = false;
  std::optional<int> ExitCode_;
  int Signal_ = 0;
  bool Stopped_ = false;
  std::string NotStarted_;
  std::chrono::milliseconds Took_{0};
};

// The table that ends a run: LANE UNIT PORT BEFORE AFTER RESULT TIME, one row per lane.
std::string LaneTable(const std::vector<LaneReport>& lanes);

// The event of a lane with its tags in front: {"lane":N,"unit":"...", ...the event's own fields}.
nlohmann::ordered_json TaggedEvent(int lane, const std::string& unit, const nlohmann::json& event);

struct LanesResult {
  std::vector<LaneReport> Lanes;
  int StoppedBy = 0;  // the signal (SIGINT, SIGTERM) that stopped the run, or 0
  bool AllSucceeded() const;
};

// Runs program once per lane, each in a new folder of its own holding a copy of the settings file of
// the current folder, and follows them to their ends, printing as style says. The folders are gone
// afterwards. Each SIGINT and SIGTERM is handed on to the lanes while this runs: a lane still there
// stopGrace after a stop it must obey (a SIGTERM, a second SIGINT) is killed, as is every lane at a
// third SIGINT. The caller decides what the run's end is.
// The default grace outlasts a lane's wait for a restarting unit to take the command that starts its
// firmware again.
inline constexpr std::chrono::milliseconds kLaneStopGrace{40000};
LanesResult RunLanes(const std::string& program, const std::vector<LaneSpec>& lanes, ProgressStyle style,
                     std::ostream& out, std::chrono::milliseconds stopGrace = kLaneStopGrace);

}  // namespace vq
