// `vqctl config` against the real vqsim, over a pseudo-terminal and over TCP: the unit's settings are
// saved, changed with the settings verbs, restored, and saved again into the very same file; a network
// left alone with --no-network stays as changed, one that differs in its TCP port alone is applied; a
// bad file sends nothing. `config apply` brings a unit to the settings a partial file gives: the second
// run finds nothing to change, and a value the unit does not take fails the run, named.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/vqctl_fixture.h"
#include "support/child_process.h"

namespace {

using namespace std::chrono_literals;
using e2e::RunResult;

constexpr auto kRunLimit = 180s;  // a ceiling for one vqctl run, never a measurement

class ConfigE2e : public e2e::VqctlTest {
 protected:
  std::unique_ptr<e2e::Vqsim> StartUnit(std::vector<std::string> args) {
    args.insert(args.begin(), {"--mode", "app", "--restart-delay", "300"});
    return StartSim(args);
  }
  RunResult Vqctl(const std::vector<std::string>& args) {
    return Run(args, kRunLimit);
  }
  // The same run again while the unit restarts its network: a technician tries again.
  RunResult Retried(const std::vector<std::string>& args) {
    RunResult run;
    for (int attempt = 0; attempt < 10 && run.Code != 0; ++attempt) run = Vqctl(args);
    return run;
  }
  std::string File(const std::string& name) const {
    std::ifstream in(Dir() + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Several values of every part of the file, changed the ways a technician would.
  void ChangeSeveralValues(const std::vector<std::string>& link) {
    const std::vector<std::vector<std::string>> changes = {
        {"name", "Hall-B"},
        {"route", "--output", "2", "--input", "5"},
        {"route", "--output", "all", "--input", "3"},
        {"output", "4", "--dbg", "on", "--catpwr", "off", "--video", "dvi"},
        {"output", "7", "--video", "bypass"},
        {"edid", "--input", "1", "--hdmi", "2"},
        {"edid", "--input", "6", "--default", "13"},
        {"system", "--power", "off", "--panel", "off", "--ir", "sensor"},
    };
    for (std::vector<std::string> args : changes) {
      args.insert(args.end(), link.begin(), link.end());
      const RunResult run = Vqctl(args);
      ASSERT_EQ(run.Code, 0) << args[0] << ": " << run.Out << run.Err;
    }
  }
};

TEST_F(ConfigE2e, OverThePtyRestoreBringsBackTheSavedFileExactly) {
  auto sim = StartUnit({"--serial", "--tcp", "127.0.0.150:2350"});
  const std::vector<std::string> link = {"--port", sim->Serial};
  const auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), link.begin(), link.end());
    return args;
  };
  const RunResult saved = Vqctl(with({"config", "save", "saved.json"}));
  ASSERT_EQ(saved.Code, 0) << saved.Err;
  EXPECT_EQ(saved.Out, "Saved the settings of VERIV-MX88:Studio-A to saved.json\n");

  ChangeSeveralValues(link);
  ASSERT_EQ(Vqctl(with({"net", "--set-tcp-port", "2351", "--set-gateway", "127.0.0.254"})).Code, 0);
  const RunResult changed = Vqctl(with({"config", "save", "changed.json"}));
  ASSERT_EQ(changed.Code, 0) << changed.Err;
  ASSERT_NE(File("changed.json"), File("saved.json"));

  const RunResult restored = Vqctl(with({"config", "restore", "saved.json"}));
  ASSERT_EQ(restored.Code, 0) << restored.Out << restored.Err;
  EXPECT_EQ(restored.Err, "");
  EXPECT_EQ(restored.Out, "Network: applied\nRestored from saved.json: every value is as saved\n");
  ASSERT_EQ(Vqctl(with({"config", "save", "again.json"})).Code, 0);
  EXPECT_EQ(File("again.json"), File("saved.json"));

  // --no-network: everything else comes back, the network stays as changed.
  ChangeSeveralValues(link);
  ASSERT_EQ(Vqctl(with({"net", "--set-tcp-port", "2352"})).Code, 0);
  const RunResult partly = Vqctl(with({"config", "restore", "saved.json", "--no-network", "--json"}));
  ASSERT_EQ(partly.Code, 0) << partly.Out << partly.Err;
  // One JSON object per line, the result last.
  std::string last = partly.Out.substr(0, partly.Out.size() - 1);
  last = last.substr(last.rfind('\n') + 1);
  const auto result = nlohmann::json::parse(last, nullptr, false);
  ASSERT_TRUE(result.is_object()) << partly.Out;
  EXPECT_EQ(result["asSaved"], true);
  EXPECT_EQ(result["network"], "left as it is (--no-network)");
  ASSERT_EQ(Vqctl(with({"config", "save", "partly.json"})).Code, 0);
  auto want = nlohmann::json::parse(File("saved.json"));
  want["network"]["tcpPort"] = 2352;
  EXPECT_EQ(nlohmann::json::parse(File("partly.json")), want);
}

TEST_F(ConfigE2e, OverTcpTheUnitRestartsOnTheSavedAddressAndHoldsTheSavedFile) {
  auto sim = StartUnit({"--tcp", "127.0.0.151:2360"});
  const auto at = [](const char* port) {
    return std::vector<std::string>{"--link", "tcp", "--host", "127.0.0.151", "--tcp-port", port};
  };
  const auto with = [](std::vector<std::string> args, const std::vector<std::string>& link) {
    args.insert(args.end(), link.begin(), link.end());
    return args;
  };
  ASSERT_EQ(Vqctl(with({"config", "save", "saved.json"}, at("2360"))).Code, 0);
  const auto saved = nlohmann::json::parse(File("saved.json"));
  EXPECT_EQ(saved["network"]["ip"], "127.0.0.151");
  EXPECT_EQ(saved["network"]["tcpPort"], 2360);

  ChangeSeveralValues(at("2360"));
  // The unit moves to another port; the restore finds it there and sends it back.
  ASSERT_EQ(Vqctl(with({"net", "--set-tcp-port", "2361"}, at("2360"))).Code, 0);
  const RunResult restored = Retried(with({"config", "restore", "saved.json"}, at("2361")));
  ASSERT_EQ(restored.Code, 0) << restored.Out << restored.Err;
  EXPECT_EQ(restored.Out,
            "Network: applied; the unit restarts its network on 127.0.0.151:2360\n"
            "Restored from saved.json: every value is as saved\n");

  ASSERT_EQ(Retried(with({"config", "save", "again.json"}, at("2360"))).Code, 0);
  EXPECT_EQ(File("again.json"), File("saved.json"));
}

TEST_F(ConfigE2e, ATcpPortAloneIsADifferentNetworkAndIsApplied) {
  auto sim = StartUnit({"--serial", "--tcp", "127.0.0.240:2440"});
  ASSERT_EQ(Vqctl({"config", "save", "saved.json", "--port", sim->Serial}).Code, 0);
  auto file = nlohmann::json::parse(File("saved.json"));
  file["network"]["tcpPort"] = 2441;
  std::ofstream(Dir() + "/port.json") << file.dump(2);

  const RunResult restored = Vqctl({"config", "restore", "port.json", "--port", sim->Serial});
  ASSERT_EQ(restored.Code, 0) << restored.Out << restored.Err;
  EXPECT_EQ(restored.Out, "Network: applied\nRestored from port.json: every value is as saved\n");
  const RunResult net = Vqctl({"net", "--json", "--port", sim->Serial});
  ASSERT_EQ(net.Code, 0) << net.Err;
  EXPECT_EQ(nlohmann::json::parse(net.Out, nullptr, false)["tcpPort"], 2441) << net.Out;
}

TEST_F(ConfigE2e, ApplyTwiceShowsTheDifferencesOnceAndThenNothing) {
  auto sim = StartUnit({"--serial"});
  std::ofstream(Dir() + "/want.json") << R"({"format": "vqctl-config", "version": 1, "unitName": "Hall-B",
      "inputs": [{"input": 6, "edid": {"source": "builtin", "number": 13}}],
      "outputs": [{"output": 4, "input": 7, "videoMode": "bypass", "dbg": "on", "catPower": "on"}],
      "system": {"frontPanel": "off"}})";
  const std::vector<std::string> apply = {"config", "apply", "want.json", "--port", sim->Serial};
  const RunResult first = Vqctl(apply);
  ASSERT_EQ(first.Code, 0) << first.Out << first.Err;
  EXPECT_EQ(first.Out,
            "unitName: Studio-A -> Hall-B\n"
            "inputs.6.edid: builtin 1 -> builtin 13\n"
            "outputs.4.input: 4 -> 7\n"
            "outputs.4.videoMode: auto -> bypass\n"
            "outputs.4.dbg: off -> on\n"
            "system.frontPanel: on -> off\n"
            "Applied 6 values from want.json\n");
  const RunResult second = Vqctl(apply);
  ASSERT_EQ(second.Code, 0) << second.Out << second.Err;
  EXPECT_EQ(second.Out, "Nothing to change: the unit holds the settings of want.json\n");

  // The unit holds them; what the file left out is as it was.
  ASSERT_EQ(Vqctl({"config", "save", "now.json", "--port", sim->Serial}).Code, 0);
  const auto now = nlohmann::json::parse(File("now.json"));
  EXPECT_EQ(now["unitName"], "Hall-B");
  EXPECT_EQ(now["inputs"][5]["edid"], nlohmann::json::parse(R"({"source": "builtin", "number": 13})"));
  EXPECT_EQ(now["outputs"][3],
            nlohmann::json::parse(
                R"({"output": 4, "input": 7, "videoMode": "bypass", "dbg": "on", "catPower": "on"})"));
  EXPECT_EQ(now["outputs"][2]["input"], 3);
  EXPECT_EQ(now["system"], nlohmann::json::parse(R"({"power": "on", "frontPanel": "off", "irSource": "wired"})"));
}

TEST_F(ConfigE2e, OverTcpApplyFailsNamingTheValueTheUnitDidNotTake) {
  auto sim = StartUnit({"--tcp", "127.0.0.152:2370", "--unheeded", "SPO 03SI"});
  std::ofstream(Dir() + "/want.json") << R"({"format": "vqctl-config", "version": 1,
      "outputs": [{"output": 3, "input": 6}, {"output": 5, "input": 1}]})";
  const RunResult run =
      Vqctl({"config", "apply", "want.json", "--json", "--link", "tcp", "--host", "127.0.0.152", "--tcp-port", "2370"});
  EXPECT_EQ(run.Code, 1) << run.Out << run.Err;
  EXPECT_EQ(run.Err, "vqctl: 1 value not taken\n");
  // One JSON object per line: why the run failed, then the result, last.
  std::istringstream lines(run.Out);
  std::vector<nlohmann::json> events;
  for (std::string line; std::getline(lines, line);) events.push_back(nlohmann::json::parse(line, nullptr, false));
  ASSERT_GE(events.size(), 2u) << run.Out;
  EXPECT_EQ(events[events.size() - 2], nlohmann::json::parse(R"({"event": "error", "text": "1 value not taken"})"));
  const auto result = events.end() - 1;
  EXPECT_EQ((*result)["event"], "applied");
  EXPECT_EQ((*result)["changed"], true);
  EXPECT_EQ((*result)["diff"], nlohmann::json::parse(R"([{"field": "outputs.3.input", "before": 3, "after": 6},
                                                         {"field": "outputs.5.input", "before": 5, "after": 1}])"));
  EXPECT_EQ((*result)["notTaken"], nlohmann::json::parse(R"([{"field": "outputs.3.input", "before": 3, "after": 6}])"));
}

TEST_F(ConfigE2e, ABadFileSendsNothing) {
  auto sim = StartUnit({"--serial"});
  ASSERT_EQ(Vqctl({"config", "save", "saved.json", "--port", sim->Serial}).Code, 0);
  auto bad = nlohmann::json::parse(File("saved.json"));
  bad["system"]["irSource"] = "radio";
  std::ofstream(Dir() + "/bad.json") << bad.dump(2);
  const RunResult refused = Vqctl({"config", "restore", "bad.json", "--port", sim->Serial, "--trace", "trace.txt"});
  EXPECT_EQ(refused.Code, 2);
  EXPECT_EQ(refused.Err, "vqctl: bad.json is refused: system.irSource: \"radio\" is not wired or sensor\n");
  // The trace was opened, and not one byte went to the unit.
  EXPECT_TRUE(std::filesystem::exists(Dir() + "/trace.txt"));
  EXPECT_EQ(File("trace.txt"), "");
}

}  // namespace
