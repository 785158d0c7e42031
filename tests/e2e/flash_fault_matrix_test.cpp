// `vqctl flash --json` against the real vqsim over both links, through every fault a technician meets on
// a bad cable or a bad network: each cell ends with the image whole on the unit (byte for byte on the
// unit's record) or with the watchdog text and exit status 1, within a ceiling far above its time.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/flash_fixture.h"
#include "support/pty_pair.h"
#include "support/stalling_relay.h"

namespace {

using namespace std::chrono_literals;
using e2e::Clock;
using e2e::Over;

enum class Ending {
  Whole,     // exit 0, the image on the unit, which then runs it
  Watchdog,  // exit 1 with the watchdog text, nothing kept by the unit
};

enum class Twist {
  None,
  DeadPortsFirst,     // serial: a port with nothing on it and a unit that never answers come first
  UnitComesLate,      // TCP: nobody listens when vqctl starts; the unit comes up a little later
  KillAfterTwoBlocks,  // the unit's process is killed (SIGKILL) once two blocks are through
  PeerStopsReading     // TCP: halfway through block 3 the peer stops reading and talks without pause
};

struct Cell {
  const char* Name;
  Over Link;
  const char* Address;  // TCP: each cell its own, so that the cells run side by side
  std::vector<std::string> Faults;
  Twist With = Twist::None;
  Ending End = Ending::Whole;
  std::size_t PayloadBytes = 5000;  // 20 blocks, the last one part zeros
  std::string Mode = "boot";
  int Baud = 0;  // a line this slow (vqsim paces every byte), or a fast one
};

void PrintTo(const Cell& c, std::ostream* os) { *os << c.Name; }

// The bracketed replies in an answer, without the stray bytes a noisy unit puts between them.
std::string Bracketed(const std::string& answer) {
  std::string replies;
  bool inside = false;
  for (const char ch : answer) {
    if (!inside && ch != '(') continue;
    replies += ch;
    inside = ch != ')';
  }
  return replies;
}

// The time one cell may take at most: a hang guard only. The longest cells (a restart over TCP waits
// 10 s, a line at 9600 baud) take well under a third of it.
constexpr auto kCellLimit = 90s;
// The peer that stops reading: the unit listens on another port behind it; the peer stops reading once
// vqctl has sent two blocks and a half after the download request (a block is 16 sub-blocks of 32 hex
// digits and its "F"). A hang guard for that cell alone; the send gives up after 3 s.
constexpr int kBehindRelayPort = 2323;
constexpr std::size_t kStallAfter = 16 + 2 * (16 * 32 + 1) + 8 * 32;
constexpr auto kStallLimit = 30s;

class FlashFaultMatrix : public e2e::FlashE2e, public ::testing::WithParamInterface<Cell> {
 protected:
  void SetUp() override {
    e2e::FlashE2e::SetUp();
    Bytes = e2e::Payload(GetParam().PayloadBytes);
    ASSERT_TRUE(e2e::WriteFile(Image, e2e::MakeImage(Bytes)));
  }

  std::unique_ptr<e2e::Vqsim> StartTheUnit() {
    const Cell& c = GetParam();
    std::vector<std::string> options = c.Faults;
    options.insert(options.end(), {"--mode", c.Mode});
    if (c.Baud > 0) options.insert(options.end(), {"--baud", std::to_string(c.Baud)});
    if (c.With == Twist::PeerStopsReading) return StartUnit(c.Link, c.Address, options, kBehindRelayPort);
    return StartUnit(c.Link, c.Address, options);
  }

  // Runs the cell to its end: the unit with its faults, vqctl flash, and the twist on the way.
  void RunTheCell() {
    const Cell& c = GetParam();
    std::vector<std::string> args{"flash", Image, "--json"};
    if (c.Link == Over::Tcp) {
      args.insert(args.end(), {"--link", "tcp", "--host", c.Address});
    }
    std::vector<std::unique_ptr<e2e::Vqsim>> others;
    vq::test::PtyPair deadPort;
    if (c.With == Twist::DeadPortsFirst) {
      ASSERT_TRUE(deadPort.Ok());
      others.push_back(std::make_unique<e2e::Vqsim>(VQSIM_PATH, std::vector<std::string>{"--serial", "--silent"}));
      ASSERT_TRUE(others.back()->Ready());
      args.insert(args.end(), {"--port", deadPort.SlavePath, "--port", others.back()->Serial});
    }
    if (c.With != Twist::UnitComesLate) {
      Sim = StartTheUnit();
      ASSERT_TRUE(Sim->Ready());
      if (c.Link == Over::Serial) args.insert(args.end(), {"--port", Sim->Serial});
    }
    if (c.With == Twist::PeerStopsReading) {
      Relay = std::make_unique<vq::test::StallingRelay>(c.Address, 23, c.Address, kBehindRelayPort, "(DownFW)",
                                                        kStallAfter);
      ASSERT_TRUE(Relay->Ready());
    }
    Run = Spawn(args);
    ASSERT_TRUE(Run->Started());
    if (c.With == Twist::UnitComesLate) {
      std::this_thread::sleep_for(1500ms);
      Sim = StartTheUnit();
      ASSERT_TRUE(Sim->Ready());
    }
    if (c.With == Twist::KillAfterTwoBlocks) {
      // The progress events come one per block here (20 blocks: every one is a new percent).
      for (std::string line; Run->NextLine(line, kCellLimit);) {
        const auto event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_object() && event.value("event", "") == "progress" && event.value("blocks", 0) >= 2) break;
      }
      Sim->Process().Stop(SIGKILL);
    }
    if (c.With == Twist::PeerStopsReading) {
      Code = Run->Wait(kStallLimit);
      ASSERT_NE(Code, -1) << "no end within " << kStallLimit.count() << " s: " << Run->Err << Run->Out;
      return;
    }
    Code = Run->Wait(kCellLimit);
    ASSERT_NE(Code, -1) << "no end within " << kCellLimit.count() << " s: " << Run->Err << Run->Out;
  }

  std::string Bytes;
  std::unique_ptr<e2e::Vqsim> Sim;
  std::unique_ptr<vq::test::StallingRelay> Relay;
  std::unique_ptr<e2e::ChildProcess> Run;
  int Code = -1;
};

TEST_P(FlashFaultMatrix, EndsWholeOrInTheWatchdogText) {
  const Cell& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(RunTheCell());
  const auto events = e2e::Events(*Run);
  ASSERT_FALSE(events.empty());
  for (const auto& event : events) ASSERT_TRUE(event.is_object()) << Run->Out;
  const int total = static_cast<int>((c.PayloadBytes + 255) / 256);

  if (c.End == Ending::Whole) {
    ASSERT_EQ(Code, 0) << Run->Err << Run->Out;
    EXPECT_EQ(Run->Err, "");
    EXPECT_EQ(e2e::ReadFile(Record), e2e::ZeroFilled(Bytes));
    EXPECT_EQ(e2e::ReadFile(Record + ".meta"), "version=1.10\ndate=2027/01/15\n");

    // What will change, the unit, the image, the start, every block in order, the version read back,
    // and the end.
    EXPECT_EQ(events.back(), (nlohmann::json{{"event", "done"}, {"text", "Firmware Download Completed!!!"}}));
    std::vector<int> blocks;
    std::vector<std::string> kinds;
    for (const auto& event : events) {
      const std::string kind = event.value("event", "");
      if (kind != "progress") kinds.push_back(kind);
      if (kind == "before") {
        EXPECT_EQ(event["mode"], c.Mode == "boot" ? "boot loader" : "application");
        EXPECT_EQ(event["imageVersion"], "1.10");
        EXPECT_EQ(event["imageDate"], "2027/01/15");
      } else if (kind == "after") {
        EXPECT_EQ(event, (nlohmann::json{{"event", "after"}, {"version", "1.10"}, {"date", "2027/01/15"}, {"verified", true}}));
      } else if (kind == "unit") {
        EXPECT_EQ(event["device"], "VQ-Velkor9:Studio-A");
      } else if (kind == "image") {
        EXPECT_EQ(event["version"], "1.10");
      } else if (kind == "start") {
        EXPECT_EQ(event["blocks"], total);
      } else if (kind == "progress") {
        blocks.push_back(event["blocks"]);
      }
    }
    ASSERT_GE(kinds.size(), 2u);
    // Where it looks, then what it found.
    EXPECT_EQ(kinds[0], "search");
    EXPECT_EQ(kinds[1], "before");
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "before"), 1);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "after"), 1);
    EXPECT_EQ(kinds[kinds.size() - 2], "after");
    ASSERT_FALSE(blocks.empty());
    if (c.Baud > 0) {
      // Each payload byte goes out as two hexadecimal digits of ten bits each on the line: the slow line
      // was slow, and the transfer still went through.
      std::optional<Clock::time_point> start;
      for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i]["event"] == "start") start = Run->OutLines[i].At;
      }
      ASSERT_TRUE(start);
      const auto least = std::chrono::milliseconds(e2e::ZeroFilled(Bytes).size() * 2 * 10 * 1000 / c.Baud);
      EXPECT_GE(Run->OutLines.back().At - *start, least * 9 / 10);
    }
    EXPECT_EQ(blocks.back(), total);
    for (std::size_t i = 1; i < blocks.size(); ++i) EXPECT_GT(blocks[i], blocks[i - 1]);
    if (total <= 100) {
      EXPECT_EQ(blocks.size(), static_cast<std::size_t>(total)) << "one event per block";
    }

    // The unit restarted into the new firmware (after the answer to vqctl's last request, which a
    // pseudo-terminal keeps until somebody reads it).
    const std::string answer = Bracketed(Ask(c.Link, *Sim, "(OpenUB)(ReadAV)", "(1.10)"));
    EXPECT_TRUE(answer.ends_with("(MATRIXAPP)(1.10)")) << answer;
    return;
  }

  ASSERT_EQ(Code, 1) << Run->Err << Run->Out;
  // In vqctl's own words, with the command that recovers the unit on the same link.
  const std::string said = std::string(e2e::kTransferLost) +
                           (c.Link == Over::Serial ? "--port " + Sim->Serial : "--link tcp --host ");
  EXPECT_TRUE(Run->Err.starts_with("vqctl: " + said)) << Run->Err;
  EXPECT_EQ(events.back()["event"], "error");
  EXPECT_TRUE(events.back()["text"].get<std::string>().starts_with(said)) << events.back();
  // Nothing of the image was kept as a completed transfer.
  EXPECT_FALSE(std::filesystem::exists(Record));

  // Every watchdog cell here goes quiet after two blocks and a half (40 sub-blocks, or the kill after
  // block 2): the last word from the unit comes after block 2's progress, so the time since that event
  // bounds the time since the silence from above; the watchdog fires about 3 s after the last byte.
  std::optional<Clock::time_point> lastProgress;
  int lastBlocks = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i]["event"] != "progress") continue;
    lastProgress = Run->OutLines[i].At;
    lastBlocks = events[i]["blocks"];
  }
  ASSERT_TRUE(lastProgress);
  const auto silence = Run->OutLines.back().At - *lastProgress;
  EXPECT_GE(silence, 2500ms) << "ended before the watchdog could have";
  if (c.With == Twist::KillAfterTwoBlocks) {
    EXPECT_GE(lastBlocks, 2);
  } else if (c.With == Twist::PeerStopsReading) {
    // The unit never fell silent: the send it did not take ended the transfer, in one line.
    EXPECT_EQ(lastBlocks, 2);
    ASSERT_TRUE(Relay->StalledAt());
    EXPECT_GT(Relay->Flooded(), 0);
    EXPECT_LT(Run->OutLines.back().At - *Relay->StalledAt(), 10s);
    EXPECT_EQ(std::count(Run->Err.begin(), Run->Err.end(), '\n'), 1) << Run->Err;
  } else {
    EXPECT_EQ(lastBlocks, 2);
    // A ceiling that tells the watchdog from vqctl's own limits (120 s), not a measurement.
    EXPECT_LT(silence, 30s);
  }
}

const std::vector<std::string> kSilentMidBlock{"--silent-after-subblocks", "40"};
const std::vector<std::string> kClosedMidBlock{"--close-after-subblocks", "40"};

INSTANTIATE_TEST_SUITE_P(
    Cells, FlashFaultMatrix,
    ::testing::Values(
        Cell{"BadAckOverSerial", Over::Serial, "", {"--bad-ack-every", "7"}},
        Cell{"BadAckOverTcp", Over::Tcp, "127.0.0.101", {"--bad-ack-every", "7"}},
        Cell{"PiecesAndNoiseOverSerial", Over::Serial, "", {"--split", "--noise"}},
        Cell{"PiecesAndNoiseOverTcp", Over::Tcp, "127.0.0.102", {"--split", "--noise"}},
        Cell{"SilentMidBlockOverSerial", Over::Serial, "", kSilentMidBlock, Twist::None, Ending::Watchdog},
        Cell{"SilentMidBlockOverTcp", Over::Tcp, "127.0.0.103", kSilentMidBlock, Twist::None, Ending::Watchdog},
        Cell{"ClosedMidBlockOverSerial", Over::Serial, "", kClosedMidBlock, Twist::None, Ending::Watchdog},
        Cell{"ClosedMidBlockOverTcp", Over::Tcp, "127.0.0.104", kClosedMidBlock, Twist::None, Ending::Watchdog},
        Cell{"NoUnitOnTheFirstPortsOverSerial", Over::Serial, "", {}, Twist::DeadPortsFirst},
        Cell{"NobodyListeningAtFirstOverTcp", Over::Tcp, "127.0.0.170", {}, Twist::UnitComesLate},
        Cell{"UnitInItsApplicationOverSerial", Over::Serial, "", {}, Twist::None, Ending::Whole, 5000, "app"},
        Cell{"UnitInItsApplicationOverTcp", Over::Tcp, "127.0.0.171", {}, Twist::None, Ending::Whole, 5000, "app"},
        Cell{"SlowLineOverSerial", Over::Serial, "", {}, Twist::None, Ending::Whole, 1000, "boot", 9600},
        Cell{"SlowLineOverTcp", Over::Tcp, "127.0.0.172", {}, Twist::None, Ending::Whole, 1000, "boot", 9600},
        Cell{"SlowLineWithFaultsOverSerial", Over::Serial, "", {"--split", "--noise", "--bad-ack-every", "5"},
             Twist::None, Ending::Whole, 1000, "boot", 9600},
        Cell{"UnitKilledMidTransferOverSerial", Over::Serial, "", {}, Twist::KillAfterTwoBlocks, Ending::Watchdog},
        Cell{"UnitKilledMidTransferOverTcp", Over::Tcp, "127.0.0.173", {}, Twist::KillAfterTwoBlocks,
             Ending::Watchdog},
        Cell{"PeerStopsReadingMidBlockOverTcp", Over::Tcp, "127.0.0.174", {}, Twist::PeerStopsReading,
             Ending::Watchdog}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
