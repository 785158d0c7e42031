#include "cli/vqctl_app.h"

#include <CLI/CLI.hpp>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/ports_command.h"
#include "vq_version.h"

namespace vq {

namespace {

// What every verb may be given, before or after its name.
struct SharedOptions {
  std::vector<std::string> Ports;
  bool Json = false;
};

}  // namespace

int RunVqctl(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app("Maintenance of VQ-VELKOR9 video matrix switchers from a terminal.", "vqctl");
  app.set_version_flag("--version", std::string("vqctl ") + VQ_VERSION);
  app.require_subcommand(1);
  app.fallthrough();

  SharedOptions shared;
  app.add_option("--port", shared.Ports, "A serial port to try first (a device path); may be repeated")
      ->type_name("PATH");
  app.add_flag("--json", shared.Json, "Print the result as JSON");

  std::function<int()> verb;
  CLI::App* ports = app.add_subcommand("ports", "List the serial ports in the order they are tried");
  ports->callback([&] {
    verb = [&] {
      const auto reports = CollectPorts(shared.Ports);
      if (shared.Json) {
        // Paths and device strings are bytes, not always UTF-8: a bad sequence is replaced, not fatal.
        out << PortsToJson(reports).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
      } else {
        PrintPorts(reports, out);
      }
      return kExitOk;
    };
  });

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      app.exit(e, out, err);  // --help, --version
      return kExitOk;
    }
    err << "vqctl: " << e.what() << " (see vqctl --help)\n";
    return kExitUsage;
  }
  return verb ? verb() : kExitUsage;
}

}  // namespace vq
