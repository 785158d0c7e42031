// `vqctl flash` before the write, in virtual time on the link doubles with the simulated unit behind a
// serial port: what is told before anything is sent, and what --dry-run and the model check keep off
// the wire. The write itself and the version read back afterwards need the unit's own timed events
// (its block writes, its restarts), which only a real run moves: the end-to-end tests cover them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/exit_codes.h"
#include "cli/flash_command.h"
#include "cli/terminal_front.h"
#include "firmware/download_main.h"
#include "firmware/download_pages.h"
#include "res/download_templates.h"
#include "res/setup_templates.h"
#include "setup/setup_main.h"
#include "setup/setup_pages.h"
#include "support/image_file.h"
#include "support/link_environment.h"
#include "support/port_listing.h"
#include "support/working_folder.h"
#include "unit.h"

namespace vq {
namespace {

constexpr const char* kPort = "/tmp/unit";

struct RunCase {
  const char* Name;
  vqsim::Mode Start;
  std::string Model;  // in the image's header
  bool DryRun, Force;
  int Exit;
  bool Written;                     // the restart and the download went out
  std::vector<std::string> Events;  // the kinds, progress left out
  const char* Err;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.Name; }

class FlashRunTest : public ::testing::TestWithParam<RunCase> {
 private:
  test::WorkingFolder Folder_;  // first made, last gone: the image and the settings file live there

 protected:
  FlashWizards Wizards() {
    return {[this](const std::vector<std::string>& ports) {
              auto wizard = std::make_unique<CDownloadMain>([this] { return Env.MakeSerialDevice(); },
                                                            Env.Sockets(), Listing.MakeSource());
              wizard->SetGivenPorts(ports);
              wizard->AddPage(std::make_unique<CDownloadSub1>(), res::kIddDownloadSub1);
              wizard->AddPage(std::make_unique<CDownloadSub2>(), res::kIddDownloadSub2);
              wizard->AddPage(std::make_unique<CDownloadSub3>(), res::kIddDownloadSub3);
              return wizard;
            },
            [this](const std::vector<std::string>& ports) {
              auto wizard = std::make_unique<CSetupMain>([this] { return Env.MakeSerialDevice(); }, Env.Sockets());
              wizard->SetGivenPorts(ports);
              wizard->AddPage(std::make_unique<CSetupSub1>(), res::kIddSetupSub1);
              wizard->AddPage(std::make_unique<CSetupSub2>(), res::kIddSetupSub2);
              return wizard;
            }};
  }

  test::LinkEnvironment Env;
  test::PortListing Listing;  // the system lists nothing: the unit is on the given port
  std::ostringstream Out, Err;
};

TEST_P(FlashRunTest, TellsTheChangeOrRefusesBeforeAnythingIsWritten) {
  const RunCase& c = GetParam();
  vqsim::UnitOptions unit;
  unit.StartMode = c.Start;
  Env.AddSerialUnit(kPort, unit);
  ASSERT_TRUE(e2e::WriteFile("new.vqf", e2e::MakeImage(e2e::Payload(600), "2.00", "2026/12/01", c.Model)));

  FlashOptions options{.ImagePath = "new.vqf", .Link = {.Ports = {kPort}}, .Style = ProgressStyle::Json,
                       .DryRun = c.DryRun, .Force = c.Force};
  TerminalFront front(Out, Err, true);
  UserDriver driver(Env.Loop(), front);
  const FlashWizards wizards = Wizards();
  EXPECT_EQ(RunFlash(Env.Loop(), driver, front, wizards, options, Out), c.Exit) << Err.str();
  EXPECT_EQ(Err.str(), c.Err);

  std::vector<std::string> kinds;
  std::vector<nlohmann::json> events;
  std::istringstream lines(Out.str());
  for (std::string line; std::getline(lines, line);) {
    events.push_back(nlohmann::json::parse(line));
    if (events.back()["event"] != "progress") kinds.push_back(events.back()["event"]);
  }
  // The link's messages between the events the contract names do not matter here.
  std::erase_if(kinds, [](const std::string& k) { return k == "status" || k == "start"; });
  EXPECT_EQ(kinds, c.Events) << Out.str();

  const std::string& wire = Env.Port(kPort).Written();
  EXPECT_EQ(wire.find("(JUMPBP)") != std::string::npos || wire.find("(DownFW)") != std::string::npos, c.Written)
      << wire.substr(0, 200);
  if (c.Model != kImageModelName && !c.Force) {
    EXPECT_EQ(wire, "") << "the port was used";
  }

  for (const auto& event : events) {
    if (event["event"] == "before") {
      const bool boot = c.Start == vqsim::Mode::BootLoader;
      EXPECT_EQ(event["mode"], boot ? "boot loader" : "application");
      EXPECT_EQ(event["version"], boot ? nlohmann::json() : nlohmann::json("1.02"));
      EXPECT_EQ(event["date"], boot ? nlohmann::json() : nlohmann::json("2026/11/30"));
      EXPECT_EQ(event["imageVersion"], "2.00");
      EXPECT_EQ(event["imageDate"], "2026/12/01");
      EXPECT_EQ(event["foundOn"], kPort);
    }
  }
}

// Named ports are the only ones touched: a device on another port is not asked, even when it is a unit
// and nothing answers on the named one.
TEST_F(FlashRunTest, ANamedPortIsTheOnlyOneTried) {
  Env.AddSerialUnit("/dev/ttyUSB0");
  Env.AddSerialUnit("/dev/ttyS0");
  Listing.Set(test::PortListing::Plain(std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyS0"}));
  ASSERT_TRUE(e2e::WriteFile("new.vqf", e2e::MakeImage(e2e::Payload(600), "2.00", "2026/12/01", "VQ-VELKOR9")));

  FlashOptions options{.ImagePath = "new.vqf", .Link = {.Ports = {kPort}}, .TimeoutSeconds = 3,
                       .Style = ProgressStyle::Json};
  TerminalFront front(Out, Err, true);
  UserDriver driver(Env.Loop(), front);
  const FlashWizards wizards = Wizards();
  EXPECT_EQ(RunFlash(Env.Loop(), driver, front, wizards, options, Out), kExitFailed) << Err.str();
  EXPECT_TRUE(Err.str().starts_with("vqctl: no unit found within 3 seconds: /tmp/unit")) << Err.str();
  ASSERT_FALSE(Env.SerialOpens().empty());
  for (const std::string& path : Env.SerialOpens()) EXPECT_EQ(path, kPort);
  EXPECT_EQ(Env.Port("/dev/ttyUSB0").Written(), "");
  EXPECT_EQ(Env.Port("/dev/ttyS0").Written(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashRunTest,
    ::testing::Values(
        RunCase{"DryRun", vqsim::Mode::Application, "VQ-VELKOR9", true, false, kExitOk, false,
                {"search", "before"}, ""},
        RunCase{"DryRunInTheBootLoader", vqsim::Mode::BootLoader, "VQ-VELKOR9", true, false, kExitOk,
                false, {"search", "before"}, ""},
        RunCase{"AnotherModel", vqsim::Mode::Application, "VQ-VELKOR8", false, false, kExitFailed, false,
                {"error"}, "vqctl: the image 'new.vqf' is for model 'VQ-VELKOR8', not VQ-VELKOR9 (--force writes it all the same)\n"},
        RunCase{"AnotherModelWithItsDryRun", vqsim::Mode::Application, "vq-velkor9", true, false,
                kExitFailed, false, {"error"},
                "vqctl: the image 'new.vqf' is for model 'vq-velkor9', not VQ-VELKOR9 (--force writes it all the same)\n"},
        RunCase{"AnotherModelForcedDryRun", vqsim::Mode::BootLoader, "VQ-VELKOR8", true, true, kExitOk,
                false, {"search", "before"}, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vq
