#pragma once
// What a technician is told while vqctl looks for a unit and when it found none: the ports tried, and
// for each why it gave no unit, in the words `vqctl ports` uses.

#include <memory>
#include <string>
#include <vector>

#include "cli/link_options.h"

namespace vq {

class CSetupMain;

// The serial ports a search goes round: the given ones alone, or when none are given, the setup
// wizard's list where a device exists. Over TCP/IP the unit's address.
std::vector<std::string> SearchedPlaces(const LinkOptions& link);

// The setup wizard that searches those places: with ports given it touches no other port, since
// another device (a modem, an instrument) may sit on the rest.
std::unique_ptr<CSetupMain> MakeSearchWizard(const std::vector<std::string>& givenPorts);

// "no unit found within 3 seconds: /dev/ttyS0 gave no answer; /dev/ttyUSB0: permission denied",
// from the places searched and the search's own last word (why), which a TCP/IP search names.
std::string NoUnitText(const LinkOptions& link, const std::vector<std::string>& places, const std::string& within,
                       const std::string& why);

}  // namespace vq
