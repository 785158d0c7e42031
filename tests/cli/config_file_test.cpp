// The settings file of `vqctl config`: what it writes reads back the same, every fault of a file is
// refused with the field and the value named, and two settings compare value by value.
#include "cli/config_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace vq {
namespace {

using Json = nlohmann::ordered_json;

// The values vary with the port, so that a mix-up of ports or fields shows. For i = 2, input 3
// copies EDID 3 from a CAT output, and output 3 is on input 6 with bypass, DBG on and CATPWR off.
// EDID numbers stay within 1 to 8, which each source accepts, so the sample is valid for the
// parser. Other tests spell out these values in their expected texts, so a change here must be
// carried over to them.
UnitConfig Sample() {
  UnitConfig c;
  c.Device = "VQ-VELKOR9";
  c.Firmware = "Ver1.02";
  c.UnitName = "Studio-A";
  c.Network = {"00:12:AB:3C:4D:5E", "192.168.1.100", "255.255.255.0", "192.168.1.1", 23};
  for (int i = 0; i < kConfigPorts; ++i) {
    c.Inputs[i] = {static_cast<EdidSource>(i % 3), i + 1};
    c.Outputs[i] = {8 - i, i % 3, i % 2 == 0, i % 3 == 0};
  }
  c.System = {false, true, 1};
  return c;
}

TEST(ConfigFileTest, WhatIsWrittenReadsBackTheSame) {
  const UnitConfig c = Sample();
  const std::string text = ConfigFileText(c);
  const ConfigRead read = ParseConfig(text);
  ASSERT_TRUE(read.Config) << read.Error;
  EXPECT_EQ(*read.Config, c);
  // The file names itself first, and says its values in the words of vqctl's options.
  const Json j = Json::parse(text);
  // Json is the ordered kind, which keeps keys in the order they were written. With the plain
  // kind, begin() would give the first key by alphabet and say nothing about the file.
  EXPECT_EQ(j.begin().key(), "format");
  EXPECT_EQ(j["format"], "vqctl-config");
  EXPECT_EQ(j["version"], 1);
  EXPECT_EQ(j["inputs"][1], Json::parse(R"({"input": 2, "edid": {"source": "hdmi", "number": 2}})"));
  EXPECT_EQ(j["outputs"][2],
            Json::parse(R"({"output": 3, "input": 6, "videoMode": "bypass", "dbg": "on", "catPower": "off"})"));
  EXPECT_EQ(j["system"], Json::parse(R"({"power": "off", "frontPanel": "on", "irSource": "wired"})"));
  EXPECT_EQ(text.back(), '\n');
}

TEST(ConfigFileTest, WhatTheUnitWasIsForTheReaderAlone) {
  Json j = ConfigToJson(Sample());
  // Device, firmware and MAC address describe the unit the file came from. They may be missing,
  // and read as empty texts, while the real settings are still required in a whole file.
  j.erase("device");
  j.erase("firmware");
  j["network"].erase("mac");
  const ConfigRead read = ParseConfig(j.dump());
  ASSERT_TRUE(read.Config) << read.Error;
  EXPECT_EQ(read.Config->Device, "");
  EXPECT_EQ(read.Config->Network.Mac, "");
  EXPECT_EQ(read.Config->Outputs, Sample().Outputs);
}

struct Fault {
  const char* Name;
  // Changes one thing in valid JSON, so the message can be traced to that one fault. It works on
  // the JSON and not on a UnitConfig, because missing keys and values of the wrong type cannot be
  // put into the structure.
  std::function<void(Json&)> Spoil;  // on a good file's JSON
  const char* Says;
};

TEST(ConfigFileTest, AFileWithAnyFaultIsRefusedNamingTheFieldAndTheValue) {
  // Messages give the value as JSON, so a text has quotes and a number has none: "23" and 23.5 are
  // both refused as ports, and the message shows why. A long value is cut after 40 characters, as
  // for the list of seven inputs. Places count from 0 and ports from 1, so swapping entries 2 and
  // 3 puts input 4 where input 3 belongs. The range of an EDID number depends on its source: 1-15
  // for builtin, 1-8 for hdmi and cat.
  const Fault faults[] = {
      {"another format", [](Json& j) { j["format"] = "other"; },
       R"(not a vqctl configuration: format is "other", not "vqctl-config")"},
      {"no format", [](Json& j) { j.erase("format"); },
       R"(not a vqctl configuration: format is missing, not "vqctl-config")"},
      {"a later version", [](Json& j) { j["version"] = 2; }, "version 2: this vqctl reads version 1 only"},
      {"an earlier version", [](Json& j) { j["version"] = 0; }, "version 0: this vqctl reads version 1 only"},
      {"a version in words", [](Json& j) { j["version"] = "1"; }, R"(version "1": this vqctl reads version 1 only)"},
      {"no version", [](Json& j) { j.erase("version"); }, "version missing: this vqctl reads version 1 only"},
      {"no unit name", [](Json& j) { j.erase("unitName"); }, "unitName is missing"},
      {"a unit name that is a number", [](Json& j) { j["unitName"] = 5; }, "unitName: 5 is not a text"},
      {"a unit name too long", [](Json& j) { j["unitName"] = "ABCDEFGHIJKLMNOPQ"; },
       "unitName: the unit name 'ABCDEFGHIJKLMNOPQ' is 17 bytes: the unit keeps at most 16 bytes"},
      {"a unit name with framing", [](Json& j) { j["unitName"] = "Hall<1>"; },
       "unitName: the unit name 'Hall<1>' holds '<', which the unit reads as framing: ( ) < >"},
      {"a unit name with NUL and ESC", [](Json& j) { j["unitName"] = std::string("A\0\x1b", 3); },
       "unitName: the unit name 'A\\x00\\e' holds a control character: letters, digits, blanks and signs only"},
      {"no network", [](Json& j) { j.erase("network"); }, "network is missing"},
      {"a network that is a text", [](Json& j) { j["network"] = "dhcp"; }, R"(network: "dhcp" is not an object)"},
      {"an address with three numbers", [](Json& j) { j["network"]["ip"] = "192.168.1"; },
       R"(network.ip: "192.168.1" is not an IPv4 address)"},
      {"a mask above 255", [](Json& j) { j["network"]["mask"] = "255.255.256.0"; },
       R"(network.mask: "255.255.256.0" is not an IPv4 address)"},
      {"no gateway", [](Json& j) { j["network"].erase("gateway"); }, "network.gateway is missing"},
      {"a port above 65535", [](Json& j) { j["network"]["tcpPort"] = 65536; },
       "network.tcpPort: 65536 is not a number 0-65535"},
      {"a negative port", [](Json& j) { j["network"]["tcpPort"] = -1; }, "network.tcpPort: -1 is not a number 0-65535"},
      {"a port with a fraction", [](Json& j) { j["network"]["tcpPort"] = 23.5; },
       "network.tcpPort: 23.5 is not a number 0-65535"},
      {"a port in words", [](Json& j) { j["network"]["tcpPort"] = "23"; },
       R"(network.tcpPort: "23" is not a number 0-65535)"},
      {"seven inputs", [](Json& j) { j["inputs"].erase(7); }, "inputs: [{\"input\":1,\"edid\":{\"source\":\"builtin\",\"... is not a list of 8"},
      {"inputs out of order", [](Json& j) { std::swap(j["inputs"][2], j["inputs"][3]); },
       "inputs[2].input: 4 is not 3, its place in the list"},
      {"an input that is a number", [](Json& j) { j["inputs"][0] = 1; }, "inputs[0]: 1 is not an object"},
      {"an input with no EDID", [](Json& j) { j["inputs"][3].erase("edid"); }, "inputs[3].edid is missing"},
      {"an EDID source unknown", [](Json& j) { j["inputs"][0]["edid"]["source"] = "dvi"; },
       R"(inputs[0].edid.source: "dvi" is not builtin, hdmi or cat)"},
      {"built-in EDID 16", [](Json& j) { j["inputs"][0]["edid"] = {{"source", "builtin"}, {"number", 16}}; },
       "inputs[0].edid.number: 16 is not a number 1-15"},
      {"built-in EDID 0", [](Json& j) { j["inputs"][0]["edid"] = {{"source", "builtin"}, {"number", 0}}; },
       "inputs[0].edid.number: 0 is not a number 1-15"},
      {"a copy from HDMI output 9", [](Json& j) { j["inputs"][5]["edid"] = {{"source", "hdmi"}, {"number", 9}}; },
       "inputs[5].edid.number: 9 is not a number 1-8"},
      {"a copy from CAT5e/6 output 9", [](Json& j) { j["inputs"][6]["edid"] = {{"source", "cat"}, {"number", 9}}; },
       "inputs[6].edid.number: 9 is not a number 1-8"},
      {"no outputs", [](Json& j) { j.erase("outputs"); }, "outputs is missing"},
      {"output numbered 9", [](Json& j) { j["outputs"][7]["output"] = 9; },
       "outputs[7].output: 9 is not a number 1-8"},
      {"routed to input 0", [](Json& j) { j["outputs"][4]["input"] = 0; }, "outputs[4].input: 0 is not a number 1-8"},
      {"routed to input 9", [](Json& j) { j["outputs"][4]["input"] = 9; }, "outputs[4].input: 9 is not a number 1-8"},
      {"a video mode unknown", [](Json& j) { j["outputs"][7]["videoMode"] = "fast"; },
       R"(outputs[7].videoMode: "fast" is not auto, dvi or bypass)"},
      {"DBG as true", [](Json& j) { j["outputs"][0]["dbg"] = true; }, "outputs[0].dbg: true is not off or on"},
      {"DBG in capitals", [](Json& j) { j["outputs"][0]["dbg"] = "ON"; }, R"(outputs[0].dbg: "ON" is not off or on)"},
      {"no CATPWR", [](Json& j) { j["outputs"][1].erase("catPower"); }, "outputs[1].catPower is missing"},
      {"no system", [](Json& j) { j.erase("system"); }, "system is missing"},
      {"power as yes", [](Json& j) { j["system"]["power"] = "yes"; }, R"(system.power: "yes" is not off or on)"},
      {"no front panel", [](Json& j) { j["system"].erase("frontPanel"); }, "system.frontPanel is missing"},
      {"an IR source unknown", [](Json& j) { j["system"]["irSource"] = 3; }, "system.irSource: 3 is not wired or sensor"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.Name);
    // A new copy for each row, so that one row's fault does not carry over to the next.
    Json j = ConfigToJson(Sample());
    f.Spoil(j);
    // The JSON is turned into text and parsed again, so the fault takes the same way in as one in
    // a file on disk.
    const ConfigRead read = ParseConfig(j.dump(2));
    EXPECT_FALSE(read.Config);
    EXPECT_EQ(read.Error, f.Says);
  }
}

TEST(ConfigFileTest, TextThatIsNoConfigurationIsRefused) {
  // Hostile files: a number no double holds, and nesting deep enough to exhaust a recursive reader.
  const std::string deep = std::string(20000, '[') + std::string(20000, ']');
  // The object's own brace counts as a level. The text before the brackets is 38 bytes long, yet
  // the limit is met just 37 bytes later than in the bare list, at 53 instead of 16, because one
  // level is already used.
  const std::string deepInAField = "{\"format\": \"vqctl-config\", \"version\": " + deep + "}";
  // Brackets inside a string are not nesting. There are 100 of them, far more than the limit of
  // 16, and still the file must be refused for its format and not for its depth.
  const std::string bracketsInAString = "{\"format\": \"" + std::string(100, '[') + "\"}";
  // Byte positions count from 1 and may lie just past the end: the second text has 26 bytes and is
  // refused at 27, where more was expected. 1e309 is proper JSON, but the largest double is about
  // 1.8e308, so it gets a message of its own instead of "not JSON".
  const std::pair<std::string, std::string> rows[] = {
      {"", "not JSON (at byte 1)"},
      {"{\"format\": \"vqctl-config\",", "not JSON (at byte 27)"},
      {"format=vqctl-config", "not JSON (at byte 2)"},
      {"[1, 2]", "not a vqctl configuration: the file is no JSON object"},
      {"\"vqctl-config\"", "not a vqctl configuration: the file is no JSON object"},
      {"{\"format\":\"vqctl-config\",\"version\":1e309}", "not a vqctl configuration: a value is out of range"},
      {"{\"format\":\"vqctl-config\",\"version\":-1e309}", "not a vqctl configuration: a value is out of range"},
      {deep, "not a vqctl configuration: nested more than 16 deep (at byte 16)"},
      {deepInAField, "not a vqctl configuration: nested more than 16 deep (at byte 53)"},
      {bracketsInAString, "not a vqctl configuration: format is \"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[...,"
                          " not \"vqctl-config\""},
  };
  for (const auto& [text, says] : rows) {
    const ConfigRead read = ParseConfig(text);
    // The nested texts are 40000 bytes and more, so a failure prints just their start.
    EXPECT_FALSE(read.Config) << text.substr(0, 60);
    EXPECT_EQ(read.Error, says) << text.substr(0, 60);
  }
}

TEST(ConfigFileTest, DifferencesAreNamedByTheirPlaceInTheFile) {
  const UnitConfig saved = Sample();
  UnitConfig unit = saved;
  EXPECT_TRUE(CompareConfig(saved, unit, {"unitName", "inputs", "outputs", "system", "network"}).empty());
  unit.UnitName = "Lobby";
  // The sample has cat 3 here, so one assignment gives two differences, the source and the number.
  // ConfigChanges treats the pair as a single value instead.
  unit.Inputs[2] = {EdidSource::BuiltIn, 4};
  unit.Outputs[1].Input = 5;
  unit.Outputs[1].Dbg = !saved.Outputs[1].Dbg;
  unit.System.IrSource = 2;
  unit.Network.TcpPort = 2330;
  unit.Network.Mac = "00:00:00:00:00:01";  // another unit's: never a difference
  unit.Firmware = "Ver2.00";              // not a setting
  // The values are texts in the words of the file, with the saved one first and the unit's second.
  // The vectors are compared in order, so the sequence name, inputs, outputs, system, network is
  // part of what is tested.
  const std::vector<ConfigDifference> want = {
      {"unitName", "Studio-A", "Lobby"},
      {"inputs[2].edid.source", "cat", "builtin"},
      {"inputs[2].edid.number", "3", "4"},
      {"outputs[1].input", "7", "5"},
      {"outputs[1].dbg", "off", "on"},
      {"system.irSource", "wired", "sensor"},
      {"network.tcpPort", "23", "2330"},
  };
  EXPECT_EQ(CompareConfig(saved, unit, {"unitName", "inputs", "outputs", "system", "network"}), want);
  // Only the parts asked for.
  EXPECT_EQ(CompareConfig(saved, unit, {"outputs"}), (std::vector<ConfigDifference>{want[3], want[4]}));
}

// What `config apply` takes: a file that gives any of the settings, laid over those the unit holds.
TEST(ConfigFileTest, APartialFileChangesTheSettingsItGivesAndLeavesTheRest) {
  const UnitConfig unit = Sample();
  // Differs from the sample in the name, each network value, each input's EDID, each output's
  // route and each system value. 15 - i equals i + 1 just for i = 7, and there the source differs.
  // Some video modes, DBG and CATPWR values agree by chance, such as output 1's video mode, so the
  // test does not expect an exact number of changes.
  UnitConfig other = Sample();
  other.UnitName = "Lobby";
  other.Network = {"00:00:00:00:00:01", "10.0.0.5", "255.0.0.0", "10.0.0.1", 2323};
  for (int i = 0; i < kConfigPorts; ++i) {
    other.Inputs[i] = {EdidSource::BuiltIn, 15 - i};
    other.Outputs[i] = {i + 1, 0, false, true};
  }
  other.System = {true, false, 2};
  // The closing brace is left off on purpose: each row adds its fields and closes the object
  // itself.
  const std::string head = R"({"format": "vqctl-config", "version": 1)";
  struct Row {
    const char* Name;
    std::string Text;
    std::vector<ConfigChange> Changes;  // from the unit's settings to the file's
  };
  // Fields here carry the port's number, inputs.7, and not the index in brackets that ParseConfig
  // and CompareConfig use, because a partial list may be in any order. In the row with ports,
  // input 2 is given the hdmi 2 it already has, and output 2 comes with no values, so neither is a
  // change. Output 5 lists catPower before input, yet its changes come out in the fixed order of
  // the settings.
  const Row rows[] = {
      {"nothing but the format", head + "}", {}},
      {"the unit's own file", ConfigFileText(unit), {}},
      {"another unit, device and firmware and MAC address: never settings",
       head + R"(, "device": "X", "firmware": "Ver9", "network": {"mac": "00:00:00:00:00:01"}})", {}},
      {"empty lists of ports", head + R"(, "inputs": [], "outputs": []})", {}},
      {"the name alone", head + R"(, "unitName": "Lobby"})", {{"unitName", "Studio-A", "Lobby"}}},
      {"one network value", head + R"(, "network": {"tcpPort": 2323}})", {{"network.tcpPort", 23, 2323}}},
      {"ports named by number, in any order, with some of their values",
       head + R"(, "inputs": [{"input": 7, "edid": {"source": "hdmi", "number": 2}},
                            {"input": 2, "edid": {"source": "hdmi", "number": 2}}],
                 "outputs": [{"output": 5, "catPower": "on", "input": 1}, {"output": 2}]})",
       {{"inputs.7.edid", Json{{"source", "builtin"}, {"number", 7}}, Json{{"source", "hdmi"}, {"number", 2}}},
        {"outputs.5.input", 4, 1},
        {"outputs.5.catPower", "off", "on"}}},
      {"one system value", head + R"(, "system": {"irSource": "sensor"}})", {{"system.irSource", "wired", "sensor"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    const ConfigRead read = ParseConfigOver(row.Text, unit);
    ASSERT_TRUE(read.Config) << read.Error;
    EXPECT_EQ(ConfigChanges(unit, *read.Config, true), row.Changes);
  }
  // A whole file of other settings: every one of them, and the network's only when asked for.
  const ConfigRead whole = ParseConfigOver(ConfigFileText(other), unit);
  ASSERT_TRUE(whole.Config) << whole.Error;
  // The whole file laid over the unit must equal other in each setting, so nothing of the unit's
  // own settings shines through.
  EXPECT_EQ(ConfigChanges(*whole.Config, other, true), std::vector<ConfigChange>{});
  const auto all = ConfigChanges(unit, *whole.Config, true);
  // Protects the fixed positions used below: all[4], and the erase up to begin() + 5, would reach
  // past the end of a shorter list.
  ASSERT_GE(all.size(), 5u);
  EXPECT_EQ(all[0], (ConfigChange{"unitName", "Studio-A", "Lobby"}));
  EXPECT_EQ(all[1], (ConfigChange{"network.ip", "192.168.1.100", "10.0.0.5"}));
  EXPECT_EQ(all[4], (ConfigChange{"network.tcpPort", 23, 2323}));
  EXPECT_EQ(all.back(), (ConfigChange{"system.irSource", "wired", "sensor"}));
  auto withoutNetwork = all;
  // The network's four changes stand together at 1 to 4, from ip to tcpPort, right behind the
  // name. Taking them out must give exactly what ConfigChanges returns when it is told to leave
  // out the network.
  withoutNetwork.erase(withoutNetwork.begin() + 1, withoutNetwork.begin() + 5);
  EXPECT_EQ(ConfigChanges(unit, *whole.Config, false), withoutNetwork);
  // An EDID is printed as its source and number and not as JSON. This is the form seen in the
  // command's lines, such as "builtin 1 -> cat 8".
  EXPECT_EQ(SettingText(Json{{"source", "cat"}, {"number", 3}}), "cat 3");
  EXPECT_EQ(SettingText(Json(2323)), "2323");
}

TEST(ConfigFileTest, APartialFileWithAnyFaultIsRefusedNamingTheField) {
  const std::string head = R"({"format": "vqctl-config", "version": 1)";
  // As each setting is optional here, a misspelled key would otherwise pass as a setting left out,
  // so unknown names are refused. What is given is held to the same ranges as in a whole file. An
  // entry in a list must still name its port, since its place does not say which one is meant, and
  // a port may come up just once.
  const std::pair<std::string, std::string> rows[] = {
      {R"({"format": "vqctl-config", "version": 2})", "version 2: this vqctl reads version 1 only"},
      {R"({"format": "other", "version": 1})", R"(not a vqctl configuration: format is "other", not "vqctl-config")"},
      {head + R"(, "unitname": "Lobby"})", "unitname is no setting of a vqctl configuration"},
      {head + R"(, "system": {"ir": "sensor"}})", "system.ir is no setting of a vqctl configuration"},
      {head + R"(, "outputs": [{"output": 1, "inptu": 2}]})", "outputs[0].inptu is no setting of a vqctl configuration"},
      {head + R"(, "unitName": 7})", "unitName: 7 is not a text"},
      {head + R"(, "unitName": "ABCDEFGHIJKLMNOPQ"})",
       "unitName: the unit name 'ABCDEFGHIJKLMNOPQ' is 17 bytes: the unit keeps at most 16 bytes"},
      {head + R"(, "network": {"ip": "10.0.0"}})", R"(network.ip: "10.0.0" is not an IPv4 address)"},
      {head + R"(, "network": {"tcpPort": 70000}})", "network.tcpPort: 70000 is not a number 0-65535"},
      {head + R"(, "outputs": {"output": 1}})", R"(outputs: {"output":1} is not a list of at most 8)"},
      {head + R"(, "outputs": [{"input": 2}]})", "outputs[0].output is missing"},
      {head + R"(, "outputs": [{"output": 9, "input": 2}]})", "outputs[0].output: 9 is not a number 1-8"},
      {head + R"(, "outputs": [{"output": 3, "input": 2}, {"output": 3, "dbg": "on"}]})",
       "outputs[1].output: output 3 is listed twice"},
      {head + R"(, "outputs": [{"output": 3, "input": 0}]})", "outputs[0].input: 0 is not a number 1-8"},
      {head + R"(, "outputs": [{"output": 3, "dbg": true}]})", "outputs[0].dbg: true is not off or on"},
      {head + R"(, "inputs": [1,2,3,4,5,6,7,8,9]})", "inputs: [1,2,3,4,5,6,7,8,9] is not a list of at most 8"},
      // An EDID's number counts in its source's list: one is no use without the other.
      {head + R"(, "inputs": [{"input": 2, "edid": {"number": 12}}]})", "inputs[0].edid.source is missing"},
      {head + R"(, "inputs": [{"input": 2, "edid": {"source": "hdmi", "number": 12}}]})",
       "inputs[0].edid.number: 12 is not a number 1-8"},
      {head + R"(, "system": {"power": "yes"}})", R"(system.power: "yes" is not off or on)"},
  };
  for (const auto& [text, says] : rows) {
    // The base is valid, so a refusal can come from the text alone.
    const ConfigRead read = ParseConfigOver(text, Sample());
    EXPECT_FALSE(read.Config) << text;
    EXPECT_EQ(read.Error, says) << text;
  }
}

class ConfigFileWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's real name over the six X characters, so it needs a string it can
    // change and not a literal. Dir is set after it has succeeded, and each test gets a folder of
    // its own, which lets Entries list exactly what that test left behind.
    std::string pattern = ::testing::TempDir() + "vq_config_file_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Dir)) names.push_back(e.path().filename().string());
    return names;
  }
  std::string Dir;
};

TEST_F(ConfigFileWriteTest, AFileIsReplacedWholeAndNothingIsLeftBeside) {
  const std::string path = Dir + "/unit.json";
  std::string why;
  // The first text is longer than the second. Were the file written over in place without being
  // cut, the end of the old text would follow "new" and the comparison below would fail.
  ASSERT_TRUE(WriteFileAtomically(path, "old text that is longer than the new one\n", why)) << why;
  ASSERT_TRUE(WriteFileAtomically(path, "new\n", why)) << why;
  const auto read = ReadConfigFile(path, why);
  ASSERT_TRUE(read) << why;
  EXPECT_EQ(*read, "new\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"unit.json"});
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type from st_mode and keeps the permissions: the owner may read and
  // write, all others may read.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(ConfigFileWriteTest, AFileThatCannotBeWrittenLeavesTheOldOneAndNoPart) {
  std::string why;
  // A folder where the file should be: the rename fails, the text written beside it goes.
  std::filesystem::create_directory(Dir + "/taken");
  EXPECT_FALSE(WriteFileAtomically(Dir + "/taken", "text\n", why));
  EXPECT_FALSE(why.empty());
  // One entry proves two things: the folder that stood in the way is still there, and the text
  // written beside it has been removed.
  EXPECT_EQ(Entries(), std::vector<std::string>{"taken"});
  // No folder to write in.
  EXPECT_FALSE(WriteFileAtomically(Dir + "/none/unit.json", "text\n", why));
  EXPECT_EQ(why, "No such file or directory");
}

TEST_F(ConfigFileWriteTest, ReadingSaysWhyAFileCannotBeTaken) {
  std::string why;
  EXPECT_FALSE(ReadConfigFile(Dir + "/none.json", why));
  EXPECT_EQ(why, "No such file or directory");
  const std::string big = Dir + "/big.json";
  // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
  // before it is read. Its size is 1048577 bytes, one more than 1 MiB, and it is refused for that
  // before anyone looks at its content.
  std::ofstream(big) << std::string((1 << 20) + 1, ' ');
  EXPECT_FALSE(ReadConfigFile(big, why));
  EXPECT_EQ(why, "larger than a configuration can be");
}

}  // namespace
}  // namespace vq
