/*
 * Picks the places a search covers and words its failure; NoUnitText expects the list
 * SearchedPlaces returned for the same link options, as an empty one is reported as no port to
 * try.
 */
#include "cli/search_report.h"

#include <algorithm>

#include "cli/port_access.h"
#include "setup/setup_main.h"

namespace vq {

std::vector<std::string> SearchedPlaces(const LinkOptions& link) {
  if (link.Link == "tcp") return {TcpAddressText(link)};
  if (!link.Ports.empty()) return link.Ports;
  std::vector<std::string> places;
  for (const std::string& path : SetupSerialPaths(link.Ports)) {
    const bool given = std::find(link.Ports.begin(), link.Ports.end(), path) != link.Ports.end();
    // Ports that are busy or refused stay in the list, so NoUnitText can say why they gave no
    // unit.
    if (given || PortAccess(path) != kPortNotFound) places.push_back(path);
  }
  return places;
}

std::unique_ptr<CSetupMain> MakeSearchWizard(const std::vector<std::string>& givenPorts) {
  auto wizard = CSetupMain::Make(givenPorts);
  if (!givenPorts.empty()) wizard->SetOnlyPorts(givenPorts);
  return wizard;
}

std::string NoUnitText(const LinkOptions& link, const std::vector<std::string>& places, const std::string& within,
                       const std::string& why) {
  std::string text = "no unit found " + within;
  if (link.Link == "tcp") return why.empty() ? text : text + ": " + why;
  if (places.empty()) return text + ": no serial port is there to try (see vqctl ports)";
  std::string said;
  for (const std::string& path : places) {
    // Access is asked anew here, so the text tells the port's state at this moment, not during the
    // search.
    const std::string access = PortAccess(path);
    said += (said.empty() ? ": " : "; ") + path + (PortUnusable(access) ? ": " + access : " gave no answer");
  }
  return text + said;
}

}  // namespace vq
