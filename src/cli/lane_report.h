#pragma once
// What `vqctl flash --parallel` knows of each lane, from the JSON events on its stdout, its stderr and
// how it ended, and the table of the lanes that ends the run.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/progress_meter.h"

namespace vq {

// A field of a lane's event: its text, or its number (a fraction cut off); empty or none when the
// event has no such field of that kind.
std::string EventText(const nlohmann::json& event, const char* key);
std::optional<long long> EventNumber(const nlohmann::json& event, const char* key);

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

}  // namespace vq
