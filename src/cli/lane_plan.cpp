/*
 * Turns one parallel flash command into argument lists, one per unit, or into a usage text when
 * the options do not fit together. PlanLanes first rejects combinations of options, then makes a
 * single-unit copy of the flash options for each port and host, ports first. Each copy is checked
 * by CheckFlashUsage and against the units already seen before its arguments are written out, so
 * the first bad unit ends the planning.
 */
#include "cli/lane_plan.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "cli/link_options.h"
#include "cli/parallel_flash.h"
#include "cli/terminal_text.h"
#include "link/port_identity.h"

namespace vq {

namespace {

// Options of the flash subcommand the lanes are not given as they stand.
const std::set<std::string> kNotHandedOn = {"--help", "--port", "--json", "--trace",
                                            "--parallel", "--host", "--link", "--tcp-port"};

// The flash subcommand's options as given, for a lane: "--timeout=2", "--fetch=true".
std::vector<std::string> HandedOn(const CLI::App* command) {
  // Options not given and positionals are skipped; PlanLanes adds the image itself. An option with
  // several values yields one argument per value, and the = form keeps a value that begins with a
  // dash from being read as an option.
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
  // Symbolic links are resolved as far as the path exists, so a link and the device it points to
  // compare equal; on an error the text as given is compared.
  const auto canonical = std::filesystem::weakly_canonical(port, ec);
  return ec ? port : canonical.string();
}

}  // namespace

std::vector<std::string> Hosts(const ParallelOptions& parallel) {
  const CLI::Option* host = parallel.Command ? parallel.Command->get_option_no_throw("--host") : nullptr;
  return host ? host->results() : std::vector<std::string>{};
}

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
    // Each copy holds exactly one unit, so CheckFlashUsage judges it like a command for that unit
    // alone.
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
    // insert gives false for a key already there. Lanes planned earlier stay in Specs, so a caller
    // has to look at Usage first.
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
      // A serial number is not a path and is passed on as given.
      spec.Args.push_back("--port=" + (SerialNumberNamed(port) ? port : std::filesystem::absolute(port).string()));
      if (lane.Link.Link != "usb") spec.Args.push_back("--link=" + lane.Link.Link);
    }
    spec.Args.insert(spec.Args.end(), handedOn.begin(), handedOn.end());
    // Numbering runs over ports, then hosts: with two ports and one host, the host's trace ends in
    // .lane3.
    if (!traceFile.empty()) spec.Args.push_back("--trace=" + Absolute(traceFile) + ".lane" + std::to_string(i + 1));
    plan.Specs.push_back(std::move(spec));
  }
  return plan;
}

}  // namespace vq
