#pragma once
// `vqctl config save FILE` and `vqctl config restore FILE [--no-network]`: the unit's settings kept in a
// file and put back. Both find the unit as `vqctl info` does and play the user of the setup wizard's
// pages: save reads what the pages show (page 1's unit name, the network page, each input's and each
// output's status, the System page) and writes it in one go; restore refuses a file it cannot take
// before anything is opened, then sets each value with the page that sets it, reads the port's status
// again (the name: the unit's identity) to confirm it, and reports every value that is not as saved.
// The network goes last, as the network page applies it, and only when it is not already as saved:
// applying restarts the unit's network, and over TCP/IP the link with it.

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/config_file.h"
#include "cli/link_options.h"
#include "cli/unit_readback.h"

namespace vq {

class CSetupMain;
class TerminalFront;
class UserDriver;

struct ConfigOptions {
  std::string Action;  // save or restore
  std::string File;
  bool NoNetwork = false;  // restore: leave the unit's network as it is
  LinkOptions Link;
};

// The action, the file, --no-network and the link options (the shared --port and --json are the caller's).
void AddConfigOptions(CLI::App& command, ConfigOptions& options);
// Why these options cannot run, in one line; none when they can. The file is not read here.
std::optional<std::string> CheckConfigUsage(const ConfigOptions& options);

// Run with the driver on its loop; usage must have been checked, and restore's file read.
int RunConfigSave(UserDriver& driver, TerminalFront& front, std::unique_ptr<CSetupMain> wizard,
                  const ConfigOptions& options, bool json, std::ostream& out);
// Restore finds the unit again after the name, with a new wizard, to read the name the unit keeps.
int RunConfigRestore(UserDriver& driver, TerminalFront& front, const WizardMaker& makeWizard,
                     const ConfigOptions& options, const UnitConfig& saved, bool json, std::ostream& out);

// The verb from the command line: checks the usage and, for restore, the file (exit 2 with one line,
// nothing opened), then runs it.
int RunConfigCommand(const ConfigOptions& options, bool json, std::ostream& out, std::ostream& err);

}  // namespace vq
