#pragma once
// What the unit reports of the values a verb set: the settings pages show each port's and the
// system's last status record, and a new identification reads the unit name. `config save` reads the
// unit with these, and `config restore` and the settings verbs confirm what they set.

#include <functional>
#include <memory>
#include <string>

#include "cli/config_file.h"
#include "cli/settings_user.h"

namespace vq {

class CSetupMain;

// Makes a new setup wizard for a new identification.
using WizardMaker = std::function<std::unique_ptr<CSetupMain>()>;

// The port's (or the system's) values as the page took them from its last record; fails when that
// record was another port's.
DriveResult ReadInput(SettingsUser& u, int slot, InputConfig& out);
DriveResult ReadOutput(SettingsUser& u, int slot, OutputConfig& out);
DriveResult ReadSystem(SettingsUser& u, SystemConfig& out);

// Asks the unit for the port's (or the system's) status again and reads what it now reports; a
// unit's "Done" says it heard the command, not that the value took.
DriveResult ConfirmInput(SettingsUser& u, int slot, InputConfig& out);
DriveResult ConfirmOutput(SettingsUser& u, int slot, OutputConfig& out);
DriveResult ConfirmSystem(SettingsUser& u, SystemConfig& out);

// Closes the wizard and finds the unit again with a new one: the name its identity read ("(ReadUN)")
// gets is the one the unit keeps, where page 1 shows the one it sent.
DriveResult ConfirmUnitName(SetupUser& setup, const WizardMaker& makeWizard, std::string& name);

// The words the verbs use for a value: "on"/"off", "wired"/"sensor", "built-in EDID 4", "HDMI output 3".
std::string IrSourceWord(int source);
std::string EdidWords(EdidSource source, int number);

}  // namespace vq
