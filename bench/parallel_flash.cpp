// Four units written at once against one written alone: `vqctl flash --parallel` on four vqsim units
// (two on pseudo-terminals, two over TCP on the loopback) against `vqctl flash` on one of them, every
// unit paced as a line at 115200 baud would be and starting in its boot loader, each run on fresh units.
//
// Measured: the wall time of the whole vqctl run, from its start to its exit. Reported: the ratio of
// the four to the one (1.00 would be four units in exactly the time of one).
// Goal: median ratio at most 1.25.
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

#include "e2e/child_process.h"
#include "e2e/image_file.h"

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

// One vqctl run on fresh units: all four with --parallel, or the first serial one alone. Its wall
// time, or none when it failed.
std::optional<double> OneRun(bool four, const std::string& image, const std::string& dir) {
  std::vector<Unit> units;
  for (int i = 0; i < (four ? kSerialUnits : 1); ++i) {
    auto unit = StartUnit(nullptr);
    if (!unit) return std::nullopt;
    units.push_back(std::move(*unit));
  }
  for (std::size_t i = 0; four && i < kTcpAddresses.size(); ++i) {
    auto unit = StartUnit(kTcpAddresses[i]);
    if (!unit) return std::nullopt;
    units.push_back(std::move(*unit));
  }
  std::vector<std::string> args{"flash", image, "--json"};
  if (four) args.push_back("--parallel");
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

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::string pattern = (std::filesystem::temp_directory_path() / "vq_bench_XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const std::string dir = pattern;
  const std::string image = dir + "/bench.vqf";
  e2e::WriteFile(image, e2e::MakeImage(e2e::Payload(kImageBytes)));
  std::printf("A %zu KiB image at %d baud; %d runs of one unit alone and of four at once.\n", kImageBytes / 1024,
              kBaud, runs);

  int failed = 0;
  std::vector<double> one, four, ratios;
  for (int run = 0; run < runs; ++run) {
    const auto alone = OneRun(false, image, dir);
    const auto together = OneRun(true, image, dir);
    if (!alone || !together) {
      ++failed;
      continue;
    }
    one.push_back(*alone);
    four.push_back(*together);
    ratios.push_back(*together / *alone);
    std::printf("run %d: one %.2f s, four %.2f s, ratio %.3f\n", run + 1, *alone, *together, ratios.back());
  }
  std::filesystem::remove_all(dir);
  if (ratios.empty()) {
    std::printf("no run succeeded\n");
    return 1;
  }
  const double median = Median(ratios);
  std::printf("median: one %.2f s, four %.2f s, ratio %.3f (min %.3f, max %.3f)   goal: median <= 1.25  %s\n",
              Median(one), Median(four), median, *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), median <= 1.25 ? "met" : "NOT MET");
  return failed ? 1 : 0;
}
