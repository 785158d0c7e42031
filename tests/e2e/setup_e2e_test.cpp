// `vqctl info` and `vqctl name` against the real vqsim, over a pseudo-terminal and over TCP on
// 127.0.0.x:23: the identity the setup wizard's page 1 shows, and a unit name the unit keeps.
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

// Starts a simulated unit, runs vqctl against it as a separate command, and judges the run by its
// exit code and its exact output. A test passes the same link and address to StartUnit and to
// Vqctl, because that pair is what makes both ends meet. The unit stays alive across several runs
// within a test, so a later info run can show what an earlier name run left behind.
constexpr auto kRunLimit = 60s;  // a ceiling for one vqctl run, never a measurement

using e2e::Over;

class SetupE2e : public e2e::VqctlTest {
 protected:
  // vqsim in the mode asked for, on a pseudo-terminal or on address:23.
  static std::unique_ptr<e2e::Vqsim> StartUnit(Over over, const std::string& mode, const std::string& address) {
    std::vector<std::string> args{"--mode", mode};
    for (auto& a : SimLink(over, address)) args.push_back(a);
    return StartSim(args);
  }

  // vqctl with the link's options, in the test's own folder (the TCP/IP dialog's settings file goes there).
  RunResult Vqctl(std::vector<std::string> args, Over over, const e2e::Vqsim& sim, const std::string& address) {
    // The verb and its own options stay in front and the link's options follow, so a test names
    // only the verb.
    for (auto& a : LinkOptions(over, sim, address)) args.push_back(a);
    return Run(args, kRunLimit);
  }
};

struct InfoCase {
  const char* Name;
  Over Link;
  const char* Mode;
  // Empty on the serial rows, where the unit's pseudo-terminal path identifies it instead.
  const char* Address;
};

class SetupInfoE2e : public SetupE2e, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(SetupInfoE2e, ShowsTheIdentityOfAUnitInEitherMode) {
  const InfoCase& c = GetParam();
  auto sim = StartUnit(c.Link, c.Mode, c.Address);
  const RunResult run = Vqctl({"info", "--json"}, c.Link, *sim, c.Address);
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  // With exceptions turned off, malformed output gives a discarded value, which the is_object
  // check below reports together with the text.
  const auto unit = nlohmann::json::parse(run.Out, nullptr, false);
  ASSERT_TRUE(unit.is_object()) << run.Out;
  EXPECT_EQ(unit["event"], "unit");
  EXPECT_EQ(unit["device"], "VERIV-MX88:Studio-A");
  EXPECT_EQ(unit["bootLoader"], "Ver1.05");
  EXPECT_EQ(unit["firmware"], "Ver1.02");
  EXPECT_EQ(unit["fpga"], "Ver2.1");
  EXPECT_EQ(unit["releaseDate"], "2026/11/30");
  EXPECT_EQ(unit["foundOn"], c.Link == Over::Serial ? sim->Serial : std::string(c.Address) + ":23");
}

// The port is the same for both TCP rows, so each has its own loopback address and they can run at
// the same time.
INSTANTIATE_TEST_SUITE_P(
    Units, SetupInfoE2e,
    ::testing::Values(InfoCase{"BootLoaderOnSerial", Over::Serial, "boot", ""},
                      InfoCase{"ApplicationOnSerial", Over::Serial, "app", ""},
                      InfoCase{"BootLoaderOverTcp", Over::Tcp, "boot", "127.0.0.120"},
                      InfoCase{"ApplicationOverTcp", Over::Tcp, "app", "127.0.0.121"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SetupE2e, NameLobbyIsKeptByTheUnitAndShownByInfo) {
  struct Row {
    Over Link;
    const char* Address;
  };
  // Each pass starts its own unit, so the name saved over serial cannot satisfy the TCP pass.
  for (const Row& row : {Row{Over::Serial, ""}, Row{Over::Tcp, "127.0.0.122"}}) {
    SCOPED_TRACE(row.Link == Over::Serial ? "serial" : "tcp");
    auto sim = StartUnit(row.Link, "app", row.Address);
    const RunResult named = Vqctl({"name", "Lobby"}, row.Link, *sim, row.Address);
    ASSERT_EQ(named.Code, 0) << named.Err;
    EXPECT_EQ(named.Out, "Confirmed unit name: Lobby\nDevice:       VERIV-MX88:Lobby\n");

    // The unit itself reports the name, and so does the next run.
    auto line = row.Link == Over::Serial ? simtest::Line::Pty(sim->Serial) : simtest::Line::Tcp(sim->Tcp);
    ASSERT_TRUE(line.Ok());
    // The comparison below is exact, so bytes left from vqctl's session must go before the query
    // is sent.
    line.DiscardLeftovers();
    line.Send("(ReadUN)");
    EXPECT_EQ(line.ReadUntil("(Lobby)", 5s), "(Lobby)");
    const RunResult info = Vqctl({"info"}, row.Link, *sim, row.Address);
    ASSERT_EQ(info.Code, 0) << info.Err;
    EXPECT_TRUE(info.Out.starts_with("Device:       VERIV-MX88:Lobby\n")) << info.Out;
  }
}

TEST_F(SetupE2e, NameTheUnitCannotKeepFailsWithOneLine) {
  auto boot = StartUnit(Over::Serial, "boot", "");
  const RunResult unanswered = Vqctl({"name", "Lobby"}, Over::Serial, *boot, "");
  // Exit code 1 means the unit was asked and did not confirm; the refused name further down exits
  // 2.
  EXPECT_EQ(unanswered.Code, 1);
  EXPECT_EQ(unanswered.Err, "vqctl: the unit did not confirm the name (Disconnected!!! Check the Cable Connection)\n");

  auto app = StartUnit(Over::Tcp, "app", "127.0.0.123");
  const RunResult refused = Vqctl({"name", "<Lobby>"}, Over::Tcp, *app, "127.0.0.123");
  EXPECT_EQ(refused.Code, 2);
  EXPECT_EQ(refused.Out, "");
  EXPECT_EQ(refused.Err,
            "vqctl: the unit name '<Lobby>' holds '<', which the unit reads as framing: ( ) < > "
            "(see vqctl name --help)\n");
  // The same unit still reports Studio-A, so the refused name did not change it.
  const RunResult info = Vqctl({"info"}, Over::Tcp, *app, "127.0.0.123");
  EXPECT_TRUE(info.Out.starts_with("Device:       VERIV-MX88:Studio-A\n")) << info.Out << info.Err;
}

}  // namespace
