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

#include "e2e/vqctl_fixture.h"
#include "support/child_process.h"
#include "support/image_file.h"
#include "support/unit_line.h"

namespace e2e {

using namespace std::chrono_literals;

constexpr auto kRunLimit = 60s;  // a ceiling for one vqctl run, never a measurement
// What vqctl says of a transfer that stopped halfway, before the command that recovers the unit.
constexpr const char* kTransferLost =
    "the link was lost during the transfer; the unit is in its boot loader with part of the image and runs no "
    "firmware until it is flashed again: vqctl flash IMAGE ";

class FlashE2e : public VqctlTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(VqctlTest::SetUp());
    Image = Dir() + "/new.vqf";
    Record = Dir() + "/record.bin";
    ASSERT_TRUE(WriteFile(Image, MakeImage(Payload)));
  }

  // vqsim on the link asked for, with the extra options; TCP on address:port.
  std::unique_ptr<Vqsim> StartUnit(Over over, const std::string& address, std::vector<std::string> extra,
                                   int port = 23) {
    std::vector<std::string> args{"--record", Record, "--restart-delay", "300"};
    for (auto& a : SimLink(over, address, port)) args.push_back(a);
    args.insert(args.end(), extra.begin(), extra.end());
    return StartSim(args);
  }

  // vqctl flash with the link's options, in the test's own folder (its settings file goes there).
  std::unique_ptr<ChildProcess> Flash(Over over, const Vqsim& sim, const std::string& address,
                                      std::vector<std::string> extra) {
    std::vector<std::string> args{"flash"};
    for (auto& a : LinkOptions(over, sim, address)) args.push_back(a);
    args.insert(args.end(), extra.begin(), extra.end());
    return Spawn(args);
  }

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
};

// vqctl's --json output, one object per line (a line that is none parses as a discarded value).
inline std::vector<nlohmann::json> Events(const ChildProcess& run) {
  std::vector<nlohmann::json> events;
  for (const auto& line : run.OutLines) events.push_back(nlohmann::json::parse(line.Text, nullptr, false));
  return events;
}

}  // namespace e2e
