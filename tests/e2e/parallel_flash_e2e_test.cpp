// `vqctl flash --parallel` against four real vqsim units, two on pseudo-terminals and two over TCP on
// 127.0.0.x:23, one of which goes silent during its transfer: the others are written all the same.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "e2e/flash_fixture.h"
#include "e2e/vqctl_fixture.h"
#include "support/child_process.h"
#include "support/image_file.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kRunLimit = 120s;  // a ceiling for the whole run, never a measurement

struct UnitCase {
  bool Tcp;
  bool Fails;  // goes silent after 40 sub-blocks
};

// The four units: which one fails, and how each is reached.
const std::vector<UnitCase> kUnits = {{false, false}, {false, true}, {true, false}, {true, false}};

class ParallelFlashE2e : public e2e::VqctlTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(VqctlTest::SetUp());
    Image = Dir() + "/new.vqf";
    ASSERT_TRUE(e2e::WriteFile(Image, e2e::MakeImage(Payload)));
  }

  std::string Record(std::size_t i) const { return Dir() + "/record" + std::to_string(i) + ".bin"; }

  // The units, each recording what it receives, the TCP ones on 127.0.0.<firstTcp> and on: each test
  // its own, so the tests may run side by side. Extra options for all of them.
  void StartUnits(int firstTcp, const std::vector<std::string>& extra = {}) {
    Units.clear();
    Where.clear();
    Addresses.clear();
    for (std::size_t i = 0; i < kUnits.size(); ++i) {
      std::filesystem::remove(Record(i));
      std::vector<std::string> args{"--record", Record(i), "--restart-delay", "300", "--mode", "app"};
      Addresses.push_back(kUnits[i].Tcp ? "127.0.0." + std::to_string(firstTcp++) : "");
      for (auto& a : SimLink(kUnits[i].Tcp ? e2e::Over::Tcp : e2e::Over::Serial, Addresses.back())) args.push_back(a);
      if (kUnits[i].Fails) args.insert(args.end(), {"--silent-after-subblocks", "40"});
      args.insert(args.end(), extra.begin(), extra.end());
      Units.push_back(std::make_unique<e2e::Vqsim>(VQSIM_PATH, args));
      ASSERT_TRUE(Units.back()->Ready()) << Units.back()->Process().Err;
      Where.push_back(kUnits[i].Tcp ? Units.back()->Tcp : Units.back()->Serial);
    }
  }

  // vqctl flash --parallel on all of them, in the test's folder.
  std::unique_ptr<e2e::ChildProcess> FlashAll(std::vector<std::string> extra) {
    std::vector<std::string> args{"flash", Image, "--parallel"};
    for (std::size_t i = 0; i < kUnits.size(); ++i) {
      if (kUnits[i].Tcp) {
        args.insert(args.end(), {"--host", Addresses[i]});
      } else {
        args.insert(args.end(), {"--port", Where[i]});
      }
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return Spawn(args);
  }

  // Lane n (1-based) is the unit's place on the command line: the ports first, then the hosts.
  static std::size_t LaneOf(std::size_t unit) {
    std::size_t lane = 1;
    for (std::size_t i = 0; i < kUnits.size(); ++i) {
      if (kUnits[i].Tcp == kUnits[unit].Tcp && i < unit) ++lane;
      if (!kUnits[i].Tcp && kUnits[unit].Tcp) ++lane;
    }
    return lane;
  }

  void ExpectRecords() {
    for (std::size_t i = 0; i < kUnits.size(); ++i) {
      SCOPED_TRACE(Where[i]);
      if (kUnits[i].Fails) {
        EXPECT_FALSE(std::filesystem::exists(Record(i)));
      } else {
        EXPECT_EQ(e2e::ReadFile(Record(i)), e2e::ZeroFilled(Payload));
      }
    }
  }

  const std::string Payload = e2e::Payload(5000);
  std::string Image;
  std::vector<std::unique_ptr<e2e::Vqsim>> Units;
  std::vector<std::string> Where;      // the pty's path or ADDR:PORT
  std::vector<std::string> Addresses;  // TCP: the unit's address
};

TEST_F(ParallelFlashE2e, OneSilentUnitFailsItsLaneAndTheOtherThreeAreWritten) {
  ASSERT_NO_FATAL_FAILURE(StartUnits(181));
  auto run = FlashAll({});
  ASSERT_EQ(run->Wait(kRunLimit), 1) << run->Err << run->Out;
  ExpectRecords();

  // The table: a row per unit, by its lane, with its result.
  const std::string& out = run->Out;
  const auto table = out.find("\nLANE  UNIT ");
  ASSERT_NE(table, std::string::npos) << out;
  for (std::size_t i = 0; i < kUnits.size(); ++i) {
    const std::string row = std::to_string(LaneOf(i)) + "     VQ-Velkor9:Studio-A  " + Where[i] + " ";
    const auto at = out.find(row, table);
    ASSERT_NE(at, std::string::npos) << row << "\n" << out;
    const std::string line = out.substr(at, out.find('\n', at) - at);
    const std::string result = kUnits[i].Fails ? "  failed: the link was lost during the transfer" : "  ok  ";
    EXPECT_NE(line.find(result), std::string::npos) << line;
  }
  EXPECT_NE(out.find("1 of 4 lanes did not succeed.\n"), std::string::npos) << out;
  // Plain lines name their lane while it runs.
  EXPECT_NE(out.find("lane 1 (" + Where[0] + "): Firmware Download Completed!!!\n"), std::string::npos) << out;
  // The failing lane's own words on stderr, with its lane.
  const std::size_t failing = LaneOf(1);
  EXPECT_TRUE(run->Err.starts_with("vqctl: lane " + std::to_string(failing) + " (" + Where[1] + "): " +
                                   e2e::kTransferLost))
      << run->Err;
  EXPECT_EQ(std::count(run->Err.begin(), run->Err.end(), '\n'), 1) << run->Err;
  // The lanes' settings stayed in their own folders.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Image).parent_path() / "VIZIDIDA9.vqd"));
}

TEST_F(ParallelFlashE2e, JsonIsOneStreamWithEveryEventTaggedWithItsLane) {
  ASSERT_NO_FATAL_FAILURE(StartUnits(183));
  auto run = FlashAll({"--json"});
  ASSERT_EQ(run->Wait(kRunLimit), 1) << run->Err << run->Out;
  ExpectRecords();

  std::map<std::string, int> laneOfUnit;
  std::map<int, nlohmann::json> results;
  std::map<int, int> progress;
  for (const auto& line : run->OutLines) {
    const auto event = nlohmann::json::parse(line.Text, nullptr, false);
    ASSERT_TRUE(event.is_object()) << line.Text;
    ASSERT_TRUE(event["lane"].is_number_integer()) << line.Text;
    ASSERT_TRUE(event["unit"].is_string()) << line.Text;
    const int lane = event["lane"];
    // A lane keeps its unit from its first event to its last.
    const auto [it, fresh] = laneOfUnit.emplace(event["unit"], lane);
    EXPECT_EQ(it->second, lane) << line.Text;
    if (event["event"] == "progress") ++progress[lane];
    if (event["event"] == "result") results[lane] = event;
  }
  ASSERT_EQ(results.size(), 4u) << run->Out;
  for (std::size_t i = 0; i < kUnits.size(); ++i) {
    SCOPED_TRACE(Where[i]);
    const int lane = static_cast<int>(LaneOf(i));
    EXPECT_EQ(laneOfUnit[Where[i]], lane);
    const auto& result = results[lane];
    EXPECT_EQ(result["ok"], !kUnits[i].Fails) << result;
    EXPECT_EQ(result["device"], "VQ-Velkor9:Studio-A");
    EXPECT_EQ(progress[lane], kUnits[i].Fails ? 2 : 20);
    if (kUnits[i].Fails) {
      EXPECT_EQ(result["exitCode"], 1);
      EXPECT_TRUE(result["stderr"].get<std::string>().starts_with(std::string("vqctl: ") + e2e::kTransferLost))
          << result;
    }
  }
}

// Each lane runs in a folder of its own: paths given relative to where vqctl was started still name
// the same port and image there.
TEST_F(ParallelFlashE2e, RelativePathsNameThePortAndImageWhereVqctlWasStarted) {
  auto sim = StartSim({"--mode", "app", "--serial=" + Dir() + "/unitA"});
  const auto run = Run({"flash", "new.vqf", "--parallel", "--port", "unitA", "--dry-run"}, kRunLimit);
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("All 1 units found; dry run: nothing was written.\n"), std::string::npos) << run.Out;
  EXPECT_EQ(run.Err, "");
}

// Each Ctrl-C reaches every lane as a single flash takes it: a lane in the middle of its transfer warns
// and goes on, the others stop; a second Ctrl-C stops them all and the run ends by the signal.
TEST_F(ParallelFlashE2e, EachInterruptReachesTheLanesWhichWarnDuringTheTransferAndStopOnTheSecond) {
  // Slow lines: the transfers are still going when the interrupts come.
  ASSERT_NO_FATAL_FAILURE(StartUnits(185, {"--baud", "2400"}));
  auto run = FlashAll({"--json"});
  std::vector<pid_t> lanes;
  std::set<int> transferring;
  for (std::string line; transferring.size() < 2 && run->NextLine(line, kRunLimit);) {
    const auto event = nlohmann::json::parse(line, nullptr, false);
    if (event.value("event", "") == "started") lanes.push_back(event["pid"]);
    // A block written: that lane's unit has taken the download request.
    if (event.value("event", "") == "progress") transferring.insert(event["lane"].get<int>());
  }
  ASSERT_EQ(transferring.size(), 2u) << run->Out << run->Err;
  ASSERT_EQ(lanes.size(), 4u);
  // Their own group: a Ctrl-C at the terminal reaches them only through the run, once.
  for (const pid_t pid : lanes) EXPECT_EQ(::getpgid(pid), pid);

  run->Signal(SIGINT);
  std::set<int> warned;
  for (std::string line; warned.size() < transferring.size() && run->NextLine(line, kRunLimit);) {
    const auto event = nlohmann::json::parse(line, nullptr, false);
    if (event.value("event", "") == "warning") warned.insert(event["lane"].get<int>());
  }
  for (const int lane : transferring) EXPECT_TRUE(warned.count(lane)) << "lane " << lane << " did not warn\n" << run->Out;
  run->Signal(SIGINT);

  EXPECT_EQ(run->Wait(kRunLimit), -1) << "ended by an exit code, not by the signal";
  EXPECT_EQ(run->TermSignal(), SIGINT) << "ended by another signal (a crash), or killed as hung";
  for (const pid_t pid : lanes) EXPECT_NE(::kill(pid, 0), 0) << "lane " << pid << " still there";
  int stopped = 0;
  for (const auto& line : run->OutLines) {
    const auto event = nlohmann::json::parse(line.Text, nullptr, false);
    if (event.value("event", "") == "result" && event.value("result", "") == "stopped") ++stopped;
  }
  EXPECT_EQ(stopped, 4) << run->Out;
}

}  // namespace
