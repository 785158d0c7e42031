#pragma once
// The verbs of the setup wizard's settings tabs: route, output, edid, system, factory, status, send and
// net. Each finds the unit as `vqctl info` does, goes on to page 2, picks the tab and port tab a user
// would, works the page's controls, waits for the page's result and reports its text. "Failed!" and
// "Factory Default Failed!" exit 1; the verbs that set values then read them back from the unit (see
// settings_verbs.h). A mistake in the options exits 2 before anything is opened.

#include <optional>
#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/link_options.h"

namespace vq {

class UserDriver;
class TerminalFront;

enum class SettingsVerb { Route, Output, Edid, System, Factory, Status, Send, Net };

// Every verb's options; each verb fills its own copy and reads only its own fields.
struct SettingsOptions {
  SettingsVerb Verb = SettingsVerb::Route;
  LinkOptions Link;
  std::string Port;  // route --output, output N, edid --input, status input|output N: "1" to "8" or "all"
  std::optional<int> Input;  // route --input
  std::string Dbg, CatPower, Video;  // output
  std::optional<int> EdidDefault, EdidHdmi, EdidCat;  // edid
  std::string Power, Panel, Ir;  // system
  std::optional<int> FactoryEdid;  // factory --edid
  std::string StatusOf;  // status: input, output or system
  std::string Text;  // send
  std::string SetIp, SetMask, SetGateway, SetTcpPort;  // net
};

const char* SettingsVerbName(SettingsVerb verb);
const char* SettingsVerbHelp(SettingsVerb verb);
// The verb's own options and the link options (the shared --port and --json are the caller's).
void AddSettingsOptions(CLI::App& command, SettingsOptions& options);
// Why these options cannot run, in one line; none when they can.
std::optional<std::string> CheckSettingsUsage(const SettingsOptions& options);

// Runs the verb on a wizard made for the test or the program; usage must have been checked.
class CSetupMain;
int RunSettings(UserDriver& driver, TerminalFront& front, std::unique_ptr<CSetupMain> wizard,
                const SettingsOptions& options, bool json, std::ostream& out);

// The verb from the command line: checks the usage (exit 2 with one line), then runs it.
int RunSettingsCommand(const SettingsOptions& options, bool json, std::ostream& out, std::ostream& err);

}  // namespace vq
