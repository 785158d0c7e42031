// vqmanager's own options; everything else is left for Qt.
#include <gtest/gtest.h>

#include "app/command_line.h"

namespace {

using vq::app::ParseCommandLine;

TEST(CommandLineTest, ReadsOurOptionsAndLeavesTheRest) {
  const auto line = ParseCommandLine({"--demo", "--port", "/dev/ttyUSB3", "-platform", "offscreen",
                                      "--port=/tmp/sim", "--version"});
  EXPECT_TRUE(line.Demo);
  EXPECT_TRUE(line.Version);
  EXPECT_FALSE(line.Help);
  EXPECT_EQ(line.Ports, (std::vector<std::string>{"/dev/ttyUSB3", "/tmp/sim"}));
  EXPECT_EQ(line.Unknown, (std::vector<std::string>{"-platform", "offscreen"}));
  EXPECT_TRUE(line.Error.empty());
}

TEST(CommandLineTest, PortWithoutAPathIsAnError) {
  for (const auto& args : {std::vector<std::string>{"--port"}, std::vector<std::string>{"--port="},
                           std::vector<std::string>{"--port", ""}}) {
    EXPECT_FALSE(ParseCommandLine(args).Error.empty()) << args.front();
  }
}

}  // namespace
