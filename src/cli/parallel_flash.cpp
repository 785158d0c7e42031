#include "cli/parallel_flash.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "cli/exit_codes.h"
#include "cli/lane_display.h"
#include "cli/lane_folders.h"
#include "cli/lane_process.h"
#include "cli/stop_signals.h"
#include "cli/terminal_text.h"

namespace vq {

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// A line on a lane's stdout longer than this is no event.
constexpr std::size_t kLongestLine = 1024 * 1024;

// A running lane: its process, what it has said, since when, and whether a stop was handed on to it.
struct Lane {
  LaneProcess Process;
  std::string Partial;  // stdout read past the last line end
  Clock::time_point Started;
  bool Signalled = false;
};

}  // namespace

bool LanesResult::AllSucceeded() const {
  return !Lanes.empty() && std::all_of(Lanes.begin(), Lanes.end(), [](const LaneReport& l) { return l.Succeeded(); });
}

LanesResult RunLanes(const std::string& program, const std::vector<LaneSpec>& specs, ProgressStyle style,
                     std::ostream& out, Ms stopGrace) {
  LanesResult result;
  for (std::size_t i = 0; i < specs.size(); ++i) result.Lanes.emplace_back(static_cast<int>(i + 1), specs[i].Unit);
  LaneDisplay display(style, out, result.Lanes);
  StopSignals signals;
  const LaneFolders folders;
  std::vector<Lane> lanes(specs.size());
  std::vector<LaneProcess*> procs;
  for (Lane& lane : lanes) procs.push_back(&lane.Process);
  const Clock::time_point begun = Clock::now();
  const auto since = [](Clock::time_point from) { return std::chrono::duration_cast<Ms>(Clock::now() - from); };

  for (std::size_t i = 0; i < specs.size(); ++i) {
    std::string why;
    const std::string dir = folders.Make(static_cast<int>(i + 1), why);
    if (dir.empty() || !lanes[i].Process.Start(program, specs[i].Args, dir, why)) {
      result.Lanes[i].NotStarted(why);
      display.Ended(i);
      continue;
    }
    lanes[i].Started = Clock::now();
    display.Started(i, lanes[i].Process.Id());
  }

  const auto takeLine = [&](std::size_t i, const std::string& line) {
    const auto event = nlohmann::json::parse(line, nullptr, false);
    if (event.is_object()) {
      result.Lanes[i].TakeEvent(event, since(begun));
      display.Event(i, event);
    } else {
      result.Lanes[i].TakeUnreadable(line);
      display.Event(i, {{"event", "unreadable"}, {"text", line.substr(0, 120)}});
    }
  };

  // What a lane's pipe holds now; at its end the rest of its stdout is a line too.
  const auto drain = [&](std::size_t i, LanePipe pipe) {
    Lane& p = lanes[i];
    std::string chunk;
    for (;;) {
      const PipeRead got = p.Process.Read(pipe, chunk);
      if (got == PipeRead::Empty) return;
      if (got == PipeRead::Closed) {
        if (pipe == LanePipe::Out && !p.Partial.empty()) takeLine(i, std::exchange(p.Partial, {}));
        return;
      }
      if (pipe == LanePipe::Err) {
        result.Lanes[i].TakeStderr(chunk);
        continue;
      }
      p.Partial += chunk;
      for (auto end = p.Partial.find('\n'); end != std::string::npos; end = p.Partial.find('\n')) {
        std::string line = p.Partial.substr(0, end);
        p.Partial.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        takeLine(i, line);
      }
      if (p.Partial.size() > kLongestLine) takeLine(i, std::exchange(p.Partial, {}));
    }
  };

  std::optional<Clock::time_point> killAt;
  int interrupts = 0;
  int lastStop = 0;
  for (;;) {
    if (std::none_of(lanes.begin(), lanes.end(), [](const Lane& l) { return l.Process.Running(); })) break;

    // Short waits: a lane's end is seen by its exit, not only by its pipes closing (something it
    // started may hold them).
    Ms wait = LaneDisplay::kRedrawEvery;
    if (killAt) wait = std::min(wait, std::max(Ms(0), std::chrono::duration_cast<Ms>(*killAt - Clock::now())));
    const std::vector<LaneReady> ready = WaitForLanes(procs, signals, wait);

    // Each stop is handed on to every lane, which takes it as a single flash does: a first Ctrl-C during
    // its transfer is only warned about. A lane that outlasts the grace after a stop it must obey, or
    // a stop beyond that, is killed.
    for (const int signal : signals.Take()) {
      const bool obeyed = signal != kStopInterrupt || ++interrupts >= 2;
      const bool insisted = signal == kStopInterrupt ? interrupts >= 3 : killAt.has_value();
      for (Lane& p : lanes) {
        if (!p.Process.Running()) continue;
        if (insisted) {
          p.Process.Kill();
        } else {
          p.Process.Stop(signal);
        }
        p.Signalled = true;
      }
      if (obeyed && !killAt) killAt = Clock::now() + stopGrace;
      lastStop = signal;
    }
    if (killAt && Clock::now() >= *killAt) {
      for (Lane& p : lanes) p.Process.Kill();
      killAt.reset();
    }

    for (const LaneReady& r : ready) drain(r.Lane, r.Pipe);

    // A lane that has exited: what its pipes still hold is read, then it is done.
    for (std::size_t i = 0; i < lanes.size(); ++i) {
      Lane& p = lanes[i];
      const std::optional<LaneExit> exit = p.Process.Reap();
      if (!exit) continue;
      for (const LanePipe pipe : {LanePipe::Out, LanePipe::Err}) {
        drain(i, pipe);
        if (pipe == LanePipe::Out && !p.Partial.empty()) takeLine(i, std::exchange(p.Partial, {}));
        p.Process.Close(pipe);
      }
      if (exit->BySignal) {
        result.Lanes[i].Killed(exit->Code, p.Signalled, since(p.Started));
      } else {
        result.Lanes[i].Exited(exit->Code, since(p.Started));
      }
      display.Ended(i);
    }
    display.Tick();
  }
  // The run ends by the stop when a lane ended by it; lanes that went on to the end leave it a normal run.
  for (const LaneReport& lane : result.Lanes) {
    if (lane.Stopped()) result.StoppedBy = lastStop;
  }
  return result;
}

void AddParallelOptions(CLI::App& command, ParallelOptions& options) {
  options.Command = &command;
  command.add_flag("--parallel", options.Enabled,
                   "Write every unit given by --port and --host at once, one lane each, and end with a table");
  command.footer(command.get_footer() +
                 "\nSeveral units at once, one lane each, with a table at the end (exit 0 only when every lane\n"
                 "succeeded; each Ctrl-C reaches every lane, which takes it as a single flash does):\n"
                 "  vqctl flash new.vqf --parallel --port /dev/ttyUSB0 --port /dev/ttyUSB1 --host 192.168.1.100");
  if (CLI::Option* host = command.get_option_no_throw("--host")) {
    // Once without --parallel (checked when the verb runs); with it, a unit each time.
    host->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    host->description("The unit's IPv4 address (with --link tcp); with --parallel a unit of its own, may be repeated");
  }
}

int RunFlashVerb(const FlashOptions& flash, const ParallelOptions& parallel, const std::string& traceFile,
                 std::ostream& out, std::ostream& err) {
  const auto usage = [&](const std::string& why) {
    err << "vqctl: " << why << " (see vqctl flash --help)\n";
    return kExitUsage;
  };
  if (!parallel.Enabled) {
    if (Hosts(parallel).size() > 1) return usage("--host is given once; for several units at once add --parallel");
    return RunFlashCommand(flash, out, err);
  }
  const Lanes plan = PlanLanes(flash, parallel, traceFile);
  if (plan.Usage) return usage(*plan.Usage);

  const LanesResult result = RunLanes(parallel.Program, plan.Specs, flash.Style, out);
  if (flash.Style != ProgressStyle::Json) {
    out << "\n" << LaneTable(result.Lanes);
    const auto failed = std::count_if(result.Lanes.begin(), result.Lanes.end(),
                                      [](const LaneReport& lane) { return !lane.Succeeded(); });
    if (failed == 0 && flash.DryRun) {
      out << "All " << result.Lanes.size() << " units found; dry run: nothing was written.\n";
    } else if (failed == 0) {
      out << "All " << result.Lanes.size() << " lanes succeeded.\n";
    } else {
      out << failed << " of " << result.Lanes.size() << " lanes did not succeed.\n";
    }
    out << std::flush;
  }
  // Each lane's own words on stderr, after everything else, with the lane they came from.
  for (const LaneReport& lane : result.Lanes) {
    for (const std::string& line : lane.StderrLines()) {
      err << "vqctl: lane " << lane.Number() << " (" << EscapeControls(lane.Unit()) << "): " << EscapeControls(line)
          << "\n";
    }
  }
  err << std::flush;
  if (result.StoppedBy != 0) {
    // Stopped from outside: the run ends the way that signal ends a program.
    EndBySignal(result.StoppedBy);
  }
  return result.AllSucceeded() ? kExitOk : kExitFailed;
}

}  // namespace vq
