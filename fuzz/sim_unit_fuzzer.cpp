// Bytes from a host into the simulated unit: bracketed requests, matrix command lines and transfer
// bytes alike. Two units with the same options get the same bytes at the same moment, whole and cut
// into pieces (many of a single byte): what they answer must not depend on the cuts. Then time runs until
// nothing is due: it must come to rest, and the unit's state must stay within its bounds.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "unit.h"

namespace {

using namespace std::chrono_literals;
using vqsim::Action;
using vqsim::Time;
using vqsim::Unit;
using vqsim::UnitOptions;

// Far more events than the longest run of answers: 64 queued lines behind timed answers of nine steps.
constexpr int kMostEvents = 100000;

struct Run {
  Unit Sim;
  int Link;
  bool Tcp;
  std::vector<Action> Actions;

  Run(const UnitOptions& options, bool tcp)
      : Sim(options), Link(Sim.OpenLink(tcp ? vqsim::LinkKind::Tcp : vqsim::LinkKind::Serial)), Tcp(tcp) {}

  void Collect() {
    for (Action& action : Sim.TakeActions()) {
      switch (action.What) {
        case Action::Kind::Send:
          FUZZ_REQUIRE(action.Link == Link && !action.Bytes.empty());
          break;
        case Action::Kind::Close:
          // Only a TCP connection is closed from the unit's side.
          FUZZ_REQUIRE(action.Link == Link && Tcp);
          break;
        case Action::Kind::NetworkDown:
        case Action::Kind::NetworkUp:
          break;
      }
      Actions.push_back(std::move(action));
    }
    FUZZ_REQUIRE(Sim.QueuedLines() <= Unit::kMaxQueuedLines);
    FUZZ_REQUIRE(Sim.ReceivedImage().size() % Unit::kBlockSize == 0);
    FUZZ_REQUIRE(Sim.UnitName().size() <= 16);
  }

  void Feed(const std::vector<std::string_view>& pieces, Time now) {
    for (const std::string_view piece : pieces) {
      Sim.Receive(Link, piece, now);
      Collect();
    }
  }

  // Runs every timed event, the ones they start included; false if that never ends.
  bool Settle() {
    for (int i = 0; i < kMostEvents; ++i) {
      const auto due = Sim.NextDue();
      if (!due) return true;
      Sim.Advance(*due);
      Collect();
    }
    return false;
  }
};

bool SameActions(const std::vector<Action>& a, const std::vector<Action>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].What != b[i].What || a[i].Link != b[i].Link || a[i].Bytes != b[i].Bytes) return false;
  }
  return true;
}

// A unit speaks in whole answers, but the bytes of one answer may come out of several Receive calls:
// what counts is the byte stream on the link and the other actions in order.
std::string Stream(const std::vector<Action>& actions, std::vector<Action::Kind>& others) {
  std::string bytes;
  for (const Action& action : actions) {
    if (action.What == Action::Kind::Send) {
      bytes += action.Bytes;
    } else {
      others.push_back(action.What);
      bytes += '\0';  // where in the stream it happened
    }
  }
  return bytes;
}

}  // namespace

// Input: two bytes of options (mode, link, faults, cut seed), then what the host sends.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t a = data[0], b = data[1];
  UnitOptions options;
  options.StartMode = a & 1 ? vqsim::Mode::BootLoader : vqsim::Mode::Application;
  const bool tcp = a & 2;
  options.Noise = a & 4;
  options.BadAckEvery = (a >> 3) & 3;                             // 0 (never) to every third
  options.SilentAfterSubBlocks = (a & 0x20) ? b % 40 : -1;
  options.CloseAfterSubBlocks = (a & 0x40) ? (b >> 2) % 40 : -1;
  options.Silent = (a & 0x80) && (b & 3) == 3;
  // Never 0: an event due at the very moment of the bytes would run between two pieces but not
  // inside one Receive, and the cuts would show.
  options.RestartDelay = std::chrono::milliseconds(10 * (1 + b % 8));
  options.Seed = b;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  const Time now = 1s;
  Run whole(options, tcp), cut(options, tcp);
  whole.Feed({text}, now);
  cut.Feed(fuzz::Pieces(text, b, 64), now);

  std::vector<Action::Kind> wholeOthers, cutOthers;
  const std::string stream = Stream(whole.Actions, wholeOthers);
  FUZZ_REQUIRE(Stream(cut.Actions, cutOthers) == stream && cutOthers == wholeOthers);

  // The same state inside too: from here on both must do the very same things.
  for (Run* run : {&whole, &cut}) {
    run->Actions.clear();
    FUZZ_REQUIRE(run->Settle());
  }
  FUZZ_REQUIRE(SameActions(cut.Actions, whole.Actions));
  FUZZ_REQUIRE(cut.Sim.ReceivedImage() == whole.Sim.ReceivedImage());
  FUZZ_REQUIRE(cut.Sim.CurrentMode() == whole.Sim.CurrentMode());
  return 0;
}
