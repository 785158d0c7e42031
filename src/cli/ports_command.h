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

std::vector<PortReport> CollectPorts(const std::vector<std::string>& givenPorts);
nlohmann::json PortsToJson(const std::vector<PortReport>& ports);
void PrintPorts(const std::vector<PortReport>& ports, std::ostream& out);

}  // namespace vq
