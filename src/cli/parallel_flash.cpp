#include "cli/parallel_flash.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>

#include "cli/exit_codes.h"
#include "cli/stop_signals.h"
#include "cli/link_options.h"
#include "cli/terminal_text.h"
#include "link/port_identity.h"
#include "shell/settings_file.h"

extern char** environ;

namespace vq {

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;
using namespace std::chrono_literals;

// A lane's stderr kept for the table, its last part; a line on its stdout longer than this is no event.
constexpr std::size_t kStderrKept = 64 * 1024;
constexpr std::size_t kLongestLine = 1024 * 1024;
// The progress lines on a terminal are redrawn at most this often.
constexpr Ms kRedrawEvery = 100ms;
// Options of the flash subcommand the lanes are not given as they stand.
const std::set<std::string> kNotHandedOn = {"--help", "--port", "--json", "--trace",
                                            "--parallel", "--host", "--link", "--tcp-port"};

std::string Str(const nlohmann::json& event, const char* key) {
  const auto it = event.find(key);
  return it != event.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<long long> Int(const nlohmann::json& event, const char* key) {
  const auto it = event.find(key);
  if (it == event.end() || !it->is_number()) return std::nullopt;
  return it->is_number_float() ? static_cast<long long>(it->get<double>()) : it->get<long long>();
}

// "1.02 (2026/11/30)", or the version alone; empty when the version is not known.
std::string KnownVersion(const std::string& version, const std::string& date) {
  return version.empty() ? std::string() : VersionText(version, date);
}

std::string Dump(const nlohmann::ordered_json& event) {
  // The lanes' texts come from units and file names: bytes that are not UTF-8 are replaced, never fatal.
  return event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The text cut to width columns on a terminal (one per UTF-8 character).
std::string FitToWidth(const std::string& text, std::size_t width) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (++columns > width) return text.substr(0, i);
  }
  return text;
}

std::string PadTo(const std::string& text, std::size_t width) {
  const std::size_t has = DisplayWidth(text);
  return has >= width ? text : text + std::string(width - has, ' ');
}

std::string SignalName(int signal) {
  const char* abbrev = sigabbrev_np(signal);
  return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(signal);
}

// ---- the lanes' folders ----------------------------------------------------------------------------

// A new folder per lane under one new folder in the temporary folder, each with a copy of the
// settings file of the current folder when there is one; all gone with this.
class LaneFolders {
 public:
  LaneFolders() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vqctl-lanes-XXXXXX";
    if (::mkdtemp(pattern.data())) {
      Root_ = pattern;
    } else {
      Why_ = std::strerror(errno);
    }
  }
  ~LaneFolders() {
    std::error_code ignored;
    if (!Root_.empty()) std::filesystem::remove_all(Root_, ignored);
  }
  LaneFolders(const LaneFolders&) = delete;
  LaneFolders& operator=(const LaneFolders&) = delete;

  // The lane's folder, or empty with why.
  std::string Make(int lane, std::string& why) const {
    if (Root_.empty()) {
      why = "no folder for the lanes in the temporary folder (" + Why_ + ")";
      return {};
    }
    const std::filesystem::path dir = std::filesystem::path(Root_) / std::to_string(lane);
    std::error_code ec;
    if (!std::filesystem::create_directory(dir, ec)) {
      why = "no folder for the lane (" + ec.message() + ")";
      return {};
    }
    // A settings file that cannot be copied is left out: the lane then starts from the defaults.
    if (std::filesystem::is_regular_file(kSettingsFileName, ec)) {
      std::filesystem::copy_file(kSettingsFileName, dir / kSettingsFileName, ec);
    }
    return dir.string();
  }

 private:
  std::string Root_;
  std::string Why_;
};

// ---- the lanes' processes --------------------------------------------------------------------------

struct LaneProcess {
  pid_t Pid = -1;
  int Out = -1;
  int Err = -1;
  std::string Partial;  // stdout read past the last line end
  Clock::time_point Started;
  bool Signalled = false;  // a stop was handed on to it

  bool Running() const { return Pid > 0; }
};

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Starts program with args in dir, its stdout and stderr on pipes and nothing on stdin; no shell.
bool Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
           LaneProcess& lane, std::string& why) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    why = std::strerror(errno);
    ::close(out[0]);
    ::close(out[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // A group of its own: the terminal's Ctrl-C reaches the lanes only as handed on, once per press.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> argv{"vqctl"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  const int failed = ::posix_spawn(&lane.Pid, program.c_str(), &actions, &attributes, pointers.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (failed != 0) {
    ::close(out[0]);
    ::close(err[0]);
    lane.Pid = -1;
    why = std::strerror(failed);
    return false;
  }
  // Read without waiting: a lane is drained once it has exited, whoever else holds its pipes.
  for (const int fd : {out[0], err[0]}) ::fcntl(fd, F_SETFL, O_NONBLOCK);
  lane.Out = out[0];
  lane.Err = err[0];
  lane.Started = Clock::now();
  return true;
}

// ---- what is shown while the lanes run ---------------------------------------------------------------

class LaneDisplay {
 public:
  LaneDisplay(ProgressStyle style, std::ostream& out, const std::vector<LaneReport>& lanes)
      : Style_(style), Out_(out), Lanes_(lanes), Printed_(lanes.size()), Decile_(lanes.size(), -1) {
    for (const LaneReport& lane : lanes) UnitWidth_ = std::max(UnitWidth_, DisplayWidth(EscapeControls(lane.Unit())));
  }

  void Started(std::size_t i, pid_t pid) {
    if (Style_ == ProgressStyle::Json) {
      Emit(i, {{"event", "started"}, {"pid", pid}});
      return;
    }
    Changed(i);
  }

  void Event(std::size_t i, const nlohmann::json& event) {
    if (Style_ == ProgressStyle::Json) {
      Emit(i, event);
      return;
    }
    if (Style_ == ProgressStyle::Lines && Str(event, "event") == "progress") {
      // On plain lines every tenth of the way, not every block.
      const int decile = static_cast<int>(Int(event, "percent").value_or(0) / 10);
      if (decile <= Decile_[i]) return;
      Decile_[i] = decile;
    }
    Changed(i);
  }

  void Ended(std::size_t i) {
    if (Style_ == ProgressStyle::Json) {
      Emit(i, Lanes_[i].ResultEvent());
      return;
    }
    Changed(i);
    if (Style_ == ProgressStyle::Bar) Draw();
  }

  // The progress lines on a terminal, when something changed and the last drawing is old enough.
  void Tick() {
    if (Style_ == ProgressStyle::Bar && Dirty_ && Clock::now() - DrawnAt_ >= kRedrawEvery) Draw();
  }

 private:
  std::string Line(std::size_t i) const {
    const LaneReport& lane = Lanes_[i];
    return EscapeControls("lane " + std::to_string(lane.Number()) + "  ") +
           PadTo(EscapeControls(lane.Unit()), UnitWidth_) + "  " + EscapeControls(lane.Now());
  }

  void Changed(std::size_t i) {
    if (Style_ == ProgressStyle::Bar) {
      Dirty_ = true;
      return;
    }
    // Plain lines: what a lane does now, when it is news.
    const std::string now = Lanes_[i].Now();
    if (now == Printed_[i]) return;
    Printed_[i] = now;
    Out_ << EscapeControls("lane " + std::to_string(Lanes_[i].Number()) + " (" + Lanes_[i].Unit() + "): " + now)
         << "\n"
         << std::flush;
  }

  void Draw() {
    winsize size{};
    const std::size_t columns = ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    std::string text;
    if (Drawn_) text += "\x1b[" + std::to_string(Lanes_.size()) + "A";
    // One row each, never wider than the terminal: a wrapped row would move what the cursor goes back over.
    for (std::size_t i = 0; i < Lanes_.size(); ++i) text += "\r" + FitToWidth(Line(i), columns - 1) + "\x1b[K\n";
    Out_ << text << std::flush;
    Drawn_ = true;
    Dirty_ = false;
    DrawnAt_ = Clock::now();
  }

  void Emit(std::size_t i, const nlohmann::json& event) {
    Out_ << Dump(TaggedEvent(Lanes_[i].Number(), Lanes_[i].Unit(), event)) << "\n" << std::flush;
  }

  ProgressStyle Style_;
  std::ostream& Out_;
  const std::vector<LaneReport>& Lanes_;
  std::vector<std::string> Printed_;
  std::vector<int> Decile_;
  std::size_t UnitWidth_ = 0;
  bool Drawn_ = false;
  bool Dirty_ = false;
  Clock::time_point DrawnAt_{};
};

// ---- the verb ------------------------------------------------------------------------------------------

std::vector<std::string> Hosts(const ParallelOptions& parallel) {
  const CLI::Option* host = parallel.Command ? parallel.Command->get_option_no_throw("--host") : nullptr;
  return host ? host->results() : std::vector<std::string>{};
}

// The flash subcommand's options as given, for a lane: "--timeout=2", "--fetch=true".
std::vector<std::string> HandedOn(const CLI::App* command) {
  std::vector<std::string> args;
  if (!command) return args;
  for (const CLI::Option* option : command->get_options()) {
    if (option->count() == 0 || !option->nonpositional() || kNotHandedOn.count(option->get_name())) continue;
    for (const std::string& value : option->results()) args.push_back(option->get_name() + "=" + value);
  }
  return args;
}

std::string Absolute(const std::string& path) {
  return std::filesystem::absolute(path).lexically_normal().string();
}

// The same port twice is one unit, whatever the path names it by.
std::string SamePort(const std::string& port) {
  std::error_code ec;
  const auto canonical = std::filesystem::weakly_canonical(port, ec);
  return ec ? port : canonical.string();
}

struct Lanes {
  std::vector<LaneSpec> Specs;
  std::optional<std::string> Usage;  // why they cannot run
};

Lanes PlanLanes(const FlashOptions& flash, const ParallelOptions& parallel, const std::string& traceFile) {
  Lanes plan;
  const std::vector<std::string> hosts = Hosts(parallel);
  const std::vector<std::string>& ports = flash.Link.Ports;
  if (ports.empty() && hosts.empty()) {
    plan.Usage = "--parallel needs the units: a --port or a --host for each";
    return plan;
  }
  if (flash.Link.Link == "tcp" && !ports.empty()) {
    plan.Usage = "--port names a serial port: with --parallel, --link says how the --port units are reached "
                 "(usb or rs232); each --host is reached over TCP/IP";
    return plan;
  }
  if (flash.Link.TcpPort && hosts.empty()) {
    plan.Usage = "--tcp-port goes with --host";
    return plan;
  }

  std::vector<FlashOptions> each;
  for (const std::string& port : ports) {
    FlashOptions lane = flash;
    lane.Link = LinkOptions{flash.Link.Link, {port}, {}, std::nullopt};
    each.push_back(lane);
  }
  for (const std::string& host : hosts) {
    FlashOptions lane = flash;
    lane.Link = LinkOptions{"tcp", {}, host, flash.Link.TcpPort};
    each.push_back(lane);
  }

  const std::vector<std::string> handedOn = HandedOn(parallel.Command);
  std::set<std::string> units;
  for (std::size_t i = 0; i < each.size(); ++i) {
    const FlashOptions& lane = each[i];
    if (auto why = CheckFlashUsage(lane)) {
      plan.Usage = *why;
      return plan;
    }
    const bool tcp = lane.Link.Link == "tcp";
    LaneSpec spec;
    spec.Unit = tcp ? TcpAddressText(lane.Link) : lane.Link.Ports.front();
    // One unit however its address or path is written.
    const std::string key = tcp ? std::to_string(DottedAddressValue(lane.Link.Host).value_or(0)) + ":" +
                                      std::to_string(lane.Link.TcpPort.value_or(kDefaultTcpPort))
                                : SamePort(spec.Unit);
    if (!units.insert(key).second) {
      plan.Usage = "the unit " + EscapeControls(spec.Unit) + " is given twice: one lane per unit";
      return plan;
    }
    spec.Args = {"flash"};
    if (!lane.ImagePath.empty()) spec.Args.push_back(Absolute(lane.ImagePath));
    spec.Args.push_back("--json");
    if (tcp) {
      spec.Args.insert(spec.Args.end(), {"--link", "tcp", "--host", lane.Link.Host});
      if (lane.Link.TcpPort) spec.Args.push_back("--tcp-port=" + std::to_string(*lane.Link.TcpPort));
    } else {
      // A lane runs in a folder of its own: a relative path would name nothing there.
      const std::string& port = lane.Link.Ports.front();
      spec.Args.push_back("--port=" + (SerialNumberNamed(port) ? port : std::filesystem::absolute(port).string()));
      if (lane.Link.Link != "usb") spec.Args.push_back("--link=" + lane.Link.Link);
    }
    spec.Args.insert(spec.Args.end(), handedOn.begin(), handedOn.end());
    if (!traceFile.empty()) spec.Args.push_back("--trace=" + Absolute(traceFile) + ".lane" + std::to_string(i + 1));
    plan.Specs.push_back(std::move(spec));
  }
  return plan;
}

}  // namespace

// ---- LaneReport ------------------------------------------------------------------------------------------

void LaneReport::TakeUnreadable(const std::string& line) {
  if (!BadOutput_) BadLine_ = line.substr(0, 120);
  BadOutput_ = true;
}

void LaneReport::TakeEvent(const nlohmann::json& event, Ms at) {
  const std::string kind = Str(event, "event");
  const std::string text = Str(event, "text");
  if (kind == "unit") {
    Device_ = Str(event, "device");
    Status_ = "unit " + Device_ + ", boot loader " + Str(event, "bootLoader");
  } else if (kind == "before") {
    if (!Str(event, "device").empty()) Device_ = Str(event, "device");
    Before_ = KnownVersion(Str(event, "version"), Str(event, "date"));
    const std::string image = KnownVersion(Str(event, "imageVersion"), Str(event, "imageDate"));
    Status_ = (Before_.empty() ? "-" : Before_) + " -> " + (image.empty() ? "-" : image);
  } else if (kind == "image") {
    Status_ = "image " + Str(event, "model") + " " + KnownVersion(Str(event, "version"), Str(event, "date"));
  } else if (kind == "start") {
    Meter_.Start(static_cast<int>(Int(event, "blocks").value_or(0)), at);
    Downloading_ = true;
  } else if (kind == "progress") {
    if (!Downloading_) Meter_.Start(static_cast<int>(Int(event, "total").value_or(0)), at);
    Downloading_ = true;
    Meter_.Update(static_cast<int>(Int(event, "blocks").value_or(0)), at);
  } else if (kind == "done") {
    Downloading_ = false;
    Status_ = text;
  } else if (kind == "after") {
    After_ = KnownVersion(Str(event, "version"), Str(event, "date"));
    if (const auto it = event.find("verified"); it != event.end() && it->is_boolean()) Verified_ = it->get<bool>();
    Status_ = "after: " + After();
  } else if (kind == "warning") {
    Warned_ = true;
  } else if (kind == "error") {
    Downloading_ = false;
    Error_ = text;
    Status_ = "error: " + text;
  } else if (!text.empty()) {
    Status_ = text;
  }
}

void LaneReport::TakeStderr(const std::string& text) {
  Stderr_ += text;
  if (Stderr_.size() > kStderrKept) Stderr_.erase(0, Stderr_.size() - kStderrKept);
}

void LaneReport::Exited(int code, Ms took) {
  Ended_ = true;
  ExitCode_ = code;
  Took_ = took;
}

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
  return Ended_ && ExitCode_ == 0 && !BadOutput_ && NotStarted_.empty();
}

std::string LaneReport::Device() const { return Device_.empty() ? "-" : Device_; }
std::string LaneReport::Before() const { return Before_.empty() ? "-" : Before_; }

std::string LaneReport::After() const {
  if (After_.empty()) return "-";
  if (!Verified_) return After_;
  return After_ + (*Verified_ ? ", verified" : ", not verified");
}

std::string LaneReport::Reason() const {
  if (!Error_.empty()) return Error_;
  const auto lines = StderrLines();
  if (!lines.empty()) return lines.back();
  if (BadOutput_) return "unreadable output '" + BadLine_ + "'";
  return {};
}

std::string LaneReport::Result() const {
  if (!Ended_) return "running";
  if (!NotStarted_.empty()) return "failed: could not start: " + NotStarted_;
  if (Signal_ != 0) return Stopped_ ? "stopped" : "crashed (" + SignalName(Signal_) + ")";
  const std::string reason = Reason();
  const std::string because = reason.empty() ? "" : ": " + reason;
  if (*ExitCode_ == kExitOk) return BadOutput_ ? "failed: unreadable output '" + BadLine_ + "'" : "ok";
  if (*ExitCode_ == kExitFailed) return "failed" + because;
  if (*ExitCode_ == kExitUsage) return "refused" + because;
  return "failed (exit " + std::to_string(*ExitCode_) + ")" + because;
}

std::string LaneReport::Time() const {
  if (!Ended_ || !NotStarted_.empty()) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(Took_.count()) / 1000.0);
  return text;
}

std::string LaneReport::Now() const {
  if (Ended_) return Result() + (Time() == "-" ? "" : "  " + Time());
  if (Downloading_) return Meter_.BarLine(20) + (Warned_ ? "  going on: Ctrl-C again stops it" : "");
  return Status_.empty() ? "starting" : Status_;
}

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
  const auto known = [](const std::string& text) { return text == "-" ? nlohmann::json() : nlohmann::json(text); };
  const std::string result = Result();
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
      row[c] = EscapeControls(row[c]);
      widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
  }
  std::string table;
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      table += c + 1 < row.size() ? PadTo(row[c], widths[c]) + "  " : row[c];
    }
    table += "\n";
  }
  return table;
}

nlohmann::ordered_json TaggedEvent(int lane, const std::string& unit, const nlohmann::json& event) {
  nlohmann::ordered_json tagged{{"lane", lane}, {"unit", unit}};
  for (const auto& [key, value] : event.items()) {
    if (key != "lane" && key != "unit") tagged[key] = value;
  }
  return tagged;
}

bool LanesResult::AllSucceeded() const {
  return !Lanes.empty() && std::all_of(Lanes.begin(), Lanes.end(), [](const LaneReport& l) { return l.Succeeded(); });
}

// ---- running the lanes -----------------------------------------------------------------------------------

LanesResult RunLanes(const std::string& program, const std::vector<LaneSpec>& specs, ProgressStyle style,
                     std::ostream& out, Ms stopGrace) {
  LanesResult result;
  for (std::size_t i = 0; i < specs.size(); ++i) result.Lanes.emplace_back(static_cast<int>(i + 1), specs[i].Unit);
  LaneDisplay display(style, out, result.Lanes);
  StopSignals signals;
  const LaneFolders folders;
  std::vector<LaneProcess> procs(specs.size());
  const Clock::time_point begun = Clock::now();
  const auto since = [](Clock::time_point from) { return std::chrono::duration_cast<Ms>(Clock::now() - from); };

  for (std::size_t i = 0; i < specs.size(); ++i) {
    std::string why;
    const std::string dir = folders.Make(static_cast<int>(i + 1), why);
    if (dir.empty() || !Spawn(program, specs[i].Args, dir, procs[i], why)) {
      result.Lanes[i].NotStarted(why);
      display.Ended(i);
      continue;
    }
    display.Started(i, procs[i].Pid);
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
  const auto drain = [&](std::size_t i, bool isOut) {
    LaneProcess& p = procs[i];
    int& fd = isOut ? p.Out : p.Err;
    char buffer[65536];
    for (;;) {
      const ssize_t n = fd >= 0 ? ::read(fd, buffer, sizeof buffer) : 0;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      if (n <= 0) {
        if (isOut && !p.Partial.empty()) takeLine(i, std::exchange(p.Partial, {}));
        CloseFd(fd);
        return;
      }
      if (!isOut) {
        result.Lanes[i].TakeStderr(std::string(buffer, static_cast<std::size_t>(n)));
        continue;
      }
      p.Partial.append(buffer, static_cast<std::size_t>(n));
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
    std::vector<pollfd> fds{{signals.Fd(), POLLIN, 0}};
    std::vector<std::pair<std::size_t, bool>> owners{{0, false}};  // lane, stdout?
    bool running = false;
    for (std::size_t i = 0; i < procs.size(); ++i) {
      LaneProcess& p = procs[i];
      if (!p.Running()) continue;
      running = true;
      for (const bool isOut : {true, false}) {
        if ((isOut ? p.Out : p.Err) < 0) continue;
        fds.push_back({isOut ? p.Out : p.Err, POLLIN, 0});
        owners.emplace_back(i, isOut);
      }
    }
    if (!running) break;

    // Short waits: a lane's end is seen by its exit, not only by its pipes closing (something it
    // started may hold them).
    Ms wait = kRedrawEvery;
    if (killAt) wait = std::min(wait, std::max(Ms(0), std::chrono::duration_cast<Ms>(*killAt - Clock::now())));
    ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));

    // Each stop is handed on to every lane, which takes it as a single flash does: a first Ctrl-C during
    // its transfer is only warned about. A lane that outlasts the grace after a stop it must obey, or
    // a stop beyond that, is killed.
    for (const int signal : signals.Take()) {
      const bool obeyed = signal != kStopInterrupt || ++interrupts >= 2;
      const bool insisted = signal == kStopInterrupt ? interrupts >= 3 : killAt.has_value();
      for (LaneProcess& p : procs) {
        if (!p.Running()) continue;
        ::kill(p.Pid, insisted ? SIGKILL : signal);
        p.Signalled = true;
      }
      if (obeyed && !killAt) killAt = Clock::now() + stopGrace;
      lastStop = signal;
    }
    if (killAt && Clock::now() >= *killAt) {
      for (LaneProcess& p : procs) {
        if (p.Running()) ::kill(p.Pid, SIGKILL);
      }
      killAt.reset();
    }

    for (std::size_t f = 1; f < fds.size(); ++f) {
      if (fds[f].revents & (POLLIN | POLLHUP | POLLERR)) drain(owners[f].first, owners[f].second);
    }

    // A lane that has exited: what its pipes still hold is read, then it is done.
    for (std::size_t i = 0; i < procs.size(); ++i) {
      LaneProcess& p = procs[i];
      int status = 0;
      if (!p.Running() || ::waitpid(p.Pid, &status, WNOHANG) != p.Pid) continue;
      p.Pid = -1;
      for (const bool isOut : {true, false}) {
        drain(i, isOut);
        if (isOut && !p.Partial.empty()) takeLine(i, std::exchange(p.Partial, {}));
        CloseFd(isOut ? p.Out : p.Err);
      }
      if (WIFSIGNALED(status)) {
        result.Lanes[i].Killed(WTERMSIG(status), p.Signalled, since(p.Started));
      } else {
        result.Lanes[i].Exited(WEXITSTATUS(status), since(p.Started));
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
                 "succeeded; Ctrl-C stops them all):\n"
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
