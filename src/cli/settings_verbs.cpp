/*
 * Carries out the verbs that change the unit, working its settings pages through a SettingsUser.
 * Route, output, edid and system first open their page, since the setters take no port and depend
 * on the tab chosen before them. Each then builds a list of Setting entries for SetAndConfirm,
 * which applies them in order, reports each through Finish, and compares the text read back with
 * the text asked for. A refused value lets the rest go on, while a failed drive ends the verb at
 * once. Factory goes straight from its command to Finish, with no read back.
 */
#include "cli/settings_verbs.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "cli/config_file.h"
#include "cli/exit_codes.h"
#include "cli/terminal_front.h"
#include "cli/terminal_text.h"
#include "cli/unit_readback.h"
#include "res/settings_templates.h"

namespace vq {

namespace {

using Outcome = SettingsUser::Outcome;

// Holds references only, so it must not outlive the front and stream of the verb that builds it.
struct Printer {
  TerminalFront& Front;
  std::ostream& Out;
  bool Json;
};

// One value a verb sets: how the result line and the confirmation name it, and how to find it in what
// the unit reports afterwards.
template <typename Config>
struct Setting {
  std::string Text;   // the result line's: "DBG on on output 3"
  std::string Name;   // the confirmation's, after the port: "DBG"
  std::string Given;  // in the words Shown gives
  // Called later, inside SetAndConfirm, so whatever it captures by reference must live until that
  // returns.
  std::function<Outcome()> Set;
  std::function<std::string(const Config&)> Shown;
};

// The ports a verb on this port tab sets: every one on the ALL tab.
std::vector<int> Slots(int tab) {
  // The ALL tab's index doubles as the port count, so the ports are the indices below it; port "2"
  // arrives as tab 1 and gives just {1}.
  if (tab != SettingsUser::kAllTab) return {tab};
  std::vector<int> all(SettingsUser::kAllTab);
  for (int i = 0; i < SettingsUser::kAllTab; ++i) all[static_cast<std::size_t>(i)] = i;
  return all;
}

// Prints one value as the unit reports it; exit 1, naming it, when it is not what was set.
int Confirm(const Printer& p, const std::string& what, const std::string& set, const std::string& shown) {
  // An exact text comparison: the option's word and the one Shown builds must be spelled alike, or
  // a value that took counts as refused.
  const bool taken = shown == set;
  if (p.Json) {
    // In JSON a mismatch is told by "taken" being false and by the exit code, without an error
    // event.
    p.Front.Event({{"event", "confirmed"}, {"what", what}, {"set", set}, {"unit", shown}, {"taken", taken}});
  } else if (taken) {
    p.Out << "Confirmed " << what << ": " << EscapeControls(shown) << "\n" << std::flush;
  } else {
    p.Front.Error("the unit did not take " + what + " " + set + ": it reports " + EscapeControls(shown));
  }
  return taken ? kExitOk : kExitFailed;
}

// Sets each value in turn, printing the page's result, then reads back each port (kind "output",
// "input"; none for the system) and confirms every value the page said the unit took. The exit code
// keeps the worst of them all.
template <typename Config>
int SetAndConfirm(const Printer& p, const std::vector<Setting<Config>>& settings, const std::string& kind,
                  const std::vector<int>& slots, const std::function<DriveResult(int, Config&)>& read) {
  int code = kExitOk;
  std::vector<const Setting<Config>*> taken;
  for (const auto& s : settings) {
    const Outcome outcome = s.Set();
    code = std::max(code, Finish(p.Front, p.Out, p.Json, s.Text, outcome));
    // Finish has already reported the failure. Values taken earlier in the list go unconfirmed,
    // since reading them back needs the same link.
    if (!outcome.Drive) return code;  // the link is gone
    // The pointers stay valid because settings is not changed while this runs.
    if (Succeeded(outcome.Result)) taken.push_back(&s);
  }
  if (taken.empty()) return code;
  for (int slot : slots) {
    Config now;
    // The first port that cannot be read ends the verb, leaving later ports unread. The empty text
    // is never printed, as Finish returns on the failed drive before using it.
    if (auto r = read(slot, now); !r) return Finish(p.Front, p.Out, p.Json, "", {r});
    // Slots count from 0 and the printed ports from 1: routing all outputs to input 3 prints
    // "Confirmed output 2 input: 3" for slot 1.
    const std::string where = kind.empty() ? "" : kind + " " + std::to_string(slot + 1) + " ";
    for (const auto* s : taken) code = std::max(code, Confirm(p, where + s->Name, s->Given, s->Shown(now)));
  }
  return code;
}

}  // namespace

std::optional<int> PortTab(const std::string& port) {
  if (port == "all" || port == "ALL") return SettingsUser::kAllTab;
  // The length check comes first, so an empty string is never indexed and "10" is not taken for
  // port 1; "3" gives 2.
  if (port.size() == 1 && port[0] >= '1' && port[0] <= '8') return port[0] - '1';
  return std::nullopt;
}

int Finish(TerminalFront& front, std::ostream& out, bool json, const std::string& what, const Outcome& o) {
  // Checked before Result, which is looked at only when the drive went through.
  if (!o.Drive) {
    front.Error(o.Drive.Error());
    return kExitFailed;
  }
  if (json) {
    front.Event({{"event", "result"}, {"what", what}, {"result", o.Result}});
  } else {
    out << what << ": " << o.Result << "\n" << std::flush;
  }
  if (!Succeeded(o.Result)) {
    // In JSON the result event above already carries the refusal, so an error event would tell it
    // twice.
    if (!json) front.Error("the unit did not take " + what + " (" + o.Result + ")");
    return kExitFailed;
  }
  return kExitOk;
}

int RunRoute(SettingsUser& u, const SettingsOptions& o, TerminalFront& front, bool json, std::ostream& out) {
  // The port must already be one PortTab accepts, and Input must be set: both are dereferenced
  // unchecked.
  const int tab = *PortTab(o.Port);
  if (auto r = u.OpenOutput(tab); !r) return Finish(front, out, json, "", {r});
  const std::string input = std::to_string(*o.Input);
  const std::vector<Setting<OutputConfig>> route = {
      {"output " + o.Port + " to input " + input, "input", input, [&] { return u.Route(*o.Input); },
       [](const OutputConfig& c) { return std::to_string(c.Input); }}};
  return SetAndConfirm<OutputConfig>({front, out, json}, route, "output", Slots(tab),
                                     [&](int slot, OutputConfig& c) { return ConfirmOutput(u, slot, c); });
}

int RunOutput(SettingsUser& u, const SettingsOptions& o, TerminalFront& front, bool json, std::ostream& out) {
  const int tab = *PortTab(o.Port);
  if (auto r = u.OpenOutput(tab); !r) return Finish(front, out, json, "", {r});
  // Lists all three settings whether asked for or not; the loop below drops those whose option is
  // empty, so their setters never run. Video "auto" selects 0, "dvi" 1 and any other word 2.
  const std::vector<Setting<OutputConfig>> all = {
      {"", "DBG", o.Dbg, [&] { return u.SetDbg(o.Dbg == "on"); },
       [](const OutputConfig& c) { return std::string(OnOffWord(c.Dbg)); }},
      {"", "CATPWR", o.CatPower, [&] { return u.SetCatPower(o.CatPower == "on"); },
       [](const OutputConfig& c) { return std::string(OnOffWord(c.CatPower)); }},
      {"", "video mode", o.Video, [&] { return u.SetVideoMode(o.Video == "auto" ? 0 : o.Video == "dvi" ? 1 : 2); },
       [](const OutputConfig& c) { return std::string(VideoModeWord(c.VideoMode)); }},
  };
  std::vector<Setting<OutputConfig>> given;
  // Taken by copy because the list is const and Text is filled in here.
  for (Setting<OutputConfig> s : all) {
    if (s.Given.empty()) continue;
    s.Text = s.Name + " " + s.Given + " on output " + o.Port;
    given.push_back(std::move(s));
  }
  return SetAndConfirm<OutputConfig>({front, out, json}, given, "output", Slots(tab),
                                     [&](int slot, OutputConfig& c) { return ConfirmOutput(u, slot, c); });
}

int RunEdid(SettingsUser& u, const SettingsOptions& o, TerminalFront& front, bool json, std::ostream& out) {
  const int tab = *PortTab(o.Port);
  if (auto r = u.OpenInput(tab); !r) return Finish(front, out, json, "", {r});
  // The first option present wins: built-in, then HDMI, then CAT. EdidCat must be set when the
  // other two are not.
  const auto [source, k] = o.EdidDefault ? std::pair{EdidSource::BuiltIn, *o.EdidDefault}
                           : o.EdidHdmi  ? std::pair{EdidSource::HdmiOutput, *o.EdidHdmi}
                                         : std::pair{EdidSource::CatOutput, *o.EdidCat};
  // Serves as both the printed text and the expected value. The read back goes through EdidWords
  // too, so EdidHdmi 2 must come back as "HDMI output 2".
  const std::string from = EdidWords(source, k);
  const std::vector<Setting<InputConfig>> edid = {
      {"EDID of input " + o.Port + " from " + from, "EDID", from, [&, source = source, k = k] { return u.SetEdid(source, k); },
       [](const InputConfig& c) { return EdidWords(c.Source, c.Number); }}};
  return SetAndConfirm<InputConfig>({front, out, json}, edid, "input", Slots(tab),
                                    [&](int slot, InputConfig& c) { return ConfirmInput(u, slot, c); });
}

int RunSystem(SettingsUser& u, const SettingsOptions& o, TerminalFront& front, bool json, std::ostream& out) {
  if (auto r = u.OpenSystem(); !r) return Finish(front, out, json, "", {r});
  const auto setting = [&](const std::string& name, const std::string& given, int control, int item,
                           std::function<std::string(const SystemConfig&)> shown) {
    // Control and item are captured by value because they are parameters of this helper and are
    // gone by the time Set runs.
    return Setting<SystemConfig>{name + " " + given, name, given, [&u, control, item] { return u.SetSystem(control, item); },
                                 std::move(shown)};
  };
  std::vector<Setting<SystemConfig>> given;
  if (!o.Panel.empty()) {
    given.push_back(setting("front panel", o.Panel, res::kIdcSystemFrontPanel, o.Panel == "on" ? 1 : 0,
                            [](const SystemConfig& c) { return std::string(OnOffWord(c.FrontPanel)); }));
  }
  if (!o.Ir.empty()) {
    // "wired" selects item 0 and is expected as status 0, which ReadSystem turns into 1 and
    // IrSourceWord into "wired".
    given.push_back(setting("IR source", o.Ir, res::kIdcSystemIrSource, o.Ir == "wired" ? 0 : 1,
                            [](const SystemConfig& c) { return IrSourceWord(c.IrSource); }));
  }
  if (!o.Power.empty()) {
    // A unit in standby may not take the other settings: power goes on first, and off last.
    const bool on = o.Power == "on";
    // With all three options, power on gives power, front panel, IR source; power off gives front
    // panel, IR source, power.
    given.insert(on ? given.begin() : given.end(),
                 setting("power", o.Power, res::kIdcSystemPower, on ? 1 : 0,
                         [](const SystemConfig& c) { return std::string(OnOffWord(c.Power)); }));
  }
  // The single slot 0 only makes the read happen once; the empty kind keeps a port number out of
  // the confirmation.
  return SetAndConfirm<SystemConfig>({front, out, json}, given, "", {0},
                                     [&](int, SystemConfig& c) { return ConfirmSystem(u, c); });
}

int RunFactory(SettingsUser& u, const SettingsOptions& o, TerminalFront& front, bool json, std::ostream& out) {
  if (auto r = u.OpenSystem(); !r) return Finish(front, out, json, "", {r});
  // Without a chosen EDID the reset uses built-in 1.
  const int k = o.FactoryEdid.value_or(1);
  return Finish(front, out, json, "factory default with built-in EDID " + std::to_string(k), u.FactoryDefault(k));
}

}  // namespace vq
