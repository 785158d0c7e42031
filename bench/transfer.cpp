// How close `vqctl flash` comes to the time the line itself needs: vqsim paced at 115200 baud on a
// pseudo-terminal, and vqsim over TCP on the loopback, each given a 64 KiB image several times.
//
// Measured: from the download's start (the progress page's block count) to its last block, as vqctl
// tells them in its JSON events. The limit it is held against:
//   serial  every byte of the exchange both ways at 10 bits per byte, plus the program's 10 ms before
//           each block and vqsim's own time to write a block;
//   TCP     the 10 ms before each block and vqsim's time to write it (the loopback costs nothing).
// Goals: median ratio at most 1.03 on the serial line and 1.10 over TCP.
//
// For scale, a bare client does the same exchange against the same vqsim: a plain loop of writes and
// reads with the same 10 ms before each block. What it needs beyond the limit is this machine's
// (and vqsim's) own cost of a round trip, which no program can go below.
//
// Then where the time goes: one more flash on each link, run in this process with the link's moments
// recorded (sent, the answer read by the link's thread, taken by the UI thread, handled, the rest
// before each block), printed as one block's timeline and the medians over every block.
//
// Usage: transfer [RUNS]   (5 when not given)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <sstream>
#include <thread>

#include "block_timeline.h"
#include "cli/vqctl_app.h"
#include "run_figures.h"
#include "support/child_process.h"
#include "support/host_transfer.h"
#include "support/image_file.h"
#include "unit.h"

namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

constexpr int kBaud = 115200;
constexpr std::size_t kImageBytes = 64 * 1024;
constexpr int kBlocks = static_cast<int>(kImageBytes / 256);
constexpr const char* kTcpAddress = "127.0.0.150";

// Bytes on the wire for the whole download, both ways: DownFW and its answer, the handshake, and per
// block sixteen sub-blocks of 32 characters each answered by 3, then F or X answered by A.
constexpr std::size_t WireBytes(int blocks) {
  const std::size_t opening = 8 + 6 + 1 + 1 + 2 + 2 + 2 + 2 + 1 + 1;  // (DownFW)(OKAY) S A 01 01 00 00 O A
  return opening + static_cast<std::size_t>(blocks) * (16 * (32 + 3) + 1 + 1);
}

Seconds PerBlock() {
  return std::chrono::duration_cast<Seconds>(10ms + std::chrono::duration_cast<std::chrono::microseconds>(
                                                        vqsim::Unit::kBlockWrite));
}

// A fresh unit in its boot loader, paced on the pseudo-terminal or on TCP.
std::unique_ptr<e2e::Vqsim> StartUnit(bool serial) {
  std::vector<std::string> args{"--mode", "boot"};
  if (serial) {
    args.insert(args.end(), {"--serial", "--baud", std::to_string(kBaud)});
  } else {
    args.insert(args.end(), {"--tcp", std::string(kTcpAddress) + ":23"});
  }
  auto sim = std::make_unique<e2e::Vqsim>(VQSIM_PATH, args);
  if (!sim->Ready()) {
    std::fprintf(stderr, "vqsim did not start: %s\n", sim->Process().Err.c_str());
    return nullptr;
  }
  return sim;
}

// One flash; the seconds from the download's start to its last block, or none when it failed.
std::optional<double> OneRun(bool serial, const std::string& image, const std::string& dir) {
  const auto unit = StartUnit(serial);
  if (!unit) return std::nullopt;
  const e2e::Vqsim& sim = *unit;
  std::vector<std::string> args{"flash", image, "--json"};
  if (serial) {
    args.insert(args.end(), {"--port", sim.Serial});
  } else {
    args.insert(args.end(), {"--link", "tcp", "--host", kTcpAddress});
  }
  e2e::ChildProcess vqctl(VQCTL_PATH, args, dir);
  const int code = vqctl.Wait(600s);
  if (code != 0) {
    std::fprintf(stderr, "vqctl flash failed (%d): %s\n", code, vqctl.Err.c_str());
    return std::nullopt;
  }
  std::optional<e2e::Clock::time_point> start, end;
  for (const auto& line : vqctl.OutLines) {
    const auto event = nlohmann::json::parse(line.Text, nullptr, false);
    if (!event.is_object()) continue;
    if (event.value("event", "") == "start") start = line.At;
    if (event.value("event", "") == "progress" && event.value("blocks", 0) == kBlocks) end = line.At;
  }
  if (!start || !end) return std::nullopt;
  return Seconds(*end - *start).count();
}

// One more flash, by vqctl's own code in this process, with the link's moments recorded.
void TimelineRun(bool serial, const std::string& image) {
  const auto unit = StartUnit(serial);
  if (!unit) return;
  std::vector<std::string> args{"vqctl", "flash", image, "--json"};
  if (serial) {
    args.insert(args.end(), {"--port", unit->Serial});
  } else {
    args.insert(args.end(), {"--link", "tcp", "--host", kTcpAddress});
  }
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  bench::BlockTimeline timeline;
  vq::SetLinkTimelineSink(&timeline);
  std::ostringstream out, err;
  const int code = vq::RunVqctl(static_cast<int>(argv.size()), argv.data(), out, err);
  vq::SetLinkTimelineSink(nullptr);
  if (code != 0) {
    std::fprintf(stderr, "vqctl flash failed (%d): %s\n", code, err.str().c_str());
    return;
  }
  timeline.Print(serial ? "serial" : "TCP", 10);
}

// Reads n bytes, or fewer when nothing comes for a second.
std::string ReadCount(int fd, std::size_t n) {
  std::string got;
  while (got.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) break;
    char buffer[256];
    const ssize_t r = read(fd, buffer, std::min(sizeof buffer, n - got.size()));
    if (r <= 0) break;
    got.append(buffer, static_cast<std::size_t>(r));
  }
  return got;
}

int OpenLine(bool serial, const e2e::Vqsim& sim) {
  if (serial) {
    const int fd = open(sim.Serial.c_str(), O_RDWR | O_NOCTTY);
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    return fd;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(23);
  inet_pton(AF_INET, kTcpAddress, &address.sin_addr);
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The bare client's transfer of the same payload; its seconds from DownFW to the last block's answer.
// Its rest before each block is as exact as this thread's timers can be.
std::optional<double> BareRun(bool serial, const std::string& payload) {
  const auto sim = StartUnit(serial);
  const int fd = sim ? OpenLine(serial, *sim) : -1;
  if (fd < 0) return std::nullopt;
  const int slack = prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  bool pause = false;
  const auto start = e2e::Clock::now();
  const auto result = simtest::HostTransfer(payload, [&](const std::string& out, std::size_t n) {
    if (pause) std::this_thread::sleep_for(10ms);
    pause = out == "F";
    [[maybe_unused]] const ssize_t written = write(fd, out.data(), out.size());
    return ReadCount(fd, n);
  });
  const auto end = e2e::Clock::now();
  prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0UL, 0UL, 0UL);
  close(fd);
  if (!result.Ok) {
    std::fprintf(stderr, "bare transfer failed: %s\n", result.Failure.c_str());
    return std::nullopt;
  }
  return Seconds(end - start).count();
}

void Report(const char* name, double limit, const std::vector<double>& times, double goal) {
  std::vector<double> ratios;
  for (double t : times) ratios.push_back(t / limit);
  std::sort(ratios.begin(), ratios.end());
  const double median = bench::Median(ratios);
  std::printf("%-12s ratio min %.3f  median %.3f  max %.3f   goal: median <= %.2f  %s\n", name, ratios.front(), median,
              ratios.back(), goal, median <= goal ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const vq::test::ScratchFolder scratch("vq_bench_");
  if (!scratch.Made()) return 1;
  const std::string dir = scratch.Path().string();
  const std::string image = dir + "/bench.vqf";
  e2e::WriteFile(image, e2e::MakeImage(e2e::Payload(kImageBytes)));

  const double wire = static_cast<double>(WireBytes(kBlocks)) * 10.0 / kBaud;
  const double serialLimit = wire + kBlocks * PerBlock().count();
  const double tcpLimit = kBlocks * PerBlock().count();
  std::printf("A 64 KiB image, %d blocks; %d runs on each link.\n", kBlocks, runs);
  std::printf("serial limit at %d baud: %.3f s (%zu bytes on the wire: %.3f s; %d x %.0f ms per block)\n", kBaud,
              serialLimit, WireBytes(kBlocks), wire, kBlocks, PerBlock().count() * 1000);
  std::printf("TCP limit: %.3f s (%d x %.0f ms per block)\n", tcpLimit, kBlocks, PerBlock().count() * 1000);

  int failed = 0;
  std::vector<double> times[2][2];  // [serial][bare]
  const std::string payload = e2e::Payload(kImageBytes);
  for (int run = 0; run < runs; ++run) {
    for (bool serial : {true, false}) {
      for (bool bare : {false, true}) {
        const auto seconds = bare ? BareRun(serial, payload) : OneRun(serial, image, dir);
        if (!seconds) {
          ++failed;
          continue;
        }
        const double limit = serial ? serialLimit : tcpLimit;
        std::printf("  run %d %-6s %-11s %.3f s  ratio %.3f\n", run + 1, serial ? "serial" : "TCP",
                    bare ? "bare client" : "vqctl flash", *seconds, *seconds / limit);
        std::fflush(stdout);
        times[serial][bare].push_back(*seconds);
      }
    }
  }
  const char* names[2][2] = {{"TCP", "TCP bare"}, {"serial", "serial bare"}};
  for (int serial : {1, 0}) {
    for (int bare : {0, 1}) {
      if (times[serial][bare].empty()) continue;
      Report(names[serial][bare], serial ? serialLimit : tcpLimit, times[serial][bare], serial ? 1.03 : 1.10);
    }
  }
  for (bool serial : {true, false}) TimelineRun(serial, image);
  return failed == 0 ? 0 : 1;
}
