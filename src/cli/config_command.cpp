/*
 * Saves a unit's settings to a file, or brings a unit to the settings in one, by driving the setup
 * wizard's pages. RunConfigCommand settles usage and file errors first, then runs one of three
 * flows, each of which finds the unit, does its page work, closes the wizard and only then
 * reports. ReadUnit fills a UnitConfig for save and apply; Restorer sets values for restore and
 * apply and gathers what the unit reports in Now. Unless --check is given, a finished restore or
 * apply succeeds only when Now matches the wanted values and no command was refused.
 */
#include "cli/config_command.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "cli/exit_codes.h"
#include "cli/info_command.h"
#include "cli/name_command.h"
#include "cli/search_report.h"
#include "cli/settings_user.h"
#include "cli/terminal_front.h"
#include "cli/terminal_text.h"
#include "cli/unit_readback.h"
#include "res/settings_templates.h"
#include "setup/setup_main.h"

namespace vq {

namespace {

// The parts a restore compares at its end. "network" has to stay last, because RunConfigRestore
// drops it with pop_back under --no-network.
constexpr const char* kParts[] = {"unitName", "inputs", "outputs", "system", "network"};

// Slots count from 0 and the progress text from 1: PortStep("input", 0) gives "input 1".
std::string PortStep(const char* kind, int slot) { return std::string(kind) + " " + std::to_string(slot + 1); }

// ---- What the pages show of the unit ----

DriveResult ReadNetwork(SettingsUser& u, NetworkConfig& out) {
  // A value the page does not list leaves its field in out as it was.
  for (const auto& [name, value] : u.NetworkValues()) {
    if (name == "mac") out.Mac = value;
    if (name == "ip") out.Ip = value;
    if (name == "mask") out.Mask = value;
    if (name == "gateway") out.Gateway = value;
    if (name == "tcpPort") {
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), out.TcpPort);
      // from_chars stops at the first character it cannot use, so the end is checked as well:
      // "80x" parses as 80 but is refused here, and so are an empty text and a number too large
      // for the field.
      if (error != std::errc() || end != value.data() + value.size()) {
        return DriveResult::Failed("the network page shows no TCP port ('" + EscapeControls(value) + "')");
      }
    }
  }
  return DriveResult::Done();
}

// Mac is left out of the comparison: ApplyNetwork takes no MAC address, so a difference there
// could not be settled by applying.
bool SameNetwork(const NetworkConfig& a, const NetworkConfig& b) {
  return a.Ip == b.Ip && a.Mask == b.Mask && a.Gateway == b.Gateway && a.TcpPort == b.TcpPort;
}

// Reads everything the file keeps, each port from its own status record; reports each part as it goes.
DriveResult ReadUnit(SettingsUser& u, UnitConfig& c, const std::function<void(const std::string&)>& step) {
  step("identity");
  const UnitIdentity id = u.Setup().Identity();
  c.Device = id.DeviceName;
  c.Firmware = id.Firmware;
  c.UnitName = id.UnitName;
  step("network");
  // Page 2 has to be reached before the network values and the tabs are read. Any failure from
  // here on returns with c only partly filled, so callers must not use c as the unit's settings
  // unless the result is a success.
  if (auto r = u.ReachPage2(); !r) return r;
  if (auto r = ReadNetwork(u, c.Network); !r) return r;
  for (int i = 0; i < kConfigPorts; ++i) {
    step(PortStep("input", i));
    if (auto r = u.OpenInput(i); !r) return r;
    if (auto r = ReadInput(u, i, c.Inputs[static_cast<std::size_t>(i)]); !r) return r;
  }
  for (int i = 0; i < kConfigPorts; ++i) {
    step(PortStep("output", i));
    if (auto r = u.OpenOutput(i); !r) return r;
    if (auto r = ReadOutput(u, i, c.Outputs[static_cast<std::size_t>(i)]); !r) return r;
  }
  step("system");
  if (auto r = u.OpenSystem(); !r) return r;
  return ReadSystem(u, c.System);
}

// ---- Restore and apply ----

// Sets the wanted values with the pages and reads back what the unit then reports. A restore sends
// every value; apply, given what the unit held when read, only those that differ from it.
class Restorer {
 public:
  // A null held is what makes the run a restore: ToSend then agrees to every value, and Field
  // writes places with brackets. The user, the wanted and held settings, the front and the stream
  // are referred to and not copied, so they must outlive this object.
  Restorer(SettingsUser& u, const UnitConfig& wanted, const UnitConfig* held, TerminalFront& front, bool json,
           std::ostream& out)
      : Now(held ? *held : wanted), U_(u), Saved_(wanted), Held_(held), Front_(front), Json_(json), Out_(out) {}

  // What the unit reports after the run: the values read back, and for those not set, on a restore the
  // wanted ones, on apply the ones the unit held.
  UnitConfig Now;
  // Commands the unit did not take: "outputs[1].videoMode: Failed!".
  std::vector<std::string> Refused;
  // How the network went, in words.
  std::string NetworkNote;

  // A restore: the name, then page 2's settings.
  DriveResult Run(bool network, UserDriver& driver, const WizardMaker& makeWizard) {
    // The name comes first because it is set on page 1, while everything in SetPages needs page 2
    // on show.
    if (auto r = SetName(driver, makeWizard); !r) return r;
    if (auto r = U_.ReachPage2(); !r) return r;
    return SetPages(network);
  }

  // Stores the unit name from page 1 and reads it back from a new identification, which leaves page 1
  // of a new wizard on show.
  DriveResult SetName(UserDriver& driver, const WizardMaker& makeWizard) {
    Step("unit name");
    // A failed store ends the run, unlike a refused page setting, which Take only notes.
    if (auto r = StoreUnitName(driver, U_.Setup(), Saved_.UnitName); !r) return r;
    return ConfirmUnitName(U_.Setup(), makeWizard, Now.UnitName);
  }

  // Everything page 2 sets, page 2 on show; the network last, and only when network.
  DriveResult SetPages(bool network) {
    // A unit in standby may not take the other settings: power goes on first, and off last.
    if (Saved_.System.Power && ToSend([](const UnitConfig& c) { return c.System.Power; })) {
      Step("power");
      if (auto r = U_.OpenSystem(); !r) return r;
      if (auto r = Take(Field("system", "power"), U_.SetSystem(res::kIdcSystemPower, 1)); !r) return r;
      // Makes RestoreSystem open the System page and read it back even when no other system value
      // differs.
      SystemSent_ = true;
    }
    for (std::size_t i = 0; i < kConfigPorts; ++i) {
      // The input is compared as a whole, and SetEdid sends source and number together, so a
      // change in either sends both.
      if (!ToSend([i](const UnitConfig& c) { return c.Inputs[i]; })) continue;
      if (auto r = RestoreInput(static_cast<int>(i)); !r) return r;
    }
    for (std::size_t i = 0; i < kConfigPorts; ++i) {
      // On apply, an output that matches entirely is skipped without opening its tab; for the
      // others RestoreOutput picks the single values to send.
      if (!ToSend([i](const UnitConfig& c) { return c.Outputs[i]; })) continue;
      if (auto r = RestoreOutput(static_cast<int>(i)); !r) return r;
    }
    if (auto r = RestoreSystem(); !r) return r;
    if (!network) {
      NetworkNote = "left as it is (--no-network)";
      return DriveResult::Done();
    }
    // On apply the values read at the start decide, and the network tab is not opened again. A
    // restore has no such values and leaves the comparison to RestoreNetwork.
    if (Held_ && SameNetwork(Held_->Network, Saved_.Network)) {
      NetworkNote = "as it is";
      return DriveResult::Done();
    }
    return RestoreNetwork();
  }

 private:
  void Step(const std::string& what) {
    // Steps are told only as JSON events; the text output carries just refusals and results.
    if (Json_) Front_.Event({{"event", "progress"}, {"step", what}});
  }
  // Whether a value goes to the unit: on a restore every one, on apply one the unit does not hold.
  template <typename Value>
  bool ToSend(Value value) const {
    // value picks the part to compare out of a UnitConfig, so one lambda serves both sides. With
    // input 2 held and input 2 wanted, an apply gets false; a restore gets true without value
    // being called.
    return !Held_ || value(*Held_) != value(Saved_);
  }
  // A value's place in the file: "outputs[1].dbg" as a restore names it, "outputs.2.dbg" as apply does.
  std::string Field(const char* part, const char* key) const { return std::string(part) + "." + key; }
  // Slot 1 is the second port: the bracket form keeps the index from 0, the dotted form uses the
  // port number.
  std::string Field(const char* list, int slot, const char* key) const {
    return std::string(list) + (Held_ ? "." + std::to_string(slot + 1) : "[" + std::to_string(slot) + "]") + "." + key;
  }
  // A page's result: a refusal is noted and the run goes on; a lost link ends it.
  DriveResult Take(const std::string& field, const SettingsUser::Outcome& o) {
    // Two outcomes are kept apart: o.Drive tells whether the page could be worked, o.Result what
    // came of the command. Only the first is returned as a failure, so one refused value does not
    // keep the later ones from being sent, and the entry in Refused still makes the whole run fail
    // at the end.
    if (!o.Drive) return o.Drive;
    if (!Succeeded(o.Result)) {
      Refused.push_back(field + ": " + o.Result);
      if (!Json_) Out_ << field << ": the unit did not take it (" << o.Result << ")\n" << std::flush;
    }
    return DriveResult::Done();
  }

  DriveResult RestoreInput(int i) {
    const InputConfig& want = Saved_.Inputs[static_cast<std::size_t>(i)];
    Step(PortStep("input", i));
    if (auto r = U_.OpenInput(i); !r) return r;
    if (auto r = Take(Field("inputs", i, "edid"), U_.SetEdid(want.Source, want.Number)); !r) return r;
    // Also reached after a refusal: the status then shows what the unit kept, and the final
    // comparison can report it.
    return ConfirmInput(U_, i, Now.Inputs[static_cast<std::size_t>(i)]);
  }

  DriveResult RestoreOutput(int i) {
    const std::size_t at = static_cast<std::size_t>(i);
    const OutputConfig& want = Saved_.Outputs[at];
    Step(PortStep("output", i));
    if (auto r = U_.OpenOutput(i); !r) return r;
    // Each of the four values is tested on its own. An apply that changes only dbg sends SetDbg,
    // and neither routes the output nor sets its video mode again.
    if (ToSend([at](const UnitConfig& c) { return c.Outputs[at].Input; })) {
      if (auto r = Take(Field("outputs", i, "input"), U_.Route(want.Input)); !r) return r;
    }
    if (ToSend([at](const UnitConfig& c) { return c.Outputs[at].VideoMode; })) {
      if (auto r = Take(Field("outputs", i, "videoMode"), U_.SetVideoMode(want.VideoMode)); !r) return r;
    }
    if (ToSend([at](const UnitConfig& c) { return c.Outputs[at].Dbg; })) {
      if (auto r = Take(Field("outputs", i, "dbg"), U_.SetDbg(want.Dbg)); !r) return r;
    }
    if (ToSend([at](const UnitConfig& c) { return c.Outputs[at].CatPower; })) {
      if (auto r = Take(Field("outputs", i, "catPower"), U_.SetCatPower(want.CatPower)); !r) return r;
    }
    // One reading after the last command covers all four values, sent or not.
    return ConfirmOutput(U_, i, Now.Outputs[at]);
  }

  DriveResult RestoreSystem() {
    const SystemConfig& want = Saved_.System;
    // off stands only for switching the power off, since SetPages has already dealt with switching
    // it on. On a restore, Power false gives off true, and Power true gives off false.
    const bool panel = ToSend([](const UnitConfig& c) { return c.System.FrontPanel; });
    const bool ir = ToSend([](const UnitConfig& c) { return c.System.IrSource; });
    const bool off = !want.Power && ToSend([](const UnitConfig& c) { return c.System.Power; });
    // On a restore panel and ir are both true, so only an apply can leave here without opening the
    // page.
    if (!panel && !ir && !off && !SystemSent_) return DriveResult::Done();
    Step("system");
    if (auto r = U_.OpenSystem(); !r) return r;
    if (panel) {
      if (auto r = Take(Field("system", "frontPanel"), U_.SetSystem(res::kIdcSystemFrontPanel, want.FrontPanel ? 1 : 0));
          !r) {
        return r;
      }
    }
    if (ir) {
      // IrSource counts from 1 in the settings but from 0 in the control: source 2 is sent as 1.
      if (auto r = Take(Field("system", "irSource"), U_.SetSystem(res::kIdcSystemIrSource, want.IrSource - 1)); !r) {
        return r;
      }
    }
    if (off) {
      if (auto r = Take(Field("system", "power"), U_.SetSystem(res::kIdcSystemPower, 0)); !r) return r;
    }
    // This reading also covers a power-on sent at the start of SetPages.
    return ConfirmSystem(U_, Now.System);
  }

  DriveResult RestoreNetwork() {
    const NetworkConfig& want = Saved_.Network;
    Step("network");
    if (auto r = U_.OpenNetwork(); !r) return r;
    // A restore has not read the network before, and Now starts as a copy of the wanted values.
    // Without this reading the comparison below would hold them against themselves and the network
    // would never be applied.
    if (auto r = ReadNetwork(U_, Now.Network); !r) return r;
    if (SameNetwork(Now.Network, want)) {
      // Applying restarts the unit's network (and over TCP/IP ends the link) for nothing.
      NetworkNote = "as saved; not applied";
      return DriveResult::Done();
    }
    // All four values go in one call, even when only one of them differs.
    if (auto r = U_.ApplyNetwork(want.Ip, want.Mask, want.Gateway, std::to_string(want.TcpPort)); !r) return r;
    if (!U_.OverTcp()) {
      // The serial link stays: the tab, chosen again, reads what the unit now holds.
      if (auto r = U_.OpenNetwork(); !r) return r;
      NetworkNote = "applied";
      // Replaces the values read before the change, so the final comparison sees what the unit
      // took.
      return ReadNetwork(U_, Now.Network);
    }
    // Over TCP/IP the unit has closed the link to restart its network: what it confirmed, each value
    // with its own answer, is all there is to know until a new connection.
    const auto confirmed = U_.ConfirmedNetwork();
    // A value without a confirmation keeps what was read before the change. If ip was confirmed
    // and a new tcpPort was not, Now holds the new address with the old port, and the port is
    // reported as a difference.
    const auto has = [&](const char* name) { return std::find(confirmed.begin(), confirmed.end(), name) != confirmed.end(); };
    if (has("ip")) Now.Network.Ip = want.Ip;
    if (has("mask")) Now.Network.Mask = want.Mask;
    if (has("gateway")) Now.Network.Gateway = want.Gateway;
    if (has("tcpPort")) Now.Network.TcpPort = want.TcpPort;
    NetworkNote = "applied; the unit restarts its network on " + want.Ip + ":" + std::to_string(want.TcpPort);
    return DriveResult::Done();
  }

  SettingsUser& U_;
  const UnitConfig& Saved_;
  const UnitConfig* Held_;  // apply: the unit's settings as read
  TerminalFront& Front_;
  bool Json_;
  std::ostream& Out_;
  bool SystemSent_ = false;  // power went on first: the System page's values are read back at the end
};

nlohmann::json DifferencesJson(const std::vector<ConfigDifference>& differences) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& d : differences) list.push_back({{"field", d.Field}, {"saved", d.Saved}, {"unit", d.Unit}});
  return list;
}

nlohmann::json ChangesJson(const std::vector<ConfigChange>& changes) {
  // An explicit array here too, so that a run without changes still reports a list.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& c : changes) {
    list.push_back({{"field", c.Field}, {"before", nlohmann::json(c.Before)}, {"after", nlohmann::json(c.After)}});
  }
  return list;
}

// Gives "1 value", but "0 values" and "2 values".
std::string Values(std::size_t n) { return std::to_string(n) + (n == 1 ? " value" : " values"); }

}  // namespace

void AddConfigOptions(CLI::App& command, ConfigOptions& o) {
  // CLI11 refuses any other word, which lets RunConfigCommand treat what is neither save nor apply
  // as a restore.
  command
      .add_option("ACTION", o.Action,
                  "save: read the unit's settings into FILE; restore: set them from FILE; apply: set those of "
                  "FILE's settings the unit does not hold, FILE giving any of them")
      ->required()
      ->check(CLI::IsMember({"save", "restore", "apply"}));
  command.add_option("FILE", o.File, "The settings file (JSON)")->required();
  command.add_flag("--no-network", o.NoNetwork, "restore, apply: leave the unit's network settings as they are");
  command.add_flag("--check", o.Check, "apply: read the unit and show what would change; send nothing");
  // This text describes the JSON result built in RunConfigApply and the dotted places of the
  // settings, so a key or field changed there has to be changed here too.
  command.footer(
      "config apply prints each setting it changes as 'FIELD: UNIT VALUE -> FILE VALUE' and exits 0 once the "
      "unit holds the file's settings, 1 when one was not taken. With --json the last line is the result: "
      "{\"event\": \"applied\", \"check\", \"changed\", \"diff\": [{\"field\", \"before\", \"after\"}], "
      "\"notTaken\": [the same], \"refused\", \"network\"}. FIELD is the setting's place in the file, ports by "
      "number: unitName, network.ip, network.mask, network.gateway, network.tcpPort, inputs.N.edid "
      "({\"source\", \"number\"}), outputs.N.input, outputs.N.videoMode, outputs.N.dbg, outputs.N.catPower, "
      "system.power, system.frontPanel, system.irSource.");
  AddLinkOptions(command, o.Link);
}

std::optional<std::string> CheckConfigUsage(const ConfigOptions& o) {
  if (auto why = CheckLinkUsage(o.Link)) return why;
  if (o.File.empty()) return "the settings file needs a name";
  // This flag and --check would have no effect on the actions they are refused for, so the user is
  // told instead of being left to think they worked.
  if (o.NoNetwork && o.Action == "save") return "--no-network goes with config restore or apply";
  if (o.Check && o.Action != "apply") return "--check goes with config apply";
  if (o.Action == "save") {
    // Known before the unit is read, not after.
    const std::filesystem::path path(o.File);
    // A bare name such as "unit.json" has no parent path, so the current folder is tested instead.
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
    // With an error_code, is_directory returns false instead of throwing, so a path that cannot be
    // examined counts as no folder.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return "'" + EscapeControls(o.File) + "' is a folder";
    if (!std::filesystem::is_directory(folder, error) || !CanWriteIn(folder)) {
      return "cannot write in the folder '" + EscapeControls(folder) + "'";
    }
  }
  return std::nullopt;
}

int RunConfigSave(UserDriver& driver, TerminalFront& front, std::unique_ptr<CSetupMain> wizard,
                  const ConfigOptions& options, bool json, std::ostream& out) {
  // The SettingsUser works through setup, so setup is declared first and destroyed last.
  SetupUser setup(driver, options.Link);
  SettingsUser user(driver, setup);
  UnitConfig config;
  const auto step = [&](const std::string& what) {
    if (json) front.Event({{"event", "progress"}, {"step", what}});
  };
  DriveResult read = setup.Find(std::move(wizard));
  if (read) read = ReadUnit(user, config, step);
  // Closed whether or not the reading succeeded. The file is written only after a complete
  // reading, so a link lost halfway leaves an earlier file of that name untouched.
  setup.Close();
  if (!read) {
    front.Error(read.Error());
    return kExitFailed;
  }
  std::string why;
  if (!WriteFileAtomically(options.File, ConfigFileText(config), why)) {
    front.Error("cannot write " + EscapeControls(options.File) + ": " + why);
    return kExitFailed;
  }
  if (json) {
    front.Event({{"event", "saved"}, {"file", options.File}, {"config", ConfigToJson(config)}});
  } else {
    out << "Saved the settings of " << EscapeControls(config.Device + ":" + config.UnitName) << " to "
        << EscapeControls(options.File) << "\n"
        << std::flush;
  }
  return kExitOk;
}

int RunConfigRestore(UserDriver& driver, TerminalFront& front, const WizardMaker& makeWizard,
                     const ConfigOptions& options, const UnitConfig& saved, bool json, std::ostream& out) {
  SetupUser setup(driver, options.Link);
  SettingsUser user(driver, setup);
  Restorer restorer(user, saved, nullptr, front, json, out);
  // A wizard is made here to find the unit, and makeWizard itself is passed on to Run, which needs
  // a further one to confirm the name.
  DriveResult run = setup.Find(makeWizard());
  if (run) run = restorer.Run(!options.NoNetwork, driver, makeWizard);
  setup.Close();
  if (!run) {
    front.Error(run.Error());
    return kExitFailed;
  }
  std::vector<std::string> parts(std::begin(kParts), std::end(kParts));
  // Under --no-network a restore never reads the unit's network, and Now still holds the wanted
  // values there, so comparing that part would prove nothing.
  if (options.NoNetwork) parts.pop_back();
  const auto differences = CompareConfig(saved, restorer.Now, parts);
  // Refusals count on their own: if the unit refuses a command but already held the saved value,
  // there is no difference, yet the restore is not whole.
  const bool whole = differences.empty() && restorer.Refused.empty();
  if (json) {
    front.Event({{"event", "restored"},
                 {"file", options.File},
                 {"asSaved", whole},
                 {"differences", DifferencesJson(differences)},
                 {"refused", restorer.Refused},
                 {"network", restorer.NetworkNote}});
  } else {
    out << "Network: " << restorer.NetworkNote << "\n";
    // Both addresses have to be known, or an empty one would pass for a different unit.
    if (!saved.Network.Mac.empty() && !restorer.Now.Network.Mac.empty() && saved.Network.Mac != restorer.Now.Network.Mac &&
        !options.NoNetwork) {
      out << "Note: the file was saved from the unit with MAC address " << EscapeControls(saved.Network.Mac) << "\n";
    }
    for (const auto& d : differences) {
      out << "Differs: " << d.Field << ": saved " << EscapeControls(d.Saved) << ", unit " << EscapeControls(d.Unit)
          << "\n";
    }
    if (whole) out << "Restored from " << EscapeControls(options.File) << ": every value is as saved\n";
    out << std::flush;
  }
  if (!whole) {
    // One difference and two refusals give "1 value not as saved, 2 refused"; a refusal without a
    // difference gives "0 values not as saved, 1 refused".
    front.Error(std::to_string(differences.size()) + " value" + (differences.size() == 1 ? "" : "s") +
                " not as saved" +
                (restorer.Refused.empty() ? "" : ", " + std::to_string(restorer.Refused.size()) + " refused"));
    return kExitFailed;
  }
  return kExitOk;
}

int RunConfigApply(UserDriver& driver, TerminalFront& front, const WizardMaker& makeWizard,
                   const ConfigOptions& options, std::string_view file, bool json, std::ostream& out) {
  SetupUser setup(driver, options.Link);
  SettingsUser user(driver, setup);
  const auto step = [&](const std::string& what) {
    if (json) front.Event({{"event", "progress"}, {"step", what}});
  };
  UnitConfig held;
  DriveResult run = setup.Find(makeWizard());
  if (run) run = ReadUnit(user, held, step);
  // The file is parsed again, now over what the unit holds, so the settings it leaves out take the
  // unit's own values and do not show up as changes. After a failed reading held may be
  // incomplete, but then the command ends below before read.Config is used.
  const ConfigRead read = ParseConfigOver(file, held);
  // run is tested first, so a failed search or reading keeps its own message.
  if (run && !read.Config) run = DriveResult::Failed("the file is refused: " + read.Error);  // it was read before
  if (!run) {
    setup.Close();
    front.Error(run.Error());
    return kExitFailed;
  }
  const UnitConfig& wanted = *read.Config;
  const bool network = !options.NoNetwork;
  // Taken before anything is sent: this list is what gets printed, what decides whether the pages
  // are driven at all, and what the closing count is made from.
  const auto diff = ConfigChanges(held, wanted, network);
  if (!json) {
    for (const auto& c : diff) {
      out << c.Field << ": " << EscapeControls(SettingText(c.Before)) << " -> " << EscapeControls(SettingText(c.After))
          << "\n";
    }
    out << std::flush;
  }
  // Built even when nothing will be sent, because the report reads its Refused, NetworkNote and
  // Now. Those are then an empty list, an empty text and the held settings. It refers to wanted
  // and held, so neither may change while it works.
  Restorer restorer(user, wanted, &held, front, json, out);
  if (!options.Check && !diff.empty()) {
    if (held.UnitName != wanted.UnitName) {
      // The name is set on page 1, and page 2 is on show: a new identification brings page 1 back.
      setup.Close();
      run = setup.Find(makeWizard());
      if (run) run = restorer.SetName(driver, makeWizard);
      // SetName ends on page 1, and SetPages needs page 2. When the name does not change, page 2
      // is still on show from ReadUnit.
      if (run) run = user.ReachPage2();
    }
    if (run) run = restorer.SetPages(network);
  }
  setup.Close();
  if (!run) {
    front.Error(run.Error());
    return kExitFailed;
  }
  // Compares the final values with the wanted ones, so Before now means what the unit holds after
  // the run. With --check nothing was sent, and each pending change would otherwise be listed as
  // not taken.
  const auto notTaken = options.Check ? std::vector<ConfigChange>{} : ConfigChanges(restorer.Now, wanted, network);
  const bool matches = notTaken.empty() && restorer.Refused.empty();
  if (!matches) {
    // Before the result, which a script takes from the last line.
    front.Error(Values(notTaken.size()) + " not taken" +
                (restorer.Refused.empty() ? "" : ", " + std::to_string(restorer.Refused.size()) + " refused"));
  }
  if (json) {
    front.Event({{"event", "applied"},
                 {"file", options.File},
                 {"check", options.Check},
                 {"changed", !diff.empty()},
                 {"diff", ChangesJson(diff)},
                 {"notTaken", ChangesJson(notTaken)},
                 {"refused", restorer.Refused},
                 {"network", restorer.NetworkNote}});
  } else {
    for (const auto& c : notTaken) {
      out << c.Field << ": not taken: the unit holds " << EscapeControls(SettingText(c.Before)) << "\n";
    }
    // An empty diff is reported the same way with or without --check. When values were sent and
    // the unit does not match, no branch prints: the error and the lines above have told it.
    if (diff.empty()) {
      out << "Nothing to change: the unit holds the settings of " << EscapeControls(options.File) << "\n";
    } else if (options.Check) {
      out << Values(diff.size()) << " would change (--check: nothing was sent)\n";
    } else if (matches) {
      // Of the notes SetPages can leave, only the two for a network change that was sent begin
      // with this word, so an untouched network gets no line.
      if (restorer.NetworkNote.starts_with("applied")) out << "Network: " << restorer.NetworkNote << "\n";
      out << "Applied " << Values(diff.size()) << " from " << EscapeControls(options.File) << "\n";
    }
    out << std::flush;
  }
  // With --check there are no refusals and nothing counts as not taken, so the exit code is
  // kExitOk even when changes are pending.
  return matches ? kExitOk : kExitFailed;
}

int RunConfigCommand(const ConfigOptions& options, bool json, std::ostream& out, std::ostream& err) {
  std::optional<UnitConfig> saved;
  std::string text;
  std::optional<std::string> usage = CheckConfigUsage(options);
  // A usage mistake is not printed here but handed to RunSetupVerb, and the file is then left
  // unread.
  if (!usage && options.Action != "save") {
    // The whole file is read and checked before anything is opened.
    std::string why;
    const auto read = ReadConfigFile(options.File, why);
    if (!read) {
      err << "vqctl: cannot read " << EscapeControls(options.File) << ": " << why << "\n";
      return kExitUsage;
    }
    text = *read;
    // A restore's file goes through ParseConfig by itself. For apply, whose file may give only
    // some settings, a default UnitConfig fills the gaps just for this check; RunConfigApply
    // parses the text again over the unit's real values.
    ConfigRead parsed = options.Action == "restore" ? ParseConfig(text) : ParseConfigOver(text, UnitConfig{});
    if (!parsed.Config) {
      err << "vqctl: " << EscapeControls(options.File) << " is refused: " << EscapeControls(parsed.Error) << "\n";
      return kExitUsage;
    }
    saved = std::move(parsed.Config);
  }
  // The lambda borrows options, text and saved, which live until RunSetupVerb has returned its
  // exit code.
  return RunSetupVerb("config", usage, json, out, err, [&](TerminalSession& session) {
    const WizardMaker makeWizard = [&] { return MakeSearchWizard(options.Link.Ports); };
    if (options.Action == "save") {
      return RunConfigSave(session.Driver(), session.Front(), makeWizard(), options, json, out);
    }
    if (options.Action == "apply") {
      return RunConfigApply(session.Driver(), session.Front(), makeWizard, options, text, json, out);
    }
    // saved has a value only when the usage was good and the file was parsed, so this relies on
    // the lambda not being run after a usage mistake.
    return RunConfigRestore(session.Driver(), session.Front(), makeWizard, options, *saved, json, out);
  });
}

}  // namespace vq
