// Four units written at once against one written alone: `vqctl flash --parallel` on four vqsim units
// (two on pseudo-terminals, two over TCP on the loopback) against `vqctl flash` on one unit of each
// kind alone, every unit paced as a line at 115200 baud would be and starting in its boot loader, each
// run on fresh units.
//
// Measured: the wall time of the whole vqctl run, from its start to its exit. Reported: the ratio of
// the four to the slower unit alone (a TCP unit takes longer to reach than a serial one, and four at
// once can be no quicker than their slowest), and for scale to the serial unit alone.
// Goal: median ratio to the slower unit alone at most 1.15.
//
// Usage: parallel_flash [RUNS]   (3 when not given)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "run_figures.h"
#include "support/child_process.h"
#include "support/image_file.h"

namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

constexpr int kBaud = 115200;
constexpr std::size_t kImageBytes = 32 * 1024;
const std::vector<const char*> kTcpAddresses = {"127.0.0.191", "127.0.0.192"};
constexpr int kSerialUnits = 2;

struct Unit {
  std::unique_ptr<e2e::Vqsim> Sim;
  std::vector<std::string> Args;  // what names it to vqctl
};

std::optional<Unit> StartUnit(const char* tcpAddress) {
  std::vector<std::string> args{"--mode", "boot", "--baud", std::to_string(kBaud)};
  if (tcpAddress) {
    args.insert(args.end(), {"--tcp", std::string(tcpAddress) + ":23"});
  } else {
    args.push_back("--serial");
  }
  Unit unit{std::make_unique<e2e::Vqsim>(VQSIM_PATH, args), {}};
  if (!unit.Sim->Ready()) {
    std::fprintf(stderr, "vqsim did not start: %s\n", unit.Sim->Process().Err.c_str());
    return std::nullopt;
  }
  if (tcpAddress) {
    unit.Args = {"--host", tcpAddress};
  } else {
    unit.Args = {"--port", unit.Sim->Serial};
  }
  return unit;
}

enum class Run { Serial, Tcp, Four };

// One vqctl run on fresh units: all four with --parallel, or one serial or TCP unit alone. Its wall
// time, or none when it failed.
std::optional<double> OneRun(Run what, const std::string& image, const std::string& dir) {
  const bool four = what == Run::Four;
  std::vector<Unit> units;
  for (int i = 0; i < (four ? kSerialUnits : what == Run::Serial ? 1 : 0); ++i) {
    auto unit = StartUnit(nullptr);
    if (!unit) return std::nullopt;
    units.push_back(std::move(*unit));
  }
  for (std::size_t i = 0; i < (four ? kTcpAddresses.size() : what == Run::Tcp ? 1 : 0); ++i) {
    auto unit = StartUnit(kTcpAddresses[i]);
    if (!unit) return std::nullopt;
    units.push_back(std::move(*unit));
  }
  std::vector<std::string> args{"flash", image, "--json"};
  if (four) args.push_back("--parallel");
  if (what == Run::Tcp) args.insert(args.end(), {"--link", "tcp"});
  for (const Unit& unit : units) args.insert(args.end(), unit.Args.begin(), unit.Args.end());

  const auto start = e2e::Clock::now();
  e2e::ChildProcess vqctl(VQCTL_PATH, args, dir);
  const int code = vqctl.Wait(600s);
  const double seconds = Seconds(e2e::Clock::now() - start).count();
  if (code != 0) {
    std::fprintf(stderr, "vqctl flash%s failed (%d): %s\n", four ? " --parallel" : "", code, vqctl.Err.c_str());
    return std::nullopt;
  }
  return seconds;
}

using bench::Median;

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const vq::test::ScratchFolder scratch("vq_bench_");
  if (!scratch.Made()) return 1;
  const std::string dir = scratch.Path().string();
  const std::string image = dir + "/bench.vqf";
  e2e::WriteFile(image, e2e::MakeImage(e2e::Payload(kImageBytes)));
  std::printf("A %zu KiB image at %d baud; %d runs of one unit alone and of four at once.\n", kImageBytes / 1024,
              kBaud, runs);

  int failed = 0;
  std::vector<double> serial, tcp, four, ratios, serialRatios;
  for (int run = 0; run < runs; ++run) {
    const auto serialAlone = OneRun(Run::Serial, image, dir);
    const auto tcpAlone = OneRun(Run::Tcp, image, dir);
    const auto together = OneRun(Run::Four, image, dir);
    if (!serialAlone || !tcpAlone || !together) {
      ++failed;
      continue;
    }
    serial.push_back(*serialAlone);
    tcp.push_back(*tcpAlone);
    four.push_back(*together);
    ratios.push_back(*together / std::max(*serialAlone, *tcpAlone));
    serialRatios.push_back(*together / *serialAlone);
    std::printf("run %d: serial alone %.2f s, TCP alone %.2f s, four %.2f s, ratio %.3f (to serial %.3f)\n", run + 1,
                *serialAlone, *tcpAlone, *together, ratios.back(), serialRatios.back());
  }
  if (ratios.empty()) {
    std::printf("no run succeeded\n");
    return 1;
  }
  const double median = Median(ratios);
  std::printf("median: serial alone %.2f s, TCP alone %.2f s, four %.2f s; ratio %.3f (min %.3f, max %.3f), "
              "to serial %.3f   goal: median <= 1.15  %s\n",
              Median(serial), Median(tcp), Median(four), median, *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), Median(serialRatios), median <= 1.15 ? "met" : "NOT MET");
  return failed ? 1 : 0;
}
