// What the end-to-end tests of vqctl's verbs share: a folder of the test's own that vqctl runs in (the
// TCP/IP dialog's settings file goes there), vqsim on a pseudo-terminal or on TCP at 127.0.0.x, and the
// link options that lead vqctl to it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/working_folder.h"

namespace e2e {

enum class Over { Serial, Tcp };

inline const char* Name(Over over) { return over == Over::Serial ? "Serial" : "Tcp"; }

// A whole vqctl run.
struct RunResult {
  int Code = -1;
  std::string Out;
  std::string Err;
};

class VqctlTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Scratch_.Made()); }

  const std::string& Dir() const { return Dir_; }

  // vqsim with these options, ready to answer.
  static std::unique_ptr<Vqsim> StartSim(const std::vector<std::string>& args) {
    auto sim = std::make_unique<Vqsim>(VQSIM_PATH, args);
    EXPECT_TRUE(sim->Ready()) << "vqsim did not start: " << sim->Process().Err;
    return sim;
  }
  // vqsim's options for a pseudo-terminal, or for TCP on address:port.
  static std::vector<std::string> SimLink(Over over, const std::string& address, int port = 23) {
    if (over == Over::Serial) return {"--serial"};
    return {"--tcp", address + ":" + std::to_string(port)};
  }
  // vqctl's options that find that unit.
  static std::vector<std::string> LinkOptions(Over over, const Vqsim& sim, const std::string& address) {
    if (over == Over::Serial) return {"--port", sim.Serial};
    return {"--link", "tcp", "--host", address};
  }

  // vqctl with these arguments, in the test's folder.
  std::unique_ptr<ChildProcess> Spawn(const std::vector<std::string>& args) const {
    return std::make_unique<ChildProcess>(VQCTL_PATH, args, Dir_);
  }
  // The same, waited for; limit is a ceiling, never a measurement.
  RunResult Run(const std::vector<std::string>& args, std::chrono::seconds limit) const {
    auto child = Spawn(args);
    RunResult run;
    run.Code = child->Wait(limit);
    run.Out = child->Out;
    run.Err = child->Err;
    return run;
  }

 private:
  vq::test::ScratchFolder Scratch_{"vq_e2e_"};
  const std::string Dir_ = Scratch_.Path().string();
};

}  // namespace e2e
