/*
 * Turns the argument list into a prepared Program or an exit code. Parse errors, help, version and
 * unknown arguments are settled in that order, before the demo unit or the trace file is touched.
 * The display check, the demo unit, the trace and the firmware address follow, and the first step
 * that fails ends the preparation with its own message and code.
 */
#include "app/program.h"

#include <cstdio>
#include <cstdlib>

#include "firmware/download_pages.h"
#include "vq_version.h"

namespace vq::app {

std::optional<int> PrepareProgram(const std::vector<std::string>& args, Program& program, bool checkDisplay) {
  // The assignment yields program.Line itself, so this reference stays valid after the parsed
  // temporary is gone.
  const CommandLine& line = program.Line = ParseCommandLine(args);
  if (!line.Error.empty()) {
    std::fprintf(stderr, "vqmanager: %s\n", line.Error.c_str());
    return 2;
  }
  if (line.Help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (line.Version) {
    std::printf("vqmanager %s\n", VQ_VERSION);
    return 0;
  }
  if (!line.Unknown.empty()) {
    const std::string& first = line.Unknown.front();
    std::fprintf(stderr, "vqmanager: %s %s (see --help)\n",
                 first.starts_with("-") ? "unknown option" : "unexpected argument", first.c_str());
    return 2;
  }
  if (checkDisplay) {
    if (const auto missing = MissingDisplay(line, [](const char* name) { return std::getenv(name); })) {
      std::fprintf(stderr, "vqmanager: %s\n", missing->c_str());
      return 1;
    }
  }

  // Set before the demo block, because OfferDemoUnit is handed this list.
  program.Ports = line.Ports;
  if (line.Demo) {
    std::string error;
    if (!program.Demo.Start(FindVqsim(OwnExecutable()), error)) {
      std::fprintf(stderr, "vqmanager: --demo: %s\n", error.c_str());
      return 1;
    }
    if (!OfferDemoUnit(program.Demo, program.Ports)) {
      std::fprintf(stderr, "vqmanager: --demo: the simulated unit's TCP/IP address %s cannot be read\n",
                   program.Demo.TcpEndpoint().c_str());
      return 1;
    }
    if (program.Demo.SerialLink().empty()) {
      std::printf("vqmanager: the simulated unit is on TCP/IP %s\n", program.Demo.TcpEndpoint().c_str());
    } else {
      std::printf("vqmanager: the simulated unit is on the serial port %s and on TCP/IP %s\n",
                  program.Demo.SerialLink().c_str(), program.Demo.TcpEndpoint().c_str());
    }
    // Output to a pipe or file is buffered, and the windows may stay open for long: without the
    // flush a reader would wait for the address.
    std::fflush(stdout);
  }

  if (!line.Trace.empty()) {
    std::string why;
    program.Trace = WireTrace::Create(line.Trace, why);
    if (!program.Trace) {
      std::fprintf(stderr, "vqmanager: cannot write the trace %s: %s\n", line.Trace.c_str(), why.c_str());
      return 2;
    }
    // The sink gets a plain pointer, while program keeps the ownership.
    SetWireTraceSink(program.Trace.get());
  }

  if (!line.FirmwareUrl.empty()) SetFirmwareUrl(line.FirmwareUrl);
  return std::nullopt;
}

}  // namespace vq::app
