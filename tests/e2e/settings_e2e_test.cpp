// The settings verbs of vqctl against the real vqsim: each changes the unit as the unit's own next
// status record shows, read on the line after vqctl has gone, and each confirms what it set or exits 1
// naming what the unit did not take; a network change applied over USB is where the unit is then found
// over TCP/IP.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/vqctl_fixture.h"
#include "support/child_process.h"
#include "support/unit_line.h"

namespace {

using namespace std::chrono_literals;
using e2e::RunResult;

constexpr auto kRunLimit = 60s;  // a ceiling for one vqctl run, never a measurement

class SettingsE2e : public e2e::VqctlTest {
 protected:
  std::unique_ptr<e2e::Vqsim> StartUnit(std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"--mode", "app", "--serial"});
    return StartSim(args);
  }
  RunResult Vqctl(const std::vector<std::string>& args) {
    return Run(args, kRunLimit);
  }
  // The unit's answer to a status command, read on its own line.
  static std::string Record(const e2e::Vqsim& sim, const std::string& command) {
    auto line = simtest::Line::Pty(sim.Serial);
    if (!line.Ok()) return "no line";
    line.Send(command + "\r");
    // The tail of the verb's own answer may still be on its way (the page can finish on its last
    // line before the unit's closing tag): skip answers until the one that echoes this command.
    for (int i = 0; i < 4; ++i) {
      std::string answer = line.ReadUntil("</user>", 5s);
      if (answer.find(command) != std::string::npos || answer.find("</user>") == std::string::npos) return answer;
    }
    return "no answer to " + command;
  }
};

struct VerbCase {
  const char* Name;
  std::vector<std::string> Args;
  const char* Result;  // the page's result line vqctl prints
  const char* StatusCommand;
  std::vector<std::string> InRecord;  // what the record then holds
};

class SettingsVerbE2e : public SettingsE2e, public ::testing::WithParamInterface<VerbCase> {};

TEST_P(SettingsVerbE2e, ChangesTheUnitAsItsNextRecordShows) {
  const VerbCase& c = GetParam();
  auto sim = StartUnit();
  std::vector<std::string> args = c.Args;
  args.insert(args.end(), {"--port", sim->Serial});
  const RunResult run = Vqctl(args);
  ASSERT_EQ(run.Code, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Err, "");
  EXPECT_NE(run.Out.find(c.Result), std::string::npos) << run.Out;
  const std::string record = Record(*sim, c.StatusCommand);
  for (const std::string& part : c.InRecord) EXPECT_NE(record.find(part), std::string::npos) << part << " in " << record;
}

INSTANTIATE_TEST_SUITE_P(
    Verbs, SettingsVerbE2e,
    ::testing::Values(
        VerbCase{"Route", {"route", "--output", "2", "--input", "5"}, "output 2 to input 5: Done!", "STMO02",
                 {"?002I05"}},
        // The output record's P digit carries DBG and its V digit CATPWR; M4 is forced DVI.
        VerbCase{"Output",
                 {"output", "3", "--dbg", "on", "--catpwr", "off", "--video", "dvi"},
                 "video mode dvi on output 3: Done!",
                 "STMO03",
                 {"M4P1", "V0?"}},
        VerbCase{"EdidCopy", {"edid", "--input", "2", "--hdmi", "3"}, "Done!", "STMI02", {"?I02E35"}},
        VerbCase{"EdidAll", {"edid", "--input", "all", "--default", "4"}, "Done!", "STMI07", {"?I07E04"}},
        VerbCase{"System", {"system", "--power", "off", "--panel", "off", "--ir", "wired"}, "IR source wired: Done!",
                 "STMC", {"?P0F0R1?"}},
        VerbCase{"FactoryWithEdid", {"factory", "--edid", "3"}, "Finish!", "STMI08", {"?I08E03"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// What each setting verb prints and how it exits, over TCP, against a unit that takes the value, one
// that says it did and keeps its own (--unheeded), one that answers "Out of range" (--refuse; the name
// save gets no answer) and one that answers nothing.
struct ConfirmCase {
  const char* Name;
  std::vector<std::string> Args;
  std::vector<std::string> Unit;  // vqsim's options beyond the link
  const char* Address;            // each row its own, so ctest may run them side by side
  int Port;
  int Code;
  std::vector<std::string> Prints;  // lines of the output, in this order
  const char* Says;                 // the error, or "" for none
};

class SettingsConfirmE2e : public SettingsE2e, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(SettingsConfirmE2e, PrintsWhatTheUnitThenReportsAndExitsOneForAValueItDidNotTake) {
  const ConfirmCase& c = GetParam();
  std::vector<std::string> unit = SimLink(e2e::Over::Tcp, c.Address, c.Port);
  unit.insert(unit.end(), c.Unit.begin(), c.Unit.end());
  auto sim = StartSim(unit);
  std::vector<std::string> args = c.Args;
  args.insert(args.end(), {"--link", "tcp", "--host", c.Address, "--tcp-port", std::to_string(c.Port)});
  const RunResult run = Vqctl(args);
  EXPECT_EQ(run.Code, c.Code) << run.Out << run.Err;
  std::size_t at = 0;
  for (const std::string& line : c.Prints) {
    const std::size_t found = run.Out.find(line + "\n", at);
    ASSERT_NE(found, std::string::npos) << "'" << line << "' after " << at << " in\n" << run.Out;
    at = found + line.size();
  }
  if (*c.Says == 0) {
    EXPECT_EQ(run.Err, "");
  } else {
    EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
    EXPECT_EQ(run.Err.find("vqctl: "), 0u) << run.Err;
  }
}

const std::vector<std::string> kSilent = {"--silent"};

INSTANTIATE_TEST_SUITE_P(
    Verbs, SettingsConfirmE2e,
    ::testing::Values(
        ConfirmCase{"RouteTaken", {"route", "--output", "2", "--input", "5"}, {}, "127.0.0.201", 2401, 0,
                    {"output 2 to input 5: Done!", "Confirmed output 2 input: 5"}, ""},
        ConfirmCase{"RouteUnheeded", {"route", "--output", "2", "--input", "5"}, {"--unheeded", "SPO 02SI"},
                    "127.0.0.202", 2402, 1, {"output 2 to input 5: Done!"},
                    "the unit did not take output 2 input 5: it reports 2"},
        ConfirmCase{"RouteOutOfRange", {"route", "--output", "2", "--input", "5"}, {"--refuse", "SPO 02SI"},
                    "127.0.0.203", 2403, 1, {"output 2 to input 5: Failed!"},
                    "the unit did not take output 2 to input 5 (Failed!)"},
        ConfirmCase{"RouteSilent", {"route", "--output", "2", "--input", "5"}, kSilent, "127.0.0.204", 2404, 1, {},
                    "did not answer"},
        // The output record's P digit carries DBG and its V digit CATPWR.
        ConfirmCase{"OutputTaken",
                    {"output", "3", "--dbg", "on", "--catpwr", "off", "--video", "dvi"},
                    {},
                    "127.0.0.205",
                    2405,
                    0,
                    {"DBG on on output 3: Done!", "CATPWR off on output 3: Done!", "video mode dvi on output 3: Done!",
                     "Confirmed output 3 DBG: on", "Confirmed output 3 CATPWR: off", "Confirmed output 3 video mode: dvi"},
                    ""},
        ConfirmCase{"OutputUnheeded", {"output", "3", "--dbg", "on"}, {"--unheeded", "SPO03DBG"}, "127.0.0.206", 2406,
                    1, {"DBG on on output 3: Done!"}, "the unit did not take output 3 DBG on: it reports off"},
        ConfirmCase{"OutputOutOfRange", {"output", "3", "--dbg", "on"}, {"--refuse", "SPO03DBG"}, "127.0.0.207", 2407,
                    1, {"DBG on on output 3: Failed!"}, "the unit did not take DBG on on output 3 (Failed!)"},
        ConfirmCase{"OutputSilent", {"output", "3", "--dbg", "on"}, kSilent, "127.0.0.208", 2408, 1, {},
                    "did not answer"},
        // The next setting takes, and is confirmed; the refusal before it still decides the exit code.
        ConfirmCase{"OutputRefusedThenTaken",
                    {"output", "3", "--dbg", "on", "--catpwr", "off"},
                    {"--refuse", "SPO03DBG"},
                    "127.0.0.209",
                    2409,
                    1,
                    {"DBG on on output 3: Failed!", "CATPWR off on output 3: Done!", "Confirmed output 3 CATPWR: off"},
                    "the unit did not take DBG on on output 3 (Failed!)"},
        ConfirmCase{"EdidTaken", {"edid", "--input", "2", "--hdmi", "3"}, {}, "127.0.0.210", 2410, 0,
                    {"EDID of input 2 from HDMI output 3: Done!", "Confirmed input 2 EDID: HDMI output 3"}, ""},
        ConfirmCase{"EdidUnheeded", {"edid", "--input", "2", "--hdmi", "3"}, {"--unheeded", "SPCEDID02"},
                    "127.0.0.211", 2411, 1, {"EDID of input 2 from HDMI output 3: Done!"},
                    "the unit did not take input 2 EDID HDMI output 3: it reports built-in EDID 1"},
        // Every input is read back: the first one not taken is named.
        ConfirmCase{"EdidAllUnheeded", {"edid", "--input", "all", "--default", "4"}, {"--unheeded", "SPCEDIDA"},
                    "127.0.0.212", 2412, 1, {"EDID of input all from built-in EDID 4: Done!"},
                    "the unit did not take input 1 EDID built-in EDID 4: it reports built-in EDID 1"},
        ConfirmCase{"EdidOutOfRange", {"edid", "--input", "2", "--hdmi", "3"}, {"--refuse", "SPCEDID02"},
                    "127.0.0.213", 2413, 1, {"EDID of input 2 from HDMI output 3: Failed!"},
                    "the unit did not take EDID of input 2 from HDMI output 3 (Failed!)"},
        ConfirmCase{"EdidSilent", {"edid", "--input", "2", "--hdmi", "3"}, kSilent, "127.0.0.214", 2414, 1, {},
                    "did not answer"},
        // Power goes off last, after the settings a unit in standby might not take.
        ConfirmCase{"SystemTaken",
                    {"system", "--power", "off", "--panel", "off", "--ir", "wired"},
                    {},
                    "127.0.0.215",
                    2415,
                    0,
                    {"front panel off: Done!", "IR source wired: Done!", "power off: Done!", "Confirmed front panel: off",
                     "Confirmed IR source: wired", "Confirmed power: off"},
                    ""},
        ConfirmCase{"SystemUnheeded", {"system", "--power", "off"}, {"--unheeded", "PF"}, "127.0.0.216", 2416, 1,
                    {"power off: Done!"}, "the unit did not take power off: it reports on"},
        ConfirmCase{"SystemOutOfRange", {"system", "--ir", "wired"}, {"--refuse", "SPCBIRS"}, "127.0.0.217", 2417, 1,
                    {"IR source wired: Failed!"}, "the unit did not take IR source wired (Failed!)"},
        ConfirmCase{"SystemSilent", {"system", "--power", "off"}, kSilent, "127.0.0.218", 2418, 1, {},
                    "did not answer"},
        // The name is read back by finding the unit again: its identity is what it keeps.
        ConfirmCase{"NameTaken", {"name", "Hall-B"}, {}, "127.0.0.219", 2419, 0,
                    {"Confirmed unit name: Hall-B", "Device:       VERIV-MX88:Hall-B"}, ""},
        ConfirmCase{"NameUnheeded", {"name", "Hall-B"}, {"--unheeded", "(SaveUN"}, "127.0.0.220", 2420, 1,
                    {"Device:       VERIV-MX88:Studio-A"}, "the unit did not take unit name Hall-B: it reports Studio-A"},
        ConfirmCase{"NameRefused", {"name", "Hall-B"}, {"--refuse", "(SaveUN"}, "127.0.0.221", 2421, 1, {},
                    "the unit did not confirm the name"},
        ConfirmCase{"NameSilent", {"name", "Hall-B"}, kSilent, "127.0.0.222", 2422, 1, {}, "did not answer"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SettingsE2e, StatusAndSendReadWhatTheUnitHolds) {
  auto sim = StartUnit();
  ASSERT_EQ(Vqctl({"route", "--output", "4", "--input", "7", "--port", sim->Serial}).Code, 0);
  ASSERT_EQ(Vqctl({"output", "4", "--dbg", "on", "--catpwr", "off", "--port", sim->Serial}).Code, 0);
  const RunResult status = Vqctl({"status", "output", "4", "--json", "--port", sim->Serial});
  ASSERT_EQ(status.Code, 0) << status.Err;
  const auto shown = nlohmann::json::parse(status.Out, nullptr, false);
  ASSERT_TRUE(shown.is_object()) << status.Out;
  // Numbers as a saved configuration has them, texts without the page's padding.
  EXPECT_EQ(shown["output"], 4);
  EXPECT_EQ(shown["input"], 7);
  EXPECT_EQ(shown["hdmiDisplay"], "LG-TV");
  // A fresh page chooses nothing on its DBG and CATPWR lists: these are the unit's own.
  EXPECT_EQ(shown["dbg"], "ON");
  EXPECT_EQ(shown["catPower"], "OFF");

  const RunResult sent = Vqctl({"send", "stmc", "--port", sim->Serial});
  ASSERT_EQ(sent.Code, 0) << sent.Err;
  // The reply's lines, as lines on the terminal.
  EXPECT_NE(sent.Out.find("STMC\n?P1F1R1?\n</user>\n"), std::string::npos) << sent.Out;
}

TEST_F(SettingsE2e, UnitInItsBootLoaderIsToldWithTheCommandThatRecoversIt) {
  auto sim = StartSim({"--mode", "boot", "--serial"});
  const RunResult status = Vqctl({"status", "system", "--port", sim->Serial});
  EXPECT_EQ(status.Code, 1);
  EXPECT_EQ(status.Out, "");
  EXPECT_EQ(status.Err, "vqctl: The unit waits in its boot loader: it runs no firmware (an update did not end). "
                        "Write an image to recover it: vqctl flash IMAGE --port " + sim->Serial + "\n");
}

TEST_F(SettingsE2e, NetworkAppliedOverUsbIsWhereTheUnitIsThenFound) {
  auto sim = StartUnit({"--tcp", "127.0.0.130:2330", "--restart-delay", "300"});
  const RunResult set =
      Vqctl({"net", "--set-ip", "127.0.0.131", "--set-tcp-port", "2331", "--port", sim->Serial});
  ASSERT_EQ(set.Code, 0) << set.Err;
  EXPECT_NE(set.Out.find("Confirmed ip: 127.0.0.131\n"), std::string::npos) << set.Out;
  EXPECT_NE(set.Out.find("Confirmed tcpPort: 2331\n"), std::string::npos) << set.Out;

  // The unit restarts its network a moment after it confirmed; a technician tries again.
  RunResult read;
  for (int attempt = 0; attempt < 10 && read.Code != 0; ++attempt) {
    read = Vqctl({"net", "--json", "--link", "tcp", "--host", "127.0.0.131", "--tcp-port", "2331"});
  }
  ASSERT_EQ(read.Code, 0) << read.Err;
  const auto net = nlohmann::json::parse(read.Out, nullptr, false);
  ASSERT_TRUE(net.is_object()) << read.Out;
  EXPECT_EQ(net["ip"], "127.0.0.131");
  EXPECT_EQ(net["tcpPort"], 2331);
  EXPECT_EQ(net["mac"], "00:12:AB:3C:4D:5E");

  // A value that is no address is refused before anything is sent.
  const RunResult refused = Vqctl({"net", "--set-mask", "255.255.0", "--port", sim->Serial});
  EXPECT_EQ(refused.Code, 2);
  EXPECT_EQ(refused.Err, "vqctl: --set-mask '255.255.0' is not an IPv4 address (see vqctl net --help)\n");
}

}  // namespace
