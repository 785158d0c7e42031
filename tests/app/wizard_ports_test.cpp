// The ports given on the command line reach both wizards' port lists, first and once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/wizard_actions.h"
#include "firmware/download_main.h"
#include "setup/setup_main.h"

namespace {

using Paths = std::vector<std::string>;

// Gives the 30 fixed paths in the order the list must keep them: ttyUSB0 to ttyUSB9, then ttyACM0
// to ttyACM9, then ttyS0 to ttyS9. The order counts, because the test compares whole vectors.
Paths FixedSetupPaths() {
  Paths paths;
  for (const char* stem : {"/dev/ttyUSB", "/dev/ttyACM", "/dev/ttyS"}) {
    for (int i = 0; i < 10; ++i) paths.push_back(stem + std::to_string(i));
  }
  return paths;
}

TEST(WizardPortsTest, SetupPathsPutTheGivenOnesFirstAndNoneTwice) {
  struct Row {
    Paths Given;
    Paths Front;         // the list begins with these
    std::size_t Length;  // and has this many paths
  };
  // Length is 30 plus one for each distinct given path that is neither empty nor fixed. In the
  // third row ttyS3 is fixed and listed twice, and the empty text is dropped, so just /tmp/sim
  // adds to it: 31.
  const Row rows[] = {
      {{}, {"/dev/ttyUSB0", "/dev/ttyUSB1"}, 30},
      {{"/tmp/sim"}, {"/tmp/sim", "/dev/ttyUSB0"}, 31},
      // A fixed path given moves to the front and leaves its own place.
      {{"/dev/ttyS3", "/tmp/sim", "/dev/ttyS3", ""}, {"/dev/ttyS3", "/tmp/sim", "/dev/ttyUSB0"}, 31},
      {{"/dev/ttyACM9", "/dev/ttyUSB0"}, {"/dev/ttyACM9", "/dev/ttyUSB0", "/dev/ttyUSB1"}, 30},
  };
  for (const Row& row : rows) {
    const Paths paths = vq::SetupSerialPaths(row.Given);
    // This has to stop the test on a mismatch, since std::equal below reads as many paths as Front
    // holds without checking the end.
    ASSERT_EQ(paths.size(), row.Length) << testing::PrintToString(row.Given);
    EXPECT_TRUE(std::equal(row.Front.begin(), row.Front.end(), paths.begin())) << testing::PrintToString(paths);
    // Sorting a copy brings equal paths together for adjacent_find and leaves paths in its own
    // order for the checks that follow.
    Paths sorted = paths;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << testing::PrintToString(paths);
    // Every fixed path is there, in its own order.
    Paths fixed;
    std::copy_if(paths.begin(), paths.end(), std::back_inserter(fixed), [&](const std::string& p) {
      return std::find(row.Given.begin(), row.Given.end(), p) == row.Given.end();
    });
    Paths expected = FixedSetupPaths();
    std::erase_if(expected, [&](const std::string& p) {
      return std::find(row.Given.begin(), row.Given.end(), p) != row.Given.end();
    });
    EXPECT_EQ(fixed, expected);
  }
}

TEST(WizardPortsTest, TheMenusFactoriesHandTheGivenPortsToEveryNewWizard) {
  const Paths given = {"/tmp/vq-demo/serial", "/dev/ttyUSB3"};
  const vq::MainMenuActions actions = vq::app::WizardActions(given);
  // The second round shows that making a wizard does not use up the given list.
  for (int round = 0; round < 2; ++round) {
    auto download = actions.MakeDownloadWizard();
    auto* downloadWizard = dynamic_cast<vq::CDownloadMain*>(download.get());
    ASSERT_NE(downloadWizard, nullptr);
    EXPECT_EQ(downloadWizard->GivenPorts(), given);

    auto setup = actions.MakeSetupWizard();
    auto* setupWizard = dynamic_cast<vq::CSetupMain*>(setup.get());
    ASSERT_NE(setupWizard, nullptr);
    EXPECT_EQ(setupWizard->SerialPaths(), vq::SetupSerialPaths(given));
    EXPECT_EQ(setupWizard->SerialPaths().front(), given.front());
  }
}

}  // namespace
