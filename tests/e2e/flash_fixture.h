// The fixture of the `vqctl flash` end-to-end tests: a folder with an image, vqsim on a pseudo-terminal
// or on TCP at 127.0.0.x, and vqctl flash run in that folder.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/image_file.h"
#include "sim/unit_line.h"

namespace e2e {

using namespace std::chrono_literals;

constexpr auto kRunLimit = 60s;  // a ceiling for one vqctl run, never a measurement
constexpr const char* kWatchdogText = "vqctl: Disconnected!!! Restart Firmware Download Wizard\n";

enum class Over { Serial, Tcp };

inline const char* Name(Over over) { return over == Over::Serial ? "Serial" : "Tcp"; }

class FlashE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "vq_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Dir_ = pattern;
    Image = Dir_ + "/new.vqf";
    Record = Dir_ + "/record.bin";
    ASSERT_TRUE(WriteFile(Image, MakeImage(Payload)));
  }
  void TearDown() override { std::filesystem::remove_all(Dir_); }

  // vqsim on the link asked for, with the extra options; TCP on address:port.
  std::unique_ptr<Vqsim> StartUnit(Over over, const std::string& address, std::vector<std::string> extra,
                                   int port = 23) {
    std::vector<std::string> args{"--record", Record, "--restart-delay", "300"};
    if (over == Over::Serial) {
      args.push_back("--serial");
    } else {
      args.insert(args.end(), {"--tcp", address + ":" + std::to_string(port)});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    auto sim = std::make_unique<Vqsim>(VQSIM_PATH, args);
    EXPECT_TRUE(sim->Ready()) << "vqsim did not start: " << sim->Process().Err;
    return sim;
  }

  // vqctl flash with the link's options, in the test's own folder (its settings file goes there).
  std::unique_ptr<ChildProcess> Flash(Over over, const Vqsim& sim, const std::string& address,
                                      std::vector<std::string> extra) {
    std::vector<std::string> args{"flash"};
    if (over == Over::Serial) {
      args.insert(args.end(), {"--port", sim.Serial});
    } else {
      args.insert(args.end(), {"--link", "tcp", "--host", address});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return Vqctl(args);
  }

  // vqctl with these arguments, in the test's folder.
  std::unique_ptr<ChildProcess> Vqctl(const std::vector<std::string>& args) const {
    return std::make_unique<ChildProcess>(VQCTL_PATH, args, Dir_);
  }
  const std::string& Dir() const { return Dir_; }

  // The unit's answer to request once it answers at all (it may be restarting), or empty.
  static std::string Ask(Over over, const Vqsim& sim, const std::string& request, const std::string& want) {
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
      auto line = over == Over::Serial ? simtest::Line::Pty(sim.Serial) : simtest::Line::Tcp(sim.Tcp);
      if (line.Ok()) {
        line.DiscardLeftovers();
        line.Send(request);
        const std::string got = line.ReadUntil(want, 1s);
        if (!got.empty()) return got;
      }
      std::this_thread::sleep_for(100ms);
    }
    return {};
  }

  const std::string Payload = e2e::Payload(5000);  // 20 blocks, the last one part zeros
  std::string Image;
  std::string Record;

 private:
  std::string Dir_;
};

// vqctl's --json output, one object per line (a line that is none parses as a discarded value).
inline std::vector<nlohmann::json> Events(const ChildProcess& run) {
  std::vector<nlohmann::json> events;
  for (const auto& line : run.OutLines) events.push_back(nlohmann::json::parse(line.Text, nullptr, false));
  return events;
}

}  // namespace e2e
