#pragma once
// What vqmanager does before its first window, the same on every system: the command line checked
// whole (--help and --version answered, mistakes reported), the demo unit started and offered, the
// trace file opened and the firmware address set. The hosting of the windows (Qt, Win32) follows in
// each system's main.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/demo_unit.h"
#include "link/wire_trace.h"

namespace vq::app {

struct Program {
  CommandLine Line;
  DemoUnit Demo;                     // the simulated unit of --demo, ended with the program
  std::vector<std::string> Ports;    // tried first in both wizards
  std::unique_ptr<WireTrace> Trace;  // outlives every link that writes to it
};

// Reads the arguments (the program name excluded) into program and prepares it; messages go to
// standard output and error. checkDisplay: whether a missing display is a mistake here (Qt aborts
// without one). Returns the exit code when the program ends here, none when its windows follow.
std::optional<int> PrepareProgram(const std::vector<std::string>& args, Program& program, bool checkDisplay);

}  // namespace vq::app
