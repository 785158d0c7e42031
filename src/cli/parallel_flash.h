#pragma once
// `vqctl flash IMAGE --parallel --port A --port B --host X ...`: each given port and host is a unit of
// its own, written by a lane of its own. A lane is a child process, this program again as
// `flash IMAGE --json` for that one unit, in a working folder of its own (the settings file in the
// current folder is read and written by every run: lanes sharing it would race). The lanes' JSON
// events are followed as they come: one progress line per lane on the terminal, plain lines
// elsewhere, or with --json one stream of the lanes' events each tagged with its lane. A table of the
// lanes ends the run; the exit code is 0 only when every lane succeeded. A lane that fails, crashes
// or says something unreadable leaves the others running; each SIGINT and SIGTERM is handed to every
// lane, which takes it as a single flash does.

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/flash_command.h"
#include "cli/lane_plan.h"
#include "cli/lane_report.h"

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
