#pragma once
// How `vqctl flash --parallel` turns its options into lanes: one per given port and host, each this
// program again as `flash IMAGE --json` for that one unit, with the options that apply to every lane.

#include <optional>
#include <string>
#include <vector>

#include "cli/flash_command.h"

namespace vq {

struct ParallelOptions;

// One lane: the unit it writes ("/dev/ttyUSB0" or "192.168.1.10:23") and its program's arguments
// after argv[0].
struct LaneSpec {
  std::string Unit;
  std::vector<std::string> Args;
};

struct Lanes {
  std::vector<LaneSpec> Specs;
  std::optional<std::string> Usage;  // why they cannot run
};

// The --host values as given (several with --parallel).
std::vector<std::string> Hosts(const ParallelOptions& parallel);

// The lanes for these options; traceFile is the shared --trace (each lane writes FILE.laneN).
Lanes PlanLanes(const FlashOptions& flash, const ParallelOptions& parallel, const std::string& traceFile);

}  // namespace vq
