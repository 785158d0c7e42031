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

constexpr const char* kParts[] = {"unitName", "inputs", "outputs", "system", "network"};

std::string PortStep(const char* kind, int slot) { return std::string(kind) + " " + std::to_string(slot + 1); }

// ---- What the pages show of the unit ----

DriveResult ReadNetwork(SettingsUser& u, NetworkConfig& out) {
  for (const auto& [name, value] : u.NetworkValues()) {
    if (name == "mac") out.Mac = value;
    if (name == "ip") out.Ip = value;
    if (name == "mask") out.Mask = value;
    if (name == "gateway") out.Gateway = value;
    if (name == "tcpPort") {
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), out.TcpPort);
      if (error != std::errc() || end != value.data() + value.size()) {
        return DriveResult::Failed("the network page shows no TCP port ('" + EscapeControls(value) + "')");
      }
    }
  }
  return DriveResult::Done();
}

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

// ---- Restore ----

// Sets the saved values with the pages and reads back what the unit then reports.
class Restorer {
 public:
  Restorer(SettingsUser& u, const UnitConfig& saved, TerminalFront& front, bool json, std::ostream& out)
      : U_(u), Saved_(saved), Front_(front), Json_(json), Out_(out) {}

  // What the unit reports after the restore; the parts not restored keep the saved values.
  UnitConfig Now;
  // Commands the unit did not take: "outputs[1].videoMode: Failed!".
  std::vector<std::string> Refused;
  // How the network went, in words.
  std::string NetworkNote;

  DriveResult Run(bool network, UserDriver& driver, const WizardMaker& makeWizard) {
    Now = Saved_;
    Step("unit name");
    if (auto r = StoreUnitName(driver, U_.Setup(), Saved_.UnitName); !r) return r;
    if (auto r = ConfirmUnitName(U_.Setup(), makeWizard, Now.UnitName); !r) return r;
    if (auto r = U_.ReachPage2(); !r) return r;
    // A unit in standby may not take the other settings: power goes on first, and off last.
    if (Saved_.System.Power) {
      Step("power");
      if (auto r = U_.OpenSystem(); !r) return r;
      if (auto r = Take("system.power", U_.SetSystem(res::kIdcSystemPower, 1)); !r) return r;
    }
    for (int i = 0; i < kConfigPorts; ++i) {
      if (auto r = RestoreInput(i); !r) return r;
    }
    for (int i = 0; i < kConfigPorts; ++i) {
      if (auto r = RestoreOutput(i); !r) return r;
    }
    if (auto r = RestoreSystem(); !r) return r;
    if (!network) {
      NetworkNote = "left as it is (--no-network)";
      return DriveResult::Done();
    }
    return RestoreNetwork();
  }

 private:
  void Step(const std::string& what) {
    if (Json_) Front_.Event({{"event", "progress"}, {"step", what}});
  }
  // A page's result: a refusal is noted and the restore goes on; a lost link ends it.
  DriveResult Take(const std::string& field, const SettingsUser::Outcome& o) {
    if (!o.Drive) return o.Drive;
    if (!Succeeded(o.Result)) {
      Refused.push_back(field + ": " + o.Result);
      if (!Json_) Out_ << field << ": the unit did not take it (" << o.Result << ")\n" << std::flush;
    }
    return DriveResult::Done();
  }

  DriveResult RestoreInput(int i) {
    const InputConfig& want = Saved_.Inputs[static_cast<std::size_t>(i)];
    const std::string at = "inputs[" + std::to_string(i) + "].edid";
    Step(PortStep("input", i));
    if (auto r = U_.OpenInput(i); !r) return r;
    if (auto r = Take(at, U_.SetEdid(want.Source, want.Number)); !r) return r;
    return ConfirmInput(U_, i, Now.Inputs[static_cast<std::size_t>(i)]);
  }

  DriveResult RestoreOutput(int i) {
    const OutputConfig& want = Saved_.Outputs[static_cast<std::size_t>(i)];
    const std::string at = "outputs[" + std::to_string(i) + "].";
    Step(PortStep("output", i));
    if (auto r = U_.OpenOutput(i); !r) return r;
    if (auto r = Take(at + "input", U_.Route(want.Input)); !r) return r;
    if (auto r = Take(at + "videoMode", U_.SetVideoMode(want.VideoMode)); !r) return r;
    if (auto r = Take(at + "dbg", U_.SetDbg(want.Dbg)); !r) return r;
    if (auto r = Take(at + "catPower", U_.SetCatPower(want.CatPower)); !r) return r;
    return ConfirmOutput(U_, i, Now.Outputs[static_cast<std::size_t>(i)]);
  }

  DriveResult RestoreSystem() {
    const SystemConfig& want = Saved_.System;
    Step("system");
    if (auto r = U_.OpenSystem(); !r) return r;
    if (auto r = Take("system.frontPanel", U_.SetSystem(res::kIdcSystemFrontPanel, want.FrontPanel ? 1 : 0)); !r) {
      return r;
    }
    if (auto r = Take("system.irSource", U_.SetSystem(res::kIdcSystemIrSource, want.IrSource - 1)); !r) return r;
    if (!want.Power) {
      if (auto r = Take("system.power", U_.SetSystem(res::kIdcSystemPower, 0)); !r) return r;
    }
    return ConfirmSystem(U_, Now.System);
  }

  DriveResult RestoreNetwork() {
    const NetworkConfig& want = Saved_.Network;
    Step("network");
    if (auto r = U_.OpenNetwork(); !r) return r;
    if (auto r = ReadNetwork(U_, Now.Network); !r) return r;
    if (SameNetwork(Now.Network, want)) {
      // Applying restarts the unit's network (and over TCP/IP ends the link) for nothing.
      NetworkNote = "as saved; not applied";
      return DriveResult::Done();
    }
    if (auto r = U_.ApplyNetwork(want.Ip, want.Mask, want.Gateway, std::to_string(want.TcpPort)); !r) return r;
    if (!U_.OverTcp()) {
      // The serial link stays: the tab, chosen again, reads what the unit now holds.
      if (auto r = U_.OpenNetwork(); !r) return r;
      NetworkNote = "applied";
      return ReadNetwork(U_, Now.Network);
    }
    // Over TCP/IP the unit has closed the link to restart its network: what it confirmed, each value
    // with its own answer, is all there is to know until a new connection.
    const auto confirmed = U_.ConfirmedNetwork();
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
  TerminalFront& Front_;
  bool Json_;
  std::ostream& Out_;
};

nlohmann::json DifferencesJson(const std::vector<ConfigDifference>& differences) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& d : differences) list.push_back({{"field", d.Field}, {"saved", d.Saved}, {"unit", d.Unit}});
  return list;
}

}  // namespace

void AddConfigOptions(CLI::App& command, ConfigOptions& o) {
  command.add_option("ACTION", o.Action, "save: read the unit's settings into FILE; restore: set them from FILE")
      ->required()
      ->check(CLI::IsMember({"save", "restore"}));
  command.add_option("FILE", o.File, "The settings file (JSON)")->required();
  command.add_flag("--no-network", o.NoNetwork, "restore: leave the unit's network settings as they are");
  AddLinkOptions(command, o.Link);
}

std::optional<std::string> CheckConfigUsage(const ConfigOptions& o) {
  if (auto why = CheckLinkUsage(o.Link)) return why;
  if (o.File.empty()) return "the settings file needs a name";
  if (o.NoNetwork && o.Action != "restore") return "--no-network goes with config restore";
  if (o.Action == "save") {
    // Known before the unit is read, not after.
    const std::filesystem::path path(o.File);
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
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
  SetupUser setup(driver, options.Link);
  SettingsUser user(driver, setup);
  UnitConfig config;
  const auto step = [&](const std::string& what) {
    if (json) front.Event({{"event", "progress"}, {"step", what}});
  };
  DriveResult read = setup.Find(std::move(wizard));
  if (read) read = ReadUnit(user, config, step);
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
  Restorer restorer(user, saved, front, json, out);
  DriveResult run = setup.Find(makeWizard());
  if (run) run = restorer.Run(!options.NoNetwork, driver, makeWizard);
  setup.Close();
  if (!run) {
    front.Error(run.Error());
    return kExitFailed;
  }
  std::vector<std::string> parts(std::begin(kParts), std::end(kParts));
  if (options.NoNetwork) parts.pop_back();
  const auto differences = CompareConfig(saved, restorer.Now, parts);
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
    front.Error(std::to_string(differences.size()) + " value" + (differences.size() == 1 ? "" : "s") +
                " not as saved" +
                (restorer.Refused.empty() ? "" : ", " + std::to_string(restorer.Refused.size()) + " refused"));
    return kExitFailed;
  }
  return kExitOk;
}

int RunConfigCommand(const ConfigOptions& options, bool json, std::ostream& out, std::ostream& err) {
  std::optional<UnitConfig> saved;
  std::optional<std::string> usage = CheckConfigUsage(options);
  if (!usage && options.Action == "restore") {
    // The whole file is read and checked before anything is opened.
    std::string why;
    const auto text = ReadConfigFile(options.File, why);
    if (!text) {
      err << "vqctl: cannot read " << EscapeControls(options.File) << ": " << why << "\n";
      return kExitUsage;
    }
    ConfigRead read = ParseConfig(*text);
    if (!read.Config) {
      err << "vqctl: " << EscapeControls(options.File) << " is refused: " << EscapeControls(read.Error) << "\n";
      return kExitUsage;
    }
    saved = std::move(read.Config);
  }
  return RunSetupVerb("config", usage, json, out, err, [&](TerminalSession& session) {
    const WizardMaker makeWizard = [&] { return MakeSearchWizard(options.Link.Ports); };
    if (options.Action == "save") {
      return RunConfigSave(session.Driver(), session.Front(), makeWizard(), options, json, out);
    }
    return RunConfigRestore(session.Driver(), session.Front(), makeWizard, options, *saved, json, out);
  });
}

}  // namespace vq
