#pragma once
// `vqctl config save FILE` and `vqctl config restore FILE [--no-network]`: the unit's settings kept in a
// file and put back. Both find the unit as `vqctl info` does and play the user of the setup wizard's
// pages: save reads what the pages show (page 1's unit name, the network page, each input's and each
// output's status, the System page) and writes it in one go; restore refuses a file it cannot take
// before anything is opened, then sets each value with the page that sets it, reads the port's status
// again (the name: the unit's identity) to confirm it, and reports every value that is not as saved.
// The network goes last, as the network page applies it, and only when it is not already as saved:
// applying restarts the unit's network, and over TCP/IP the link with it.
// `vqctl config apply FILE [--check] [--no-network]` brings the unit to the settings a file gives, any
// of them: it reads the unit as save does, lays the file's settings over what it read, and sets only
// those that differ, as restore would and in restore's order; --check reads and tells, and sends nothing.

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "cli/config_file.h"
#include "cli/link_options.h"
#include "cli/unit_readback.h"

namespace vq {

class CSetupMain;
class TerminalFront;
class UserDriver;

struct ConfigOptions {
  std::string Action;  // save, restore or apply
  std::string File;
  bool NoNetwork = false;  // restore, apply: leave the unit's network as it is
  bool Check = false;      // apply: read and compare only
  LinkOptions Link;
};

// The action, the file, --no-network, --check and the link options (the shared --port and --json are the caller's).
void AddConfigOptions(CLI::App& command, ConfigOptions& options);
// Why these options cannot run, in one line; none when they can. The file is not read here.
std::optional<std::string> CheckConfigUsage(const ConfigOptions& options);

// Run with the driver on its loop; usage must have been checked, and restore's file read.
int RunConfigSave(UserDriver& driver, TerminalFront& front, std::unique_ptr<CSetupMain> wizard,
                  const ConfigOptions& options, bool json, std::ostream& out);
// Restore finds the unit again after the name, with a new wizard, to read the name the unit keeps.
int RunConfigRestore(UserDriver& driver, TerminalFront& front, const WizardMaker& makeWizard,
                     const ConfigOptions& options, const UnitConfig& saved, bool json, std::ostream& out);

// Apply: file is the text of a file already read and found good.
int RunConfigApply(UserDriver& driver, TerminalFront& front, const WizardMaker& makeWizard,
                   const ConfigOptions& options, std::string_view file, bool json, std::ostream& out);

// The verb from the command line: checks the usage and, for restore and apply, the file (exit 2 with one line,
// nothing opened), then runs it.
int RunConfigCommand(const ConfigOptions& options, bool json, std::ostream& out, std::ostream& err);

}  // namespace vq
