#pragma once
// `vqctl name NEW`: stores a new unit name in the unit. The verb finds the unit as `vqctl info` does,
// types the name into page 1's "Change Unit Name" field, presses Apply, and waits for the unit's
// confirmation, which page 1 shows in its device line; then it reads the unit's identity again, and
// a name the unit did not keep exits 1.

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/info_command.h"
#include "cli/unit_readback.h"

namespace vq {

struct NameOptions {
  std::string Name;
  LinkOptions Link;
};

// The name and the link options on the verb's subcommand (the shared --port and --json are the caller's).
void AddNameOptions(CLI::App& command, NameOptions& options);
// Why these options cannot run, in one line; none when they can: a name the unit cannot keep (longer
// than 16 bytes, not ASCII, or holding one of its framing characters) is refused before anything is opened.
std::optional<std::string> CheckNameUsage(const NameOptions& options);

// With the unit found: types the name into page 1, applies it and waits until the unit confirmed it as
// page 1 shows it; the failure says why.
DriveResult StoreUnitName(UserDriver& driver, SetupUser& user, const std::string& name);

// Runs the verb with the driver on its loop and returns the exit code; usage must have been checked.
// After the unit confirmed the save, a new wizard finds it again: the name it reads is the one kept.
int RunName(UserDriver& driver, TerminalFront& front, const WizardMaker& makeWizard, const NameOptions& options,
            bool json, std::ostream& out);

// The verb from the command line: checks the usage (exit 2 with one line), then runs it.
int RunNameCommand(const NameOptions& options, bool json, std::ostream& out, std::ostream& err);

}  // namespace vq
