#pragma once
// `vqctl ports`: the serial ports in the order the firmware wizard tries them, and whether this
// user can open each.

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "link/port_source.h"

namespace vq {

struct PortReport {
  ComPortInfo Port;
  std::string Access;
};

// The ports in the order they are tried: each given port once (see DistinctPortPaths), then the rest.
std::vector<PortReport> CollectPorts(const std::vector<std::string>& givenPorts);
nlohmann::json PortsToJson(const std::vector<PortReport>& ports);
// A table, one row per port; control characters in a value are escaped so no value splits its row.
void PrintPorts(const std::vector<PortReport>& ports, std::ostream& out);

// The verb: lists the ports (given ports first, each once) and returns the exit code: a given port
// that is missing or is no serial port fails the run, after its row was printed.
int RunPortsCommand(const std::vector<std::string>& givenPorts, bool json, std::ostream& out, std::ostream& err);

}  // namespace vq
