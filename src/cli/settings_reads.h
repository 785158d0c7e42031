#pragma once
// The settings verbs that read the unit rather than set a page's controls: status (what the pages
// show), send (a command line and the unit's reply) and net (the network values, or new ones).

#include <ostream>
#include <string>

#include "cli/settings_command.h"

namespace vq {

class SettingsUser;
class TerminalFront;

// A TCP port the unit may take: 1 to 65535, in digits.
bool IsTcpPort(const std::string& text);

// Each runs its verb on a unit already found, on page 2; the exit code.
int RunStatus(SettingsUser& u, const SettingsOptions& o, TerminalFront& front, bool json, std::ostream& out);
int RunSend(SettingsUser& u, const SettingsOptions& o, TerminalFront& front, bool json, std::ostream& out);
int RunNet(SettingsUser& u, const SettingsOptions& o, TerminalFront& front, bool json, std::ostream& out);

}  // namespace vq
