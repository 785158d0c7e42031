/*
 * Takes the settings verbs from command line to exit code. AddSettingsOptions binds the parser to
 * the fields of one SettingsOptions, CheckSettingsUsage tests what the parser leaves open, and
 * RunSettings brings the wizard to page 2 and hands over to the verb's own function. The steps
 * must run in that order, as the check already reads a field that only the parser's required
 * option guarantees. The verbs share one options type, in which Port means an output for some and
 * an input for others.
 */
#include "cli/settings_command.h"

#include <algorithm>
#include <cctype>

#include "cli/exit_codes.h"
#include "cli/info_command.h"
#include "cli/search_report.h"
#include "cli/settings_reads.h"
#include "cli/settings_user.h"
#include "cli/settings_verbs.h"
#include "cli/terminal_front.h"
#include "cli/terminal_text.h"
#include "cli/unit_readback.h"
#include "res/settings_templates.h"
#include "res/setup_templates.h"
#include "settings/matrix_commands.h"
#include "settings/setup_input_sub.h"
#include "settings/setup_output_sub.h"
#include "settings/setup_system_main.h"
#include "setup/setup_main.h"
#include "shell/wizard_dialog.h"

namespace vq {

namespace {

constexpr int kAllTab = SettingsUser::kAllTab;

}  // namespace

// There is no default label, so a compiler that warns about unhandled enumerators points here when
// a verb is added.
const char* SettingsVerbName(SettingsVerb verb) {
  switch (verb) {
    case SettingsVerb::Route: return "route";
    case SettingsVerb::Output: return "output";
    case SettingsVerb::Edid: return "edid";
    case SettingsVerb::System: return "system";
    case SettingsVerb::Factory: return "factory";
    case SettingsVerb::Status: return "status";
    case SettingsVerb::Send: return "send";
    case SettingsVerb::Net: return "net";
  }
  return "";
}

const char* SettingsVerbHelp(SettingsVerb verb) {
  switch (verb) {
    case SettingsVerb::Route: return "Route an input to one output or to all of them";
    case SettingsVerb::Output: return "Set an output's DBG, CAT5e/6 power and video mode";
    case SettingsVerb::Edid: return "Give inputs a built-in EDID or one copied from an output";
    case SettingsVerb::System: return "Set the unit's power, front panel and IR source";
    case SettingsVerb::Factory: return "Restore the factory defaults, optionally with a built-in EDID on every input";
    case SettingsVerb::Status: return "Show the status of an input, an output or the system as its page shows it";
    case SettingsVerb::Send: return "Send a typed matrix command as the input page's console does; print the reply";
    case SettingsVerb::Net: return "Show the unit's network settings, or set and apply new ones";
  }
  return "";
}

// CLI11 keeps references to these fields and writes them while parsing, so o must stay where it is
// until the parse is over. Words from a fixed set are refused by the parser; number ranges and
// rules between options are left to CheckSettingsUsage.
void AddSettingsOptions(CLI::App& command, SettingsOptions& o) {
  switch (o.Verb) {
    case SettingsVerb::Route:
      command.add_option("--output", o.Port, "The output, 1-8, or all")->required();
      command.add_option("--input", o.Input, "The input, 1-8")->required();
      break;
    case SettingsVerb::Output:
      command.add_option("OUTPUT", o.Port, "The output, 1-8, or all")->required();
      command.add_option("--dbg", o.Dbg, "on or off")->check(CLI::IsMember({"on", "off"}));
      command.add_option("--catpwr", o.CatPower, "CAT5e/6 power: on or off")->check(CLI::IsMember({"on", "off"}));
      command.add_option("--video", o.Video, "auto, dvi or bypass")->check(CLI::IsMember({"auto", "dvi", "bypass"}));
      break;
    case SettingsVerb::Edid:
      command.add_option("--input", o.Port, "The input, 1-8, or all")->required();
      // Each of the three sources is optional to the parser; that exactly one is given is checked
      // later.
      command.add_option("--default", o.EdidDefault, "Built-in EDID K, 1-15");
      command.add_option("--hdmi", o.EdidHdmi, "Copy the EDID of HDMI output K, 1-8");
      command.add_option("--cat", o.EdidCat, "Copy the EDID of CAT5e/6 output K, 1-8");
      break;
    case SettingsVerb::System:
      command.add_option("--power", o.Power, "on or off")->check(CLI::IsMember({"on", "off"}));
      command.add_option("--panel", o.Panel, "Front panel: on or off")->check(CLI::IsMember({"on", "off"}));
      command.add_option("--ir", o.Ir, "IR source: wired or sensor")->check(CLI::IsMember({"wired", "sensor"}));
      break;
    case SettingsVerb::Factory:
      command.add_option("--edid", o.FactoryEdid, "Built-in EDID K, 1-15, for every input (1 when not given)");
      break;
    case SettingsVerb::Status:
      command.add_option("WHAT", o.StatusOf, "input, output or system")
          ->required()
          ->check(CLI::IsMember({"input", "output", "system"}));
      command.add_option("N", o.Port, "The input or output, 1-8");
      break;
    case SettingsVerb::Send:
      command.add_option("TEXT", o.Text, "The command: letters, digits and blanks, e.g. \"STMC\"")->required();
      break;
    case SettingsVerb::Net:
      command.add_option("--set-ip", o.SetIp, "A new IPv4 address")->type_name("A.B.C.D");
      command.add_option("--set-mask", o.SetMask, "A new subnet mask")->type_name("A.B.C.D");
      command.add_option("--set-gateway", o.SetGateway, "A new gateway")->type_name("A.B.C.D");
      command.add_option("--set-tcp-port", o.SetTcpPort, "A new TCP port, 1-65535")->type_name("N");
      break;
  }
  AddLinkOptions(command, o.Link);
}

// Gives back the first complaint found, the link options' before the verb's own. Free text quoted
// in a message goes through EscapeControls first, so typed control characters don't reach the
// terminal as they are.
std::optional<std::string> CheckSettingsUsage(const SettingsOptions& o) {
  if (auto why = CheckLinkUsage(o.Link)) return why;
  // PortTab gives no value for text that names no port. The word "all" does give one, kAllTab, so
  // status, which needs a single port, has it refused by passing allowAll as false.
  const auto port = [&](const char* what, bool allowAll) -> std::optional<std::string> {
    const auto tab = PortTab(o.Port);
    if (!tab || (!allowAll && *tab == kAllTab)) {
      return std::string(what) + " '" + EscapeControls(o.Port) + "' is not " + (allowAll ? "1-8 or all" : "1-8");
    }
    return std::nullopt;
  };
  // Both ends belong to the range: k = 9 with last = 8 gives "the input 9 is not 1-8".
  const auto range = [](const char* what, int k, int last) -> std::optional<std::string> {
    if (k < 1 || k > last) return std::string(what) + " " + std::to_string(k) + " is not 1-" + std::to_string(last);
    return std::nullopt;
  };
  switch (o.Verb) {
    case SettingsVerb::Route:
      if (auto why = port("the output", true)) return why;
      // Input has a value here because its option is required; a caller that fills SettingsOptions
      // without the parser must set it.
      return range("the input", *o.Input, 8);
    case SettingsVerb::Output:
      if (auto why = port("the output", true)) return why;
      if (o.Dbg.empty() && o.CatPower.empty() && o.Video.empty()) return "give --dbg, --catpwr or --video";
      return std::nullopt;
    case SettingsVerb::Edid: {
      if (auto why = port("the input", true)) return why;
      // Counting refuses none as well as several: --hdmi 3 with --cat 3 gives 2. Past this test,
      // when --default is absent, exactly one of the other two has a value, and the choice between
      // them below depends on that.
      const int given = (o.EdidDefault ? 1 : 0) + (o.EdidHdmi ? 1 : 0) + (o.EdidCat ? 1 : 0);
      if (given != 1) return "give one of --default, --hdmi and --cat";
      if (o.EdidDefault) return range("built-in EDID", *o.EdidDefault, 15);
      return range("the output", o.EdidHdmi ? *o.EdidHdmi : *o.EdidCat, 8);
    }
    case SettingsVerb::System:
      if (o.Power.empty() && o.Panel.empty() && o.Ir.empty()) return "give --power, --panel or --ir";
      return std::nullopt;
    case SettingsVerb::Factory:
      return o.FactoryEdid ? range("built-in EDID", *o.FactoryEdid, 15) : std::nullopt;
    case SettingsVerb::Status:
      if (o.StatusOf == "system") {
        // The parser accepts N with each WHAT, so a number after system has to be refused here.
        if (!o.Port.empty()) return "status system takes no number";
        return std::nullopt;
      }
      if (o.Port.empty()) return "status " + o.StatusOf + " needs its number, 1-8";
      return port(o.StatusOf == "input" ? "the input" : "the output", false);
    case SettingsVerb::Send:
      if (o.Text.empty()) return "the command is empty";
      if (o.Text.size() > CSetupInputSub::kLineLimit) return "the command is longer than the console's line";
      for (char c : o.Text) {
        // The cast is needed because std::isalnum is undefined for negative values other than EOF,
        // which bytes above 127 become where char is signed. Tabs and line breaks are refused too,
        // as the plain blank is the one exception.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != ' ') {
          return "the console takes letters, digits and blanks only, not '" + EscapeControls(std::string(1, c)) + "'";
        }
      }
      return std::nullopt;
    case SettingsVerb::Net:
      // An empty field counts as not given. With all four empty the check still passes, so net
      // without options of its own is a valid command.
      for (const auto& [name, value] : {std::pair{"--set-ip", &o.SetIp}, std::pair{"--set-mask", &o.SetMask},
                                        std::pair{"--set-gateway", &o.SetGateway}}) {
        if (!value->empty() && !IsDottedAddress(*value)) {
          return std::string(name) + " '" + EscapeControls(*value) + "' is not an IPv4 address";
        }
      }
      if (!o.SetTcpPort.empty() && !IsTcpPort(o.SetTcpPort)) {
        return "--set-tcp-port '" + EscapeControls(o.SetTcpPort) + "' is not a port 1-65535";
      }
      return std::nullopt;
  }
  return std::nullopt;
}

// Each step needs the one before it: the unit is found, then page 2 is reached, and only then does
// a verb run. The code starts as kExitFailed and only a verb's function changes it, so an error in
// the first two steps is printed and fails the run.
int RunSettings(UserDriver& driver, TerminalFront& front, std::unique_ptr<CSetupMain> wizard,
                const SettingsOptions& options, bool json, std::ostream& out) {
  SetupUser setup(driver, options.Link);
  SettingsUser user(driver, setup);
  int code = kExitFailed;
  if (auto r = setup.Find(std::move(wizard)); !r) {
    front.Error(r.Error());
  } else if (auto r2 = user.ReachPage2(); !r2) {
    front.Error(r2.Error());
  } else {
    switch (options.Verb) {
      case SettingsVerb::Route: code = RunRoute(user, options, front, json, out); break;
      case SettingsVerb::Output: code = RunOutput(user, options, front, json, out); break;
      case SettingsVerb::Edid: code = RunEdid(user, options, front, json, out); break;
      case SettingsVerb::System: code = RunSystem(user, options, front, json, out); break;
      case SettingsVerb::Factory: code = RunFactory(user, options, front, json, out); break;
      case SettingsVerb::Status: code = RunStatus(user, options, front, json, out); break;
      case SettingsVerb::Send: code = RunSend(user, options, front, json, out); break;
      case SettingsVerb::Net: code = RunNet(user, options, front, json, out); break;
    }
  }
  // Reached on each path, also after a failed Find; an early return added above would skip it.
  setup.Close();
  return code;
}

int RunSettingsCommand(const SettingsOptions& options, bool json, std::ostream& out, std::ostream& err) {
  // The check is an argument, so it has finished before RunSetupVerb starts, while the wizard is
  // built only when the lambda is called with a session. The lambda refers to this function's
  // parameters and must not outlive the call.
  return RunSetupVerb(SettingsVerbName(options.Verb), CheckSettingsUsage(options), json, out, err,
                      [&](TerminalSession& session) {
                        return RunSettings(session.Driver(), session.Front(), MakeSearchWizard(options.Link.Ports),
                                           options, json, out);
                      });
}

}  // namespace vq
