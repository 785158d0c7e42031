#include "cli/config_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>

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

  // The member, or none after naming it missing; an object is asked of a value that is one.
  const Json* Member(const Json& object, const std::string& path, const char* key) {
    if (!Ok()) return nullptr;
    const auto found = object.find(key);
    if (found == object.end()) {
      Error = Join(path, key) + " is missing";
      return nullptr;
    }
    return &*found;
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
    int item = 0;
    Word(object, path, key, {"off", "on"}, item);
    out = item == 1;
  }
  void Address(const Json& object, const std::string& path, const char* key, std::string& out) {
    std::string text;
    String(object, path, key, text);
    if (Ok() && !IsDottedAddress(text)) return Fail(Join(path, key), Json(text), "an IPv4 address");
    out = text;
  }
  // An array of kConfigPorts objects, each naming its own port number under numberKey.
  const Json* Ports(const Json& object, const char* key, const char* numberKey) {
    const Json* value = Member(object, "", key);
    if (!value) return nullptr;
    if (!value->is_array() || value->size() != kConfigPorts) {
      Fail(key, *value, "a list of " + std::to_string(kConfigPorts));
      return nullptr;
    }
    for (std::size_t i = 0; i < value->size() && Ok(); ++i) {
      const std::string path = Item(key, i);
      if (!(*value)[i].is_object()) {
        Fail(path, (*value)[i], "an object");
        break;
      }
      int number = 0;
      Integer((*value)[i], path, numberKey, 1, kConfigPorts, number);
      if (Ok() && number != static_cast<int>(i) + 1) {
        Fail(Join(path, numberKey), (*value)[i][numberKey], std::to_string(i + 1) + ", its place in the list");
      }
    }
    return Ok() ? value : nullptr;
  }

  static std::string Join(const std::string& path, const char* key) { return path.empty() ? key : path + "." + key; }
  static std::string Item(const char* key, std::size_t i) { return std::string(key) + "[" + std::to_string(i) + "]"; }
  void Fail(const std::string& path, const Json& value, const std::string& want) {
    if (Ok()) Error = path + ": " + Shown(value) + " is not " + want;
  }

  std::string Error;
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

ConfigRead ParseConfig(std::string_view text) {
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

  UnitConfig c;
  Reader r;
  // What the unit was: shown, never sent; a file without it is still whole.
  if (root.contains("device") && root["device"].is_string()) c.Device = root["device"].get<std::string>();
  if (root.contains("firmware") && root["firmware"].is_string()) c.Firmware = root["firmware"].get<std::string>();

  r.String(root, "", "unitName", c.UnitName);
  if (r.Ok()) {
    // The same rule as `vqctl name`: what the unit can keep.
    if (auto why = CheckNameUsage(NameOptions{.Name = c.UnitName})) r.Error = "unitName: " + *why;
  }
  if (const Json* net = r.Object(root, "", "network")) {
    if (net->contains("mac") && (*net)["mac"].is_string()) c.Network.Mac = (*net)["mac"].get<std::string>();
    r.Address(*net, "network", "ip", c.Network.Ip);
    r.Address(*net, "network", "mask", c.Network.Mask);
    r.Address(*net, "network", "gateway", c.Network.Gateway);
    r.Integer(*net, "network", "tcpPort", 0, 65535, c.Network.TcpPort);
  }
  if (const Json* inputs = r.Ports(root, "inputs", "input")) {
    for (std::size_t i = 0; i < kConfigPorts && r.Ok(); ++i) {
      const std::string path = Reader::Item("inputs", i);
      const Json* edid = r.Object((*inputs)[i], path, "edid");
      if (!edid) break;
      const std::string edidPath = path + ".edid";
      int source = 0;
      r.Word(*edid, edidPath, "source", {kEdidSources[0], kEdidSources[1], kEdidSources[2]}, source);
      c.Inputs[i].Source = static_cast<EdidSource>(source);
      r.Integer(*edid, edidPath, "number", 1, source == 0 ? static_cast<int>(DefaultEdidNames.size()) : kConfigPorts,
                c.Inputs[i].Number);
    }
  }
  if (const Json* outputs = r.Ports(root, "outputs", "output")) {
    for (std::size_t i = 0; i < kConfigPorts && r.Ok(); ++i) {
      const Json& o = (*outputs)[i];
      const std::string path = Reader::Item("outputs", i);
      r.Integer(o, path, "input", 1, kConfigPorts, c.Outputs[i].Input);
      r.Word(o, path, "videoMode", {kVideoModes[0], kVideoModes[1], kVideoModes[2]}, c.Outputs[i].VideoMode);
      r.Switch(o, path, "dbg", c.Outputs[i].Dbg);
      r.Switch(o, path, "catPower", c.Outputs[i].CatPower);
    }
  }
  if (const Json* system = r.Object(root, "", "system")) {
    r.Switch(*system, "system", "power", c.System.Power);
    r.Switch(*system, "system", "frontPanel", c.System.FrontPanel);
    int ir = 1;
    r.Word(*system, "system", "irSource", {"wired", "sensor"}, ir);
    c.System.IrSource = ir + 1;
  }
  if (!r.Ok()) return {std::nullopt, r.Error};
  return {c, {}};
}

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
