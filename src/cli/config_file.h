#pragma once
// The unit's settings as `vqctl config` keeps them: what the setup wizard's pages show and set (the
// unit name, the network, each input's EDID, each output's routing and options, the system settings),
// and the JSON file they are saved in. The file names its format and version; a reader takes only its
// own version and refuses a file with anything missing or out of range, naming the field and the value,
// so that nothing of a bad file is ever sent.

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/matrix_commands.h"

namespace vq {

inline constexpr const char* kConfigFormat = "vqctl-config";
inline constexpr int kConfigVersion = 1;
inline constexpr int kConfigPorts = 8;

struct InputConfig {
  EdidSource Source = EdidSource::BuiltIn;
  int Number = 1;  // built-in EDID 1 to 15, or the output 1 to 8 it is copied from
  bool operator==(const InputConfig&) const = default;
};

struct OutputConfig {
  int Input = 1;      // 1 to 8
  int VideoMode = 0;  // item of the output page's list: 0 Auto, 1 Forced DVI, 2 Bypass
  bool Dbg = false;
  bool CatPower = true;
  bool operator==(const OutputConfig&) const = default;
};

struct NetworkConfig {
  std::string Mac;  // "00:12:AB:3C:4D:5E": which unit it was; never written to a unit
  std::string Ip, Mask, Gateway;  // dotted
  int TcpPort = 23;
  bool operator==(const NetworkConfig&) const = default;
};

struct SystemConfig {
  bool Power = true;
  bool FrontPanel = true;
  int IrSource = 2;  // 1 Wired, 2 Sensor
  bool operator==(const SystemConfig&) const = default;
};

struct UnitConfig {
  std::string Device;    // the model as page 1 names it, and the firmware it ran: for the reader only
  std::string Firmware;
  std::string UnitName;
  NetworkConfig Network;
  std::array<InputConfig, kConfigPorts> Inputs{};
  std::array<OutputConfig, kConfigPorts> Outputs{};
  SystemConfig System;
  bool operator==(const UnitConfig&) const = default;
};

nlohmann::ordered_json ConfigToJson(const UnitConfig& config);
// The file's text: the JSON, indented, and a line end.
std::string ConfigFileText(const UnitConfig& config);

// A file's text read: the settings, or why not in one line ("outputs[2].videoMode: \"fast\" is not
// auto, dvi or bypass").
struct ConfigRead {
  std::optional<UnitConfig> Config;
  std::string Error;
};
ConfigRead ParseConfig(std::string_view text);
// A file `config apply` takes: any setting may be left out, and `inputs` and `outputs` may list any of
// their ports, each once, named by its number; a name that is no setting is refused. The settings it
// gives laid over base, which keeps the rest.
ConfigRead ParseConfigOver(std::string_view text, const UnitConfig& base);

// One value that is not as saved: where it is in the file, as saved, as the unit has it.
struct ConfigDifference {
  std::string Field;
  std::string Saved;
  std::string Unit;
  bool operator==(const ConfigDifference&) const = default;
};
// The values of the named parts of the file ("unitName", "inputs", "outputs", "system", "network"; the
// network's MAC address is never compared) that differ, in the file's order.
std::vector<ConfigDifference> CompareConfig(const UnitConfig& saved, const UnitConfig& unit,
                                            const std::vector<std::string>& parts);

// One setting that differs, by its dotted place in the file ("unitName", "network.ip", "inputs.3.edid",
// "outputs.5.input", "system.power"; ports by their numbers), with its values as the file writes them.
struct ConfigChange {
  std::string Field;
  nlohmann::ordered_json Before, After;
  bool operator==(const ConfigChange&) const = default;
};
// The settings that differ from before to after, in the file's order; the device, its firmware and its
// MAC address are no settings, and the network's are left out unless network.
std::vector<ConfigChange> ConfigChanges(const UnitConfig& before, const UnitConfig& after, bool network);
// A setting's value in a line of text: "Lobby", "on", "3", an EDID as "hdmi 3".
std::string SettingText(const nlohmann::ordered_json& value);

// Reads a whole file of at most a megabyte; none with why.
std::optional<std::string> ReadConfigFile(const std::string& path, std::string& why);
// Writes the text to a new file beside path and renames it over path, so path is either left as it was
// or holds the whole text, never a part of it.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& why);
// Whether this user may make files in the folder. These two are in config_file_unix.cpp
// (config_file_win32.cpp on Windows).
bool CanWriteIn(const std::string& folder);

// The words of the file and of vqctl's options.
const char* OnOffWord(bool on);                      // "on", "off"
const char* VideoModeWord(int item);                 // "auto", "dvi", "bypass"
const char* EdidSourceWord(EdidSource source);       // "builtin", "hdmi", "cat"

}  // namespace vq
