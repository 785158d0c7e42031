/*
 * Builds up what is known of one flashing lane while its process runs, and words it for the
 * progress line, the closing table and the JSON stream. RunLanes feeds a LaneReport: parsed events
 * go to TakeEvent, other stdout lines to TakeUnreadable and stderr to TakeStderr, until Exited,
 * Killed or NotStarted closes it. Those three set Ended_, and Result, Time and Now read
 * differently before and after it. LaneTable lays the reports out as text, and TaggedEvent puts a
 * lane's tags on an event.
 */
#include "cli/lane_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/exit_codes.h"
#include "cli/flash_command.h"
#include "cli/lane_process.h"
#include "cli/terminal_text.h"

namespace vq {

namespace {

using Ms = std::chrono::milliseconds;

// A lane's stderr kept for the table, its last part.
constexpr std::size_t kStderrKept = 64 * 1024;

// "1.02 (2026/11/30)", or the version alone; empty when the version is not known.
std::string KnownVersion(const std::string& version, const std::string& date) {
  return version.empty() ? std::string() : VersionText(version, date);
}

}  // namespace

std::string EventText(const nlohmann::json& event, const char* key) {
  const auto it = event.find(key);
  return it != event.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<long long> EventNumber(const nlohmann::json& event, const char* key) {
  const auto it = event.find(key);
  if (it == event.end() || !it->is_number()) return std::nullopt;
  // A float is cut toward zero, so 2.9 gives 2.
  return it->is_number_float() ? static_cast<long long>(it->get<double>()) : it->get<long long>();
}


void LaneReport::TakeUnreadable(const std::string& line) {
  // Tested before the flag is set, so the first bad line is the one kept, up to 120 bytes of it.
  if (!BadOutput_) BadLine_ = line.substr(0, 120);
  BadOutput_ = true;
}

void LaneReport::TakeEvent(const nlohmann::json& event, Ms at) {
  const std::string kind = EventText(event, "event");
  const std::string text = EventText(event, "text");
  if (kind == "unit") {
    Device_ = EventText(event, "device");
    Status_ = "unit " + Device_ + ", boot loader " + EventText(event, "bootLoader");
  } else if (kind == "before") {
    // An event without a device name must not wipe the one an earlier event gave.
    if (!EventText(event, "device").empty()) Device_ = EventText(event, "device");
    Before_ = KnownVersion(EventText(event, "version"), EventText(event, "date"));
    const std::string image = KnownVersion(EventText(event, "imageVersion"), EventText(event, "imageDate"));
    Status_ = (Before_.empty() ? "-" : Before_) + " -> " + (image.empty() ? "-" : image);
  } else if (kind == "image") {
    Status_ = "image " + EventText(event, "model") + " " + KnownVersion(EventText(event, "version"), EventText(event, "date"));
  } else if (kind == "start") {
    Meter_.Start(static_cast<int>(EventNumber(event, "blocks").value_or(0)), at);
    Downloading_ = true;
  } else if (kind == "progress") {
    // Progress may come without a start event; the meter is then started here from the event's
    // total, so that Update has a run to count in.
    if (!Downloading_) Meter_.Start(static_cast<int>(EventNumber(event, "total").value_or(0)), at);
    Downloading_ = true;
    Meter_.Update(static_cast<int>(EventNumber(event, "blocks").value_or(0)), at);
  } else if (kind == "done") {
    Downloading_ = false;
    Status_ = text;
  } else if (kind == "after") {
    After_ = KnownVersion(EventText(event, "version"), EventText(event, "date"));
    // Without a boolean field Verified_ stays unset, which After() shows as the bare version
    // rather than as "not verified".
    if (const auto it = event.find("verified"); it != event.end() && it->is_boolean()) Verified_ = it->get<bool>();
    Status_ = "after: " + After();
  } else if (kind == "warning") {
    // Status_ is left alone: Now() adds the warning to the bar while the download runs.
    Warned_ = true;
  } else if (kind == "error") {
    Downloading_ = false;
    Error_ = text;
    Status_ = "error: " + text;
  } else if (!text.empty()) {
    // A kind not named above still shows its text; one without text leaves the last status
    // standing.
    Status_ = text;
  }
}

void LaneReport::TakeStderr(const std::string& text) {
  Stderr_ += text;
  // Drops the oldest bytes: at 65,636 held, the first 100 go. The cut ignores line ends, so the
  // first line kept may be a fragment.
  if (Stderr_.size() > kStderrKept) Stderr_.erase(0, Stderr_.size() - kStderrKept);
}

void LaneReport::Exited(int code, Ms took) {
  Ended_ = true;
  ExitCode_ = code;
  Took_ = took;
}

// ExitCode_ stays empty here, and Signal_ stays 0 in Exited; Result() and ResultEvent() tell the
// two endings apart by that.
void LaneReport::Killed(int signal, bool stopped, Ms took) {
  Ended_ = true;
  Signal_ = signal;
  Stopped_ = stopped;
  Took_ = took;
}

void LaneReport::NotStarted(const std::string& why) {
  Ended_ = true;
  NotStarted_ = why;
}

bool LaneReport::Succeeded() const {
  // An empty ExitCode_ never equals 0, so a lane ended by a signal does not count as a success.
  return Ended_ && ExitCode_ == 0 && !BadOutput_ && NotStarted_.empty();
}

std::string LaneReport::Device() const { return Device_.empty() ? "-" : Device_; }
std::string LaneReport::Before() const { return Before_.empty() ? "-" : Before_; }

std::string LaneReport::After() const {
  if (After_.empty()) return "-";
  if (!Verified_) return After_;
  return After_ + (*Verified_ ? ", verified" : ", not verified");
}

// Picks the most telling cause: the last error event, then the last stderr line, then the
// unreadable output. Empty when the lane gave none of them.
std::string LaneReport::Reason() const {
  if (!Error_.empty()) return Error_;
  const auto lines = StderrLines();
  if (!lines.empty()) return lines.back();
  if (BadOutput_) return "unreadable output '" + BadLine_ + "'";
  return {};
}

// The order of the checks matters: ExitCode_ is dereferenced below, and it has a value only when
// the lane ended through Exited.
std::string LaneReport::Result() const {
  if (!Ended_) return "running";
  if (!NotStarted_.empty()) return "failed: could not start: " + NotStarted_;
  if (Signal_ != 0) return Stopped_ ? "stopped" : "crashed (" + SignalName(Signal_) + ")";
  const std::string reason = Reason();
  const std::string because = reason.empty() ? "" : ": " + reason;
  // Exit code 0 is overruled by unreadable output, in step with Succeeded().
  if (*ExitCode_ == kExitOk) return BadOutput_ ? "failed: unreadable output '" + BadLine_ + "'" : "ok";
  if (*ExitCode_ == kExitFailed) return "failed" + because;
  if (*ExitCode_ == kExitUsage) return "refused" + because;
  return "failed (exit " + std::to_string(*ExitCode_) + ")" + because;
}

std::string LaneReport::Time() const {
  if (!Ended_ || !NotStarted_.empty()) return "-";
  char text[32];
  // 12,345 ms reads "12.3 s".
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(Took_.count()) / 1000.0);
  return text;
}

std::string LaneReport::Now() const {
  if (Ended_) return Result() + (Time() == "-" ? "" : "  " + Time());
  if (Downloading_) return Meter_.BarLine(20) + (Warned_ ? "  going on: Ctrl-C again stops it" : "");
  return Status_.empty() ? "starting" : Status_;
}

// Splits on line ends and drops blank lines, also those left blank once the prefix is gone. A last
// line without a line end still counts: "vqctl: a\n\nb" gives "a" and "b".
std::vector<std::string> LaneReport::StderrLines() const {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < Stderr_.size()) {
    std::size_t end = Stderr_.find('\n', start);
    if (end == std::string::npos) end = Stderr_.size();
    std::string line = Stderr_.substr(start, end - start);
    if (line.starts_with("vqctl: ")) line.erase(0, 7);
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

nlohmann::json LaneReport::ResultEvent() const {
  // The columns use "-" for unknown; in JSON that becomes null.
  const auto known = [](const std::string& text) { return text == "-" ? nlohmann::json() : nlohmann::json(text); };
  const std::string result = Result();
  // "result" is the first word of the text, cut at a blank or colon: "crashed (SIGSEGV)" gives
  // "crashed", while "ok" has neither and stays whole. "after" takes After_ itself, because
  // After() would add the verified wording that has its own field. Seconds are rounded to tenths:
  // 12,345 ms becomes 123, then 12.3.
  nlohmann::json event{{"event", "result"},
                       {"ok", Succeeded()},
                       {"result", result.substr(0, result.find_first_of(" :"))},
                       {"text", result},
                       {"device", known(Device())},
                       {"before", known(Before())},
                       {"after", known(After_.empty() ? "-" : After_)},
                       {"seconds", std::round(static_cast<double>(Took_.count()) / 100.0) / 10},
                       {"stderr", Stderr_}};
  event["exitCode"] = ExitCode_ ? nlohmann::json(*ExitCode_) : nlohmann::json();
  event["signal"] = Signal_ ? nlohmann::json(SignalName(Signal_)) : nlohmann::json();
  // Left out altogether when the lane never said, unlike the fields that become null.
  if (Verified_) event["verified"] = *Verified_;
  return event;
}

std::string LaneTable(const std::vector<LaneReport>& lanes) {
  std::vector<std::vector<std::string>> rows{{"LANE", "UNIT", "PORT", "BEFORE", "AFTER", "RESULT", "TIME"}};
  for (const LaneReport& lane : lanes) {
    rows.push_back({std::to_string(lane.Number()), lane.Device(), lane.Unit(), lane.Before(), lane.After(),
                    lane.Result(), lane.Time()});
  }
  std::vector<std::size_t> widths(rows.front().size(), 0);
  for (auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      // Escaped in place before measuring, so the widths fit the text that is printed below.
      row[c] = EscapeControls(row[c]);
      widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
  }
  std::string table;
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      // The last column is not padded, which keeps trailing blanks off the lines.
      table += c + 1 < row.size() ? PadTo(row[c], widths[c]) + "  " : row[c];
    }
    table += "\n";
  }
  return table;
}

// ordered_json keeps the order of insertion, which is what puts the tags first. The event's own
// "lane" and "unit" are skipped, or they would overwrite the tags.
nlohmann::ordered_json TaggedEvent(int lane, const std::string& unit, const nlohmann::json& event) {
  nlohmann::ordered_json tagged{{"lane", lane}, {"unit", unit}};
  for (const auto& [key, value] : event.items()) {
    if (key != "lane" && key != "unit") tagged[key] = value;
  }
  return tagged;
}

}  // namespace vq
