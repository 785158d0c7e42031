// `vqctl config save` and `restore` playing the setup wizard's pages in virtual time, with the simulated
// unit's core behind a serial port: a restore sets every kind of value as saved and the unit's next
// status confirms it, the network goes last or not at all, and a bad file is refused before a port is
// opened.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/config_command.h"
#include "cli/exit_codes.h"
#include "cli/terminal_front.h"
#include "cli/user_driver.h"
#include "cli/vqctl_app.h"
#include "setup/setup_main.h"
#include "setup/setup_pages.h"
#include "support/link_environment.h"
#include "support/working_folder.h"
#include "unit.h"

namespace vq {
namespace {

constexpr const char* kPath = "/tmp/unit";

class ConfigCommandTest : public ::testing::Test {
 private:
  // Declared before Env, so it is constructed first and destroyed last: the folder is there for as
  // long as the simulated units and their ports are. The tests name their files without a path,
  // such as unit.json.
  test::WorkingFolder Folder_;  // the saved files, and the TCP/IP dialog's settings file

 protected:
  // Unit points at an object that Env keeps, so it is valid just as long as Env is. Tests that
  // need a unit with other options add a second one under another path and leave this one in
  // place.
  void SetUp() override { Unit = &Env.AddSerialUnit(kPath); }

  // Builds a new wizard with both pages for each call. The device factory captures this fixture,
  // so a wizard must not outlive the test. The path given here has to match the one in the
  // options' Link.Ports, which is why tests on another unit set both.
  std::unique_ptr<CSetupMain> Wizard(const std::string& path = kPath) {
    auto wizard = std::make_unique<CSetupMain>([this] { return Env.MakeSerialDevice(); }, Env.Sockets());
    wizard->SetGivenPorts({path});
    wizard->AddPage(std::make_unique<CSetupSub1>(), res::kIddSetupSub1);
    wizard->AddPage(std::make_unique<CSetupSub2>(), res::kIddSetupSub2);
    return wizard;
  }
  ConfigOptions Options(const std::string& action, const std::string& file) {
    ConfigOptions o;
    o.Action = action;
    o.File = file;
    o.Link.Ports = {kPath};
    return o;
  }
  // The unit's settings as save reads them.
  UnitConfig Save(const std::string& file = "unit.json") {
    // Clears Out so that a test can compare the whole text of this run. Err is left as it was, and
    // is printed here just to explain a failure.
    Out.str("");
    TerminalFront front(Out, Err, false);
    UserDriver driver(Env.Loop(), front);
    EXPECT_EQ(RunConfigSave(driver, front, Wizard(), Options("save", file), false, Out), kExitOk) << Err.str();
    std::string why;
    const auto text = ReadConfigFile(file, why);
    EXPECT_TRUE(text) << why;
    // The result comes from the file on disk, not from the wizard, so each test that calls Save
    // also passes through the writer and the parser. On a failure value_or supplies defaults, so
    // the test goes on and reports instead of reading an empty optional.
    const ConfigRead read = ParseConfig(text.value_or(""));
    EXPECT_TRUE(read.Config) << read.Error;
    return read.Config.value_or(UnitConfig{});
  }
  // The values restored are those in config, which tests change after Save without writing them
  // back; unit.json serves here as the name in the messages. The command gets a factory instead of
  // one wizard, so it can start a new one when it needs to read the unit again.
  int Restore(const UnitConfig& config, bool network = true, bool json = false) {
    Out.str("");
    Err.str("");
    ConfigOptions o = Options("restore", "unit.json");
    o.NoNetwork = !network;
    TerminalFront front(Out, Err, json);
    UserDriver driver(Env.Loop(), front);
    return RunConfigRestore(driver, front, [this] { return Wizard(); }, o, config, json, Out);
  }
  // `config apply` of a file's text, on the unit at port.
  int Apply(const std::string& text, bool check = false, bool json = false, const std::string& port = kPath) {
    // The text is handed over directly, and no want.json is ever written: that name appears in the
    // output alone. Both streams are cleared first, so each call can be checked by itself even
    // when a test applies several times.
    Out.str("");
    Err.str("");
    ConfigOptions o = Options("apply", "want.json");
    o.Check = check;
    o.Link.Ports = {port};
    TerminalFront front(Out, Err, json);
    UserDriver driver(Env.Loop(), front);
    return RunConfigApply(driver, front, [this, port] { return Wizard(port); }, o, text, json, Out);
  }
  // The result of a run with --json: its last line.
  nlohmann::json Result() const {
    // Each line is parsed, not just the last, so a line that is not JSON throws and fails the
    // test. With no output at all the result is a JSON null.
    std::istringstream lines(Out.str());
    nlohmann::json last;
    for (std::string line; std::getline(lines, line);) last = nlohmann::json::parse(line);
    return last;
  }
  // Everything sent to the first unit since the test began, over all runs. A search for a command
  // that must be absent therefore covers earlier runs as well, and a test that cares about one run
  // alone notes the size beforehand and looks from there on.
  std::string Written() { return Env.Port(kPath).Written(); }

  test::LinkEnvironment Env;
  vqsim::Unit* Unit = nullptr;
  std::ostringstream Out, Err;
};

TEST_F(ConfigCommandTest, SaveReadsWhatThePagesShowOfTheUnit) {
  const UnitConfig c = Save();
  EXPECT_EQ(Out.str(), "Saved the settings of VERIV-MX88:Studio-A to unit.json\n");
  EXPECT_EQ(c.Device, "VERIV-MX88");
  EXPECT_EQ(c.Firmware, "Ver1.02");
  EXPECT_EQ(c.UnitName, "Studio-A");
  EXPECT_EQ(c.Network, (NetworkConfig{"00:12:AB:3C:4D:5E", "192.168.1.100", "255.255.255.0", "192.168.1.1", 23}));
  // The arrays count from 0 and the unit's ports from 1, so Outputs[0] is output 1 and is expected
  // on input 1, Outputs[7] is output 8 on input 8.
  for (int i = 0; i < kConfigPorts; ++i) {
    EXPECT_EQ(c.Inputs[i], (InputConfig{EdidSource::BuiltIn, 1})) << i;
    // Each output on its own input, DBG off and CATPWR on, as the unit starts.
    EXPECT_EQ(c.Outputs[i], (OutputConfig{i + 1, 0, false, true})) << i;
  }
  EXPECT_EQ(c.System, (SystemConfig{true, true, 1}));
  // Every port was asked for, and nothing was set.
  for (const char* ask : {"STMI01\r", "STMI08\r", "STMO01\r", "STMO08\r", "STMC\r", "(ReadPT)"}) {
    EXPECT_NE(Written().find(ask), std::string::npos) << ask;
  }
  for (const char* set : {"SPO", "SPC", "PN", "PF", "(Save"}) EXPECT_EQ(Written().find(set), std::string::npos) << set;
  // The run must let go of the port by the time it returns, since later runs in these tests open
  // the same path again.
  EXPECT_FALSE(Env.Port(kPath).IsOpen());
}

TEST_F(ConfigCommandTest, RestoreSetsEveryKindOfValueAndTheUnitsNextStatusConfirmsIt) {
  const UnitConfig before = Save();
  UnitConfig wanted = before;
  wanted.UnitName = "Lobby";
  // The address goes out as hex digits, two for each number: 192 is C0, 168 is A8, 1 is 01 and 120
  // is 78, which makes the C0A80178 looked for below.
  wanted.Network.Ip = "192.168.1.120";
  // 2323 is 0x0913, and the command carries the low byte first, hence 1309 in the expected text. A
  // port whose two bytes were equal would not show a mistake in that order.
  wanted.Network.TcpPort = 2323;
  // The three EDID lines cover the three sources, each with its own letter in the command: H for
  // an HDMI output, C for a CAT output, D for built-in. Index 0 with number 3 becomes
  // SPCEDID01H03, index 7 with number 15 becomes SPCEDID08D15.
  wanted.Inputs[0] = {EdidSource::HdmiOutput, 3};
  wanted.Inputs[4] = {EdidSource::CatOutput, 8};
  wanted.Inputs[7] = {EdidSource::BuiltIn, 15};
  wanted.Outputs[1] = {5, 1, true, false};  // forced DVI, DBG on, CATPWR off
  wanted.Outputs[6] = {2, 2, false, true};  // bypass
  wanted.System = {false, false, 2};
  ASSERT_EQ(Restore(wanted), kExitOk) << Err.str() << Out.str();
  EXPECT_EQ(Err.str(), "");
  EXPECT_EQ(Out.str(), "Network: applied\nRestored from unit.json: every value is as saved\n");
  // The pages' own commands went out; the DBG list's "ON " item is the one that sends DBGOFF.
  for (const char* sent : {"(SaveUN<Lobby>)", "SPCEDID01H03\r", "SPCEDID05C08\r", "SPCEDID08D15\r", "SPO 02SI05\r",
                           "SPO02HFMD\r", "SPO02DBGON\r", "SPO02CATPWROFF\r", "SPO07HFMH\r", "PF\r", "SPCFBD\r",
                           "SPCBIRS2\r", "(SaveIP<C0A80178>)", "(SavePT<1309>)", "(AppNET)"}) {
    EXPECT_NE(Written().find(sent), std::string::npos) << sent;
  }
  // Power off goes after the other settings; the network after everything.
  EXPECT_LT(Written().find("SPO 08SI08\r"), Written().find("PF\r"));
  // find gives npos, the largest value, for a command that was not sent, so a missing left side
  // fails the comparison. A missing right side would pass it, which is why PF and SaveIP are also
  // looked for in the loop above.
  EXPECT_LT(Written().find("PF\r"), Written().find("(SaveIP"));
  EXPECT_EQ(Unit->UnitName(), "Lobby");
  wanted.Firmware = before.Firmware;
  // A new wizard reads the unit again and the whole structure is compared, so this also catches a
  // setting that the restore changed by accident.
  EXPECT_EQ(Save("after.json"), wanted);
}

TEST_F(ConfigCommandTest, PowerOnGoesFirstSoAUnitInStandbyTakesTheRest) {
  UnitConfig off = Save();
  off.System.Power = false;
  // Puts the unit in standby first. The network is left out of both restores, as this test is
  // about the order of the power command and the matrix settings.
  ASSERT_EQ(Restore(off, false), kExitOk) << Err.str();
  UnitConfig on = off;
  on.System.Power = true;
  // The first restore has already sent PF and EDID commands, so the log is cut here. Without the
  // cut, the search for PF below would find the earlier one and the order check could match
  // commands of the wrong run.
  const std::size_t from = Written().size();
  ASSERT_EQ(Restore(on, false), kExitOk) << Err.str();
  const std::string second = Written().substr(from);
  EXPECT_LT(second.find("PN\r"), second.find("SPCEDID01"));
  EXPECT_EQ(second.find("PF\r"), std::string::npos);
}

TEST_F(ConfigCommandTest, NoNetworkLeavesTheNetworkAsItIs) {
  UnitConfig wanted = Save();
  wanted.Network.Ip = "10.0.0.5";
  // Output 4 moves to input 1 so that the run has something to set. The test then shows the matrix
  // following the file while the network stays, and not merely a run that did nothing.
  wanted.Outputs[3].Input = 1;
  ASSERT_EQ(Restore(wanted, false), kExitOk) << Err.str();
  EXPECT_EQ(Out.str(), "Network: left as it is (--no-network)\nRestored from unit.json: every value is as saved\n");
  // The name is stored; no network value is.
  EXPECT_NE(Written().find("(SaveUN"), std::string::npos);
  for (const char* network : {"(SaveIP", "(SaveSM", "(SaveDG", "(SavePT"}) {
    EXPECT_EQ(Written().find(network), std::string::npos) << network;
  }
  EXPECT_EQ(Written().find("(AppNET)"), std::string::npos);
  const UnitConfig after = Save("after.json");
  // The unit still differs from wanted in its address, yet the run succeeded and said that every
  // value is as saved: with --no-network the network takes no part in the comparison.
  EXPECT_EQ(after.Network.Ip, "192.168.1.100");
  EXPECT_EQ(after.Outputs[3].Input, 1);
}

TEST_F(ConfigCommandTest, ANetworkAlreadyAsSavedIsNotAppliedAgain) {
  const UnitConfig saved = Save();
  ASSERT_EQ(Restore(saved, true, true), kExitOk) << Err.str();
  EXPECT_EQ(Written().find("(AppNET)"), std::string::npos);
  // One JSON object per line: the steps, then the result.
  std::istringstream lines(Out.str());
  std::vector<nlohmann::json> events;
  for (std::string line; std::getline(lines, line);) events.push_back(nlohmann::json::parse(line));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front()["event"], "progress");
  // The name comes before every other step, so a unit that refuses it ends the run before any
  // matrix command is sent.
  EXPECT_EQ(events.front()["step"], "unit name");
  const nlohmann::json& result = events.back();
  EXPECT_EQ(result["event"], "restored");
  EXPECT_EQ(result["asSaved"], true);
  EXPECT_EQ(result["differences"], nlohmann::json::array());
  EXPECT_EQ(result["network"], "as saved; not applied");
}

TEST_F(ConfigCommandTest, AValueTheUnitSaysItTookButDidNotIsNamedAndTheRunFails) {
  const UnitConfig before = Save();
  // Another unit, which answers routing output 3 as done and keeps its input.
  vqsim::UnitOptions options;
  // The text is the start of a command without its input number, so the unit ignores output 3
  // being routed to any input.
  options.Unheeded = {"SPO 03SI"};
  Env.AddSerialUnit("/tmp/stubborn", options);
  UnitConfig wanted = before;
  wanted.Outputs[2].Input = 6;
  // Output 4 is the counterpart: its route is taken, so it must be missing from the differences.
  // It also shows that the run carries on after the value that did not take.
  wanted.Outputs[3].Input = 7;
  ConfigOptions o = Options("restore", "unit.json");
  o.Link.Ports = {"/tmp/stubborn"};
  o.NoNetwork = true;
  TerminalFront front(Out, Err, false);
  UserDriver driver(Env.Loop(), front);
  Out.str("");
  EXPECT_EQ(RunConfigRestore(driver, front, [this] { return Wizard("/tmp/stubborn"); }, o, wanted, false, Out),
            kExitFailed);
  // The field is named by its index in the file, which counts from 0, while the values are port
  // numbers from 1: outputs[2] is output 3, which keeps its starting input 3 instead of 6.
  EXPECT_EQ(Out.str(),
            "Network: left as it is (--no-network)\n"
            "Differs: outputs[2].input: saved 6, unit 3\n");
  EXPECT_EQ(Err.str(), "vqctl: 1 value not as saved\n");
  EXPECT_NE(Env.Port("/tmp/stubborn").Written().find("SPO 04SI07\r"), std::string::npos);
}

TEST_F(ConfigCommandTest, AUnitThatTakesNothingEndsTheRestoreWithWhy) {
  const UnitConfig saved = Save();
  // In its boot loader the unit identifies itself, then answers no save and no matrix command.
  Env.AddSerialUnit("/tmp/boot", [] {
    vqsim::UnitOptions o;
    o.StartMode = vqsim::Mode::BootLoader;
    return o;
  }());
  ConfigOptions o = Options("restore", "unit.json");
  o.Link.Ports = {"/tmp/boot"};
  TerminalFront front(Out, Err, false);
  UserDriver driver(Env.Loop(), front);
  Out.str("");
  EXPECT_EQ(RunConfigRestore(driver, front, [this] { return Wizard("/tmp/boot"); }, o, saved, false, Out), kExitFailed);
  // The run stops at the first value it sets, the name. Nothing is reported as restored, and no
  // SPO command reaches the port.
  EXPECT_EQ(Err.str(), "vqctl: the unit did not confirm the name (Disconnected!!! Check the Cable Connection)\n");
  EXPECT_EQ(Out.str(), "");
  EXPECT_EQ(Env.Port("/tmp/boot").Written().find("SPO"), std::string::npos);
}

// Every kind of setting, some as the unit starts (input 1's EDID, output 2's DBG, the IR source).
constexpr const char* kWanted = R"({"format": "vqctl-config", "version": 1, "unitName": "Lobby",
    "network": {"tcpPort": 2323},
    "inputs": [{"input": 5, "edid": {"source": "cat", "number": 8}},
               {"input": 1, "edid": {"source": "builtin", "number": 1}}],
    "outputs": [{"output": 2, "input": 5, "videoMode": "dvi", "dbg": "off"}],
    "system": {"power": "off", "irSource": "wired"}})";

// What sets a value on the unit, and what the unit sends nothing but reads for.
constexpr const char* kSettingCommands[] = {"SPO", "SPC", "PN\r", "PF\r", "(Save", "(AppNET)"};

TEST_F(ConfigCommandTest, ApplySetsOnlyWhatDiffersAndASecondRunChangesNothing) {
  // The file gives nine values. Three are already held: input 1's built-in EDID 1, output 2's DBG
  // off and the wired IR source. That leaves these six, listed in the order of the settings and
  // not of the file's lists.
  const char* diff =
      "unitName: Studio-A -> Lobby\n"
      "network.tcpPort: 23 -> 2323\n"
      "inputs.5.edid: builtin 1 -> cat 8\n"
      "outputs.2.input: 2 -> 5\n"
      "outputs.2.videoMode: auto -> dvi\n"
      "system.power: on -> off\n";
  ASSERT_EQ(Apply(kWanted, true), kExitOk) << Err.str();
  EXPECT_EQ(Out.str(), std::string(diff) + "6 values would change (--check: nothing was sent)\n");
  // The check is the first run of the test, so the whole log can be searched: reads are allowed in
  // it, setting commands are not.
  for (const char* set : kSettingCommands) EXPECT_EQ(Written().find(set), std::string::npos) << set;

  ASSERT_EQ(Apply(kWanted), kExitOk) << Err.str() << Out.str();
  EXPECT_EQ(Err.str(), "");
  EXPECT_EQ(Out.str(), std::string(diff) + "Network: applied\nApplied 6 values from want.json\n");
  for (const char* sent : {"(SaveUN<Lobby>)", "SPCEDID05C08\r", "SPO 02SI05\r", "SPO02HFMD\r", "PF\r", "(SavePT<1309>)"}) {
    EXPECT_NE(Written().find(sent), std::string::npos) << sent;
  }
  // The values the unit already held, and those the file leaves out, are not sent.
  for (const char* held : {"SPCEDID01", "SPO02DBG", "SPO02CATPWR", "SPO 01SI", "SPCFB", "SPCBIR", "PN\r"}) {
    EXPECT_EQ(Written().find(held), std::string::npos) << held;
  }
  EXPECT_EQ(Unit->UnitName(), "Lobby");
  const UnitConfig after = Save("after.json");
  EXPECT_EQ(after.Inputs[4], (InputConfig{EdidSource::CatOutput, 8}));
  // The input and the video mode come from the file. DBG off was given but already held, and
  // CATPWR on was not given at all, so both stay as the unit started.
  EXPECT_EQ(after.Outputs[1], (OutputConfig{5, 1, false, true}));
  EXPECT_EQ(after.System, (SystemConfig{false, true, 1}));
  EXPECT_EQ(after.Network.TcpPort, 2323);

  // The first apply left its setting commands in the log, so the last loop searches from this
  // point on. The mark has to be taken before the second apply starts.
  const std::size_t from = Written().size();
  ASSERT_EQ(Apply(kWanted), kExitOk) << Err.str();
  EXPECT_EQ(Out.str(), "Nothing to change: the unit holds the settings of want.json\n");
  for (const char* set : kSettingCommands) EXPECT_EQ(Written().find(set, from), std::string::npos) << set;
}

TEST_F(ConfigCommandTest, ApplyTellsWithJsonWhatChangedAsTheFileWritesIt) {
  const std::string file = R"({"format": "vqctl-config", "version": 1,
      "inputs": [{"input": 3, "edid": {"source": "hdmi", "number": 6}}], "outputs": [{"output": 8, "input": 1}]})";
  const nlohmann::json diff = nlohmann::json::parse(R"([
      {"field": "inputs.3.edid", "before": {"source": "builtin", "number": 1}, "after": {"source": "hdmi", "number": 6}},
      {"field": "outputs.8.input", "before": 8, "after": 1}])");
  struct Run {
    bool Check;
    bool Changed;
    bool Diff;  // the list above, or none
  };
  // Checked, applied, checked again.
  for (const Run run : {Run{true, true, true}, Run{false, true, true}, Run{true, false, false}}) {
    ASSERT_EQ(Apply(file, run.Check, true), kExitOk) << Err.str();
    const nlohmann::json result = Result();
    EXPECT_EQ(result["event"], "applied");
    EXPECT_EQ(result["check"], run.Check);
    EXPECT_EQ(result["changed"], run.Changed);
    EXPECT_EQ(result["diff"], run.Diff ? diff : nlohmann::json::array());
    EXPECT_EQ(result["notTaken"], nlohmann::json::array());
  }
  EXPECT_NE(Written().find("SPCEDID03H06\r"), std::string::npos);
  EXPECT_EQ(Unit->UnitName(), "Studio-A");
}

TEST_F(ConfigCommandTest, ApplyNamesAValueTheUnitSaysItTookButDidNotAndFails) {
  vqsim::UnitOptions options;
  options.Unheeded = {"SPO 03SI"};
  Env.AddSerialUnit("/tmp/stubborn", options);
  const std::string file = R"({"format": "vqctl-config", "version": 1,
      "outputs": [{"output": 3, "input": 6}, {"output": 4, "input": 7}]})";
  EXPECT_EQ(Apply(file, false, false, "/tmp/stubborn"), kExitFailed);
  EXPECT_EQ(Out.str(),
            "outputs.3.input: 3 -> 6\n"
            "outputs.4.input: 4 -> 7\n"
            "outputs.3.input: not taken: the unit holds 3\n");
  EXPECT_EQ(Err.str(), "vqctl: 1 value not taken\n");
  // By now output 4 is on input 7, so output 3 is the one value left to set. changed is true
  // because a value was sent, even though notTaken says that the unit kept the old one.
  EXPECT_EQ(Apply(file, false, true, "/tmp/stubborn"), kExitFailed);
  const nlohmann::json result = Result();
  EXPECT_EQ(result["changed"], true);
  EXPECT_EQ(result["notTaken"], nlohmann::json::parse(R"([{"field": "outputs.3.input", "before": 3, "after": 6}])"));
}

TEST(ConfigUsageTest, OptionsThatCannotRunAreRefusedBeforeAnythingIsOpened) {
  struct Row {
    ConfigOptions Options;
    const char* Says;  // empty: usable
  };
  const Row rows[] = {
      {{.Action = "save", .File = "unit.json"}, ""},
      {{.Action = "restore", .File = "unit.json", .NoNetwork = true}, ""},
      {{.Action = "apply", .File = "unit.json", .NoNetwork = true, .Check = true}, ""},
      {{.Action = "save", .File = "unit.json", .NoNetwork = true}, "--no-network goes with config restore or apply"},
      {{.Action = "restore", .File = "unit.json", .Check = true}, "--check goes with config apply"},
      {{.Action = "save", .File = ""}, "the settings file needs a name"},
      {{.Action = "save", .File = "/nonexistent-folder/unit.json"}, "cannot write in the folder '/nonexistent-folder'"},
      {{.Action = "save", .File = "/tmp"}, "'/tmp' is a folder"},
      {{.Action = "save", .File = "unit.json", .Link = {.Link = "tcp"}},
       "--link tcp needs --host ADDR, the unit's IPv4 address"},
  };
  for (const Row& row : rows) {
    // CheckConfigUsage gives no text for options that can run, and value_or turns that into the
    // empty Says of the first three rows.
    EXPECT_EQ(CheckConfigUsage(row.Options).value_or(""), row.Says) << row.Options.File;
  }
}

TEST(ConfigUsageTest, ABadFileIsRefusedWithExitTwoAndNoPortIsOpened) {
  test::WorkingFolder folder;
  UnitConfig c;
  // The addresses must be valid, so that the video mode spoiled below is the one fault in bad.json
  // and the message can name it.
  c.Network = {"", "192.168.1.100", "255.255.255.0", "192.168.1.1", 23};
  nlohmann::ordered_json j = ConfigToJson(c);
  j["outputs"][2]["videoMode"] = "fast";
  std::string why;
  ASSERT_TRUE(WriteFileAtomically("bad.json", j.dump(), why)) << why;
  // The bad video mode is still in j, so v2.json has two faults. The expected message names the
  // version, which shows that the version is judged before the settings.
  j["version"] = 2;
  ASSERT_TRUE(WriteFileAtomically("v2.json", j.dump(), why)) << why;
  ASSERT_TRUE(WriteFileAtomically(
      "twice.json", R"({"format": "vqctl-config", "version": 1, "inputs": [{"input": 2}, {"input": 2}]})", why))
      << why;
  struct Row {
    std::vector<const char*> Args;
    const char* Says;
  };
  // A port that is there but holds no unit: had anything been opened, the run would say so.
  const Row rows[] = {
      {{"config", "restore", "bad.json", "--port", "/dev/tty"},
       "vqctl: bad.json is refused: outputs[2].videoMode: \"fast\" is not auto, dvi or bypass\n"},
      {{"config", "restore", "v2.json", "--port", "/dev/tty"},
       "vqctl: v2.json is refused: version 2: this vqctl reads version 1 only\n"},
      {{"config", "restore", "none.json", "--port", "/dev/tty"},
       "vqctl: cannot read none.json: No such file or directory\n"},
      {{"config", "apply", "twice.json", "--port", "/dev/tty"},
       "vqctl: twice.json is refused: inputs[1].input: input 2 is listed twice\n"},
      {{"config", "apply", "v2.json", "--check", "--port", "/dev/tty"},
       "vqctl: v2.json is refused: version 2: this vqctl reads version 1 only\n"},
      {{"config", "load", "x.json"}, "vqctl: ACTION: load not in {save,restore,apply} (see vqctl config --help)\n"},
      {{"config", "save", "x.json", "--no-network"},
       "vqctl: --no-network goes with config restore or apply (see vqctl config --help)\n"},
      {{"config", "restore", "x.json", "--check"}, "vqctl: --check goes with config apply (see vqctl config --help)\n"},
  };
  for (const Row& row : rows) {
    // argv[0] is the program's own name, so the row's words start behind it. Each row has at least
    // three words, which the failure message relies on when it prints Args[2], the file name.
    std::vector<const char*> argv = {"vqctl"};
    argv.insert(argv.end(), row.Args.begin(), row.Args.end());
    std::ostringstream out, err;
    EXPECT_EQ(RunVqctl(static_cast<int>(argv.size()), argv.data(), out, err), kExitUsage) << row.Args[2];
    EXPECT_EQ(err.str(), row.Says);
    EXPECT_EQ(out.str(), "");
  }
}

}  // namespace
}  // namespace vq
