#include "cli/config_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <utility>

#include "cli/link_options.h"
#include "cli/name_command.h"
#include "settings/settings_texts.h"

namespace vq {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kVideoModes[] = {"auto", "dvi", "bypass"};
constexpr const char* kEdidSources[] = {"builtin", "hdmi", "cat"};
constexpr std::size_t kFileLimit = 1 << 20;
constexpr std::size_t kShownValue = 40;

// A value as an error shows it: JSON text, cut short when long.
std::string Shown(const Json& value) {
  std::string text = value.dump(-1, ' ', true, Json::error_handler_t::replace);
  if (text.size() > kShownValue) text = text.substr(0, kShownValue) + "...";
  return text;
}

std::string WordList(std::initializer_list<const char*> words) {
  std::string list;
  std::size_t i = 0;
  for (const char* w : words) {
    list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + std::string(w);
    ++i;
  }
  return list;
}

// Reads the fields of one object; the first fault is kept and every later read does nothing.
class Reader {
 public:
  bool Ok() const { return Error.empty(); }

  // The member, or none after naming it missing; an object is asked of a value that is one. In a
  // partial file a member left out is none, and no fault.
  const Json* Member(const Json& object, const std::string& path, const char* key) {
    if (!Ok()) return nullptr;
    const auto found = object.find(key);
    if (found == object.end()) {
      if (!Partial) Error = Join(path, key) + " is missing";
      return nullptr;
    }
    return &*found;
  }
  // Refuses a member that is none of keys: left out of a partial file by a slip of the pen, a value
  // would be left as the unit has it without a word.
  void OnlyKnown(const Json& object, const std::string& path, std::initializer_list<const char*> keys) {
    if (!Ok() || !Partial) return;
    for (const auto& [key, value] : object.items()) {
      if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; })) {
        Error = Join(path, key.c_str()) + " is no setting of a vqctl configuration";
        return;
      }
    }
  }
  const Json* Object(const Json& object, const std::string& path, const char* key) {
    const Json* value = Member(object, path, key);
    if (value && !value->is_object()) Fail(Join(path, key), *value, "an object");
    return Ok() ? value : nullptr;
  }
  void String(const Json& object, const std::string& path, const char* key, std::string& out) {
    const Json* value = Member(object, path, key);
    if (!value) return;
    if (!value->is_string()) return Fail(Join(path, key), *value, "a text");
    out = value->get<std::string>();
  }
  void Integer(const Json& object, const std::string& path, const char* key, int lo, int hi, int& out) {
    const Json* value = Member(object, path, key);
    if (!value) return;
    if (!value->is_number_integer() || value->get<long long>() < lo || value->get<long long>() > hi) {
      return Fail(Join(path, key), *value, "a number " + std::to_string(lo) + "-" + std::to_string(hi));
    }
    out = value->get<int>();
  }
  // One of words, as its index.
  void Word(const Json& object, const std::string& path, const char* key, std::initializer_list<const char*> words,
            int& out) {
    const Json* value = Member(object, path, key);
    if (!value) return;
    int i = 0;
    for (const char* w : words) {
      if (value->is_string() && value->get<std::string>() == w) {
        out = i;
        return;
      }
      ++i;
    }
    Fail(Join(path, key), *value, WordList(words));
  }
  void Switch(const Json& object, const std::string& path, const char* key, bool& out) {
    int item = out ? 1 : 0;
    Word(object, path, key, {"off", "on"}, item);
    out = item == 1;
  }
  void Address(const Json& object, const std::string& path, const char* key, std::string& out) {
    if (!Member(object, path, key)) return;
    std::string text;
    String(object, path, key, text);
    if (Ok() && !IsDottedAddress(text)) return Fail(Join(path, key), Json(text), "an IPv4 address");
    out = text;
  }
  // The entries of a list of ports, each an object naming its port number (1 to kConfigPorts) under
  // numberKey, with its place in the list: in a whole file all kConfigPorts in order, in a partial one
  // any of them, each once.
  struct Port {
    std::size_t Slot;  // 0 to kConfigPorts - 1
    std::string Path;
    const Json& Entry;
  };
  std::vector<Port> Ports(const Json& object, const char* key, const char* numberKey) {
    std::vector<Port> ports;
    const Json* value = Member(object, "", key);
    if (!value) return ports;
    if (!value->is_array() || (Partial ? value->size() > kConfigPorts : value->size() != kConfigPorts)) {
      Fail(key, *value, (Partial ? "a list of at most " : "a list of ") + std::to_string(kConfigPorts));
      return ports;
    }
    const bool partial = std::exchange(Partial, false);  // an entry always names its port
    std::array<bool, kConfigPorts> named{};
    for (std::size_t i = 0; i < value->size() && Ok(); ++i) {
      const std::string path = Item(key, i);
      if (!(*value)[i].is_object()) {
        Fail(path, (*value)[i], "an object");
        break;
      }
      int number = 0;
      Integer((*value)[i], path, numberKey, 1, kConfigPorts, number);
      if (!Ok()) break;
      if (!partial && number != static_cast<int>(i) + 1) {
        Fail(Join(path, numberKey), (*value)[i][numberKey], std::to_string(i + 1) + ", its place in the list");
      } else if (named[static_cast<std::size_t>(number - 1)]) {
        Error = Join(path, numberKey) + ": " + numberKey + " " + std::to_string(number) + " is listed twice";
      }
      named[static_cast<std::size_t>(number - 1)] = true;
      ports.push_back({static_cast<std::size_t>(number - 1), path, (*value)[i]});
    }
    Partial = partial;
    if (!Ok()) ports.clear();
    return ports;
  }

  static std::string Join(const std::string& path, const char* key) { return path.empty() ? key : path + "." + key; }
  static std::string Item(const char* key, std::size_t i) { return std::string(key) + "[" + std::to_string(i) + "]"; }
  void Fail(const std::string& path, const Json& value, const std::string& want) {
    if (Ok()) Error = path + ": " + Shown(value) + " is not " + want;
  }

  std::string Error;
  bool Partial = false;  // any member may be left out, a list of ports may name any of them
};

constexpr int kMaxDepth = 16;

// Where the text first opens more than kMaxDepth arrays and objects inside each other, if it does;
// brackets inside strings do not count.
std::optional<std::size_t> TooDeepAt(std::string_view text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::nullopt;
}

// Every value of a JSON tree by its path, in the tree's order.
void Leaves(const Json& node, const std::string& path, std::vector<std::pair<std::string, std::string>>& out) {
  if (node.is_object()) {
    for (const auto& [key, value] : node.items()) Leaves(value, path.empty() ? key : path + "." + key, out);
  } else if (node.is_array()) {
    for (std::size_t i = 0; i < node.size(); ++i) Leaves(node[i], path + "[" + std::to_string(i) + "]", out);
  } else {
    out.emplace_back(path, node.is_string() ? node.get<std::string>() : node.dump());
  }
}

}  // namespace

const char* OnOffWord(bool on) { return on ? "on" : "off"; }
const char* VideoModeWord(int item) { return item >= 0 && item < 3 ? kVideoModes[item] : "?"; }
const char* EdidSourceWord(EdidSource source) { return kEdidSources[static_cast<int>(source)]; }

Json ConfigToJson(const UnitConfig& c) {
  Json inputs = Json::array();
  for (std::size_t i = 0; i < c.Inputs.size(); ++i) {
    inputs.push_back({{"input", i + 1},
                      {"edid", {{"source", EdidSourceWord(c.Inputs[i].Source)}, {"number", c.Inputs[i].Number}}}});
  }
  Json outputs = Json::array();
  for (std::size_t i = 0; i < c.Outputs.size(); ++i) {
    const OutputConfig& o = c.Outputs[i];
    outputs.push_back({{"output", i + 1},
                       {"input", o.Input},
                       {"videoMode", VideoModeWord(o.VideoMode)},
                       {"dbg", OnOffWord(o.Dbg)},
                       {"catPower", OnOffWord(o.CatPower)}});
  }
  return {{"format", kConfigFormat},
          {"version", kConfigVersion},
          {"device", c.Device},
          {"firmware", c.Firmware},
          {"unitName", c.UnitName},
          {"network",
           {{"mac", c.Network.Mac},
            {"ip", c.Network.Ip},
            {"mask", c.Network.Mask},
            {"gateway", c.Network.Gateway},
            {"tcpPort", c.Network.TcpPort}}},
          {"inputs", inputs},
          {"outputs", outputs},
          {"system",
           {{"power", OnOffWord(c.System.Power)},
            {"frontPanel", OnOffWord(c.System.FrontPanel)},
            {"irSource", c.System.IrSource == 1 ? "wired" : "sensor"}}}};
}

std::string ConfigFileText(const UnitConfig& config) { return ConfigToJson(config).dump(2) + "\n"; }

namespace {

// A file's text read: in a whole file every setting is there, in a partial one those given are laid
// over c.
ConfigRead Parse(std::string_view text, bool partial, UnitConfig c) {
  // The format nests three deep; anything far deeper is refused before the parser and the messages,
  // which recurse, ever see it.
  if (const auto at = TooDeepAt(text)) {
    return {std::nullopt, "not a vqctl configuration: nested more than " + std::to_string(kMaxDepth) +
                              " deep (at byte " + std::to_string(*at) + ")"};
  }
  Json root;
  try {
    root = Json::parse(text);
  } catch (const Json::parse_error& e) {
    return {std::nullopt, "not JSON (at byte " + std::to_string(e.byte) + ")"};
  } catch (const Json::exception&) {
    // A number too large for any field, for one.
    return {std::nullopt, "not a vqctl configuration: a value is out of range"};
  }
  if (!root.is_object()) return {std::nullopt, "not a vqctl configuration: the file is no JSON object"};
  const auto format = root.find("format");
  if (format == root.end() || !format->is_string() || format->get<std::string>() != kConfigFormat) {
    return {std::nullopt, std::string("not a vqctl configuration: format is ") +
                              (format == root.end() ? "missing" : Shown(*format)) + ", not \"" + kConfigFormat + "\""};
  }
  const auto version = root.find("version");
  if (version == root.end() || !version->is_number_integer() || version->get<long long>() != kConfigVersion) {
    return {std::nullopt, "version " + (version == root.end() ? std::string("missing") : Shown(*version)) +
                              ": this vqctl reads version " + std::to_string(kConfigVersion) + " only"};
  }

  Reader r;
  r.Partial = partial;
  r.OnlyKnown(root, "", {"format", "version", "device", "firmware", "unitName", "network", "inputs", "outputs", "system"});
  // What the unit was: shown, never sent; a file without it is still whole.
  if (root.contains("device") && root["device"].is_string()) c.Device = root["device"].get<std::string>();
  if (root.contains("firmware") && root["firmware"].is_string()) c.Firmware = root["firmware"].get<std::string>();

  if (r.Member(root, "", "unitName")) {
    r.String(root, "", "unitName", c.UnitName);
    // The same rule as `vqctl name`: what the unit can keep.
    if (r.Ok()) {
      if (auto why = CheckNameUsage(NameOptions{.Name = c.UnitName})) r.Error = "unitName: " + *why;
    }
  }
  if (const Json* net = r.Object(root, "", "network")) {
    r.OnlyKnown(*net, "network", {"mac", "ip", "mask", "gateway", "tcpPort"});
    if (net->contains("mac") && (*net)["mac"].is_string()) c.Network.Mac = (*net)["mac"].get<std::string>();
    r.Address(*net, "network", "ip", c.Network.Ip);
    r.Address(*net, "network", "mask", c.Network.Mask);
    r.Address(*net, "network", "gateway", c.Network.Gateway);
    r.Integer(*net, "network", "tcpPort", 0, 65535, c.Network.TcpPort);
  }
  for (const auto& [slot, path, entry] : r.Ports(root, "inputs", "input")) {
    r.OnlyKnown(entry, path, {"input", "edid"});
    const Json* edid = r.Object(entry, path, "edid");
    if (!edid) continue;
    const std::string edidPath = path + ".edid";
    r.OnlyKnown(*edid, edidPath, {"source", "number"});
    // The number counts in its source's list: the two go together.
    const bool partial = std::exchange(r.Partial, false);
    int source = 0;
    r.Word(*edid, edidPath, "source", {kEdidSources[0], kEdidSources[1], kEdidSources[2]}, source);
    c.Inputs[slot].Source = static_cast<EdidSource>(source);
    r.Integer(*edid, edidPath, "number", 1, source == 0 ? static_cast<int>(DefaultEdidNames.size()) : kConfigPorts,
              c.Inputs[slot].Number);
    r.Partial = partial;
  }
  for (const auto& [slot, path, entry] : r.Ports(root, "outputs", "output")) {
    r.OnlyKnown(entry, path, {"output", "input", "videoMode", "dbg", "catPower"});
    r.Integer(entry, path, "input", 1, kConfigPorts, c.Outputs[slot].Input);
    r.Word(entry, path, "videoMode", {kVideoModes[0], kVideoModes[1], kVideoModes[2]}, c.Outputs[slot].VideoMode);
    r.Switch(entry, path, "dbg", c.Outputs[slot].Dbg);
    r.Switch(entry, path, "catPower", c.Outputs[slot].CatPower);
  }
  if (const Json* system = r.Object(root, "", "system")) {
    r.OnlyKnown(*system, "system", {"power", "frontPanel", "irSource"});
    r.Switch(*system, "system", "power", c.System.Power);
    r.Switch(*system, "system", "frontPanel", c.System.FrontPanel);
    int ir = c.System.IrSource - 1;
    r.Word(*system, "system", "irSource", {"wired", "sensor"}, ir);
    c.System.IrSource = ir + 1;
  }
  if (!r.Ok()) return {std::nullopt, r.Error};
  return {c, {}};
}

}  // namespace

ConfigRead ParseConfig(std::string_view text) { return Parse(text, false, UnitConfig{}); }

ConfigRead ParseConfigOver(std::string_view text, const UnitConfig& base) { return Parse(text, true, base); }

std::vector<ConfigDifference> CompareConfig(const UnitConfig& saved, const UnitConfig& unit,
                                            const std::vector<std::string>& parts) {
  const Json a = ConfigToJson(saved), b = ConfigToJson(unit);
  std::vector<ConfigDifference> differences;
  for (const std::string& part : parts) {
    Json left = a.at(part), right = b.at(part);
    if (part == "network") {
      left.erase("mac");
      right.erase("mac");
    }
    std::vector<std::pair<std::string, std::string>> x, y;
    Leaves(left, part, x);
    Leaves(right, part, y);
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
      if (x[i].second != y[i].second) differences.push_back({x[i].first, x[i].second, y[i].second});
    }
  }
  return differences;
}

namespace {

// The settings of a configuration by their dotted place in the file, values as the file writes them.
std::vector<std::pair<std::string, Json>> Settings(const UnitConfig& c, bool network) {
  const Json j = ConfigToJson(c);
  std::vector<std::pair<std::string, Json>> settings{{"unitName", j["unitName"]}};
  if (network) {
    for (const auto& [key, value] : j["network"].items()) {
      if (key != "mac") settings.emplace_back("network." + key, value);
    }
  }
  for (const Json& input : j["inputs"]) {
    settings.emplace_back("inputs." + input["input"].dump() + ".edid", input["edid"]);
  }
  for (const Json& output : j["outputs"]) {
    for (const auto& [key, value] : output.items()) {
      if (key != "output") settings.emplace_back("outputs." + output["output"].dump() + "." + key, value);
    }
  }
  for (const auto& [key, value] : j["system"].items()) settings.emplace_back("system." + key, value);
  return settings;
}

}  // namespace

std::vector<ConfigChange> ConfigChanges(const UnitConfig& before, const UnitConfig& after, bool network) {
  const auto from = Settings(before, network), to = Settings(after, network);
  std::vector<ConfigChange> changes;
  for (std::size_t i = 0; i < from.size(); ++i) {
    if (from[i].second != to[i].second) changes.push_back({from[i].first, from[i].second, to[i].second});
  }
  return changes;
}

std::string SettingText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_object()) return value.dump();
  std::string text;
  for (const auto& [key, member] : value.items()) text += (text.empty() ? "" : " ") + SettingText(member);
  return text;
}

std::optional<std::string> ReadConfigFile(const std::string& path, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kFileLimit) {
      why = "larger than a configuration can be";
      return std::nullopt;
    }
  }
  if (in.bad()) {
    why = "it could not be read";
    return std::nullopt;
  }
  return text;
}

}  // namespace vq
