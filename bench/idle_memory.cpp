// What vqmanager costs in memory beyond the toolkit: its resident memory idle at the main menu against a
// bare Qt Widgets dialog's, both on the same Qt platform in the same run. The goal is at most 1.1 x.
// Whatever is only needed by some work (the web fetch's library above all) should come with that work.
//
// Usage: idle_memory [RUNS [VQMANAGER]]   (5 runs when not given, the median is what counts; another
//        vqmanager binary, an older build's say, in place of this build's)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "run_figures.h"
#include "support/child_process.h"

namespace {

using namespace std::chrono_literals;

// Long enough for the window to be shown and the start-up's work done; the figure barely moves after.
constexpr auto kSettle = 3s;

// The resident set of a process in MiB, from its status file; 0 when it cannot be read.
double ResidentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

// One start of the program, idle, measured; 0 when it did not start or ended early.
double IdleResident(const std::string& program) {
  e2e::ChildProcess child(program, {});
  if (!child.Started()) return 0;
  std::this_thread::sleep_for(kSettle);
  const double mib = ResidentMiB(child.Pid());
  child.Stop();
  return mib;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (runs < 1) {
    std::fprintf(stderr, "usage: idle_memory [RUNS [VQMANAGER]]\n");
    return 2;
  }
  const std::string vqmanager = argc > 2 ? argv[2] : VQMANAGER_PATH;
  // Both on the offscreen platform unless the caller chose one: no display needed, and the same for both.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // vqmanager keeps its settings file in the folder it runs in.
  const vq::test::WorkingFolder folder;
  std::vector<double> program, bare, ratio;
  for (int i = 0; i < runs; ++i) {
    const double p = IdleResident(vqmanager);
    const double b = IdleResident(BARE_DIALOG_PATH);
    if (p <= 0 || b <= 0) {
      std::fprintf(stderr, "idle_memory: a program did not start or ended early\n");
      return 1;
    }
    program.push_back(p);
    bare.push_back(b);
    ratio.push_back(p / b);
    std::printf("run %d: vqmanager %.1f MiB, bare dialog %.1f MiB, ratio %.3f\n", i + 1, p, b, p / b);
  }
  const double median = bench::Median(ratio);
  std::printf("median: vqmanager %.1f MiB, bare dialog %.1f MiB, ratio %.3f (goal <= 1.10)\n",
              bench::Median(program), bench::Median(bare), median);
  return 0;
}
