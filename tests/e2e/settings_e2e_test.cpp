// The settings verbs of vqctl against the real vqsim on a pseudo-terminal: each changes the unit as
// the unit's own next status record shows, read on the line after vqctl has gone; a network change
// applied over USB is where the unit is then found over TCP/IP.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/vqctl_fixture.h"
#include "sim/unit_line.h"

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

TEST_F(SettingsE2e, StatusAndSendReadWhatTheUnitHolds) {
  auto sim = StartUnit();
  ASSERT_EQ(Vqctl({"route", "--output", "4", "--input", "7", "--port", sim->Serial}).Code, 0);
  const RunResult status = Vqctl({"status", "output", "4", "--json", "--port", sim->Serial});
  ASSERT_EQ(status.Code, 0) << status.Err;
  const auto shown = nlohmann::json::parse(status.Out, nullptr, false);
  ASSERT_TRUE(shown.is_object()) << status.Out;
  EXPECT_EQ(shown["input"], "7");
  EXPECT_EQ(shown["hdmiDisplay"], "LG-TV   ");

  const RunResult sent = Vqctl({"send", "stmc", "--port", sim->Serial});
  ASSERT_EQ(sent.Code, 0) << sent.Err;
  EXPECT_NE(sent.Out.find("STMC\r\n?P1F1R1?\r\n</user>"), std::string::npos) << sent.Out;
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
  EXPECT_EQ(net["tcpPort"], "2331");
  EXPECT_EQ(net["mac"], "00:12:AB:3C:4D:5E");

  // A value that is no address is refused before anything is sent.
  const RunResult refused = Vqctl({"net", "--set-mask", "255.255.0", "--port", sim->Serial});
  EXPECT_EQ(refused.Code, 2);
  EXPECT_EQ(refused.Err, "vqctl: --set-mask '255.255.0' is not an IPv4 address (see vqctl net --help)\n");
}

}  // namespace
