#pragma once
// The settings verbs that change the unit: route, output, edid, system and factory. Each works the
// page as a user would and prints the page's result; all but factory then ask the unit for its status
// again and print each value it confirms. A refused command, or a value the unit reports otherwise
// than set, exits 1, even when the verb's next value took.

#include <optional>
#include <ostream>
#include <string>

#include "cli/settings_command.h"
#include "cli/settings_user.h"

namespace vq {

// "1".."8" as 0..7, "all" as the ALL tab; none for anything else.
std::optional<int> PortTab(const std::string& port);

// Prints the page's result for what was set; exit 1 (and why, on stderr) when the unit refused it or
// the link failed. With an empty what, only a failed link is reported.
int Finish(TerminalFront& front, std::ostream& out, bool json, const std::string& what,
           const SettingsUser::Outcome& outcome);

int RunRoute(SettingsUser& u, const SettingsOptions& o, TerminalFront& front, bool json, std::ostream& out);
int RunOutput(SettingsUser& u, const SettingsOptions& o, TerminalFront& front, bool json, std::ostream& out);
int RunEdid(SettingsUser& u, const SettingsOptions& o, TerminalFront& front, bool json, std::ostream& out);
int RunSystem(SettingsUser& u, const SettingsOptions& o, TerminalFront& front, bool json, std::ostream& out);
int RunFactory(SettingsUser& u, const SettingsOptions& o, TerminalFront& front, bool json, std::ostream& out);

}  // namespace vq
