// vqmanager's command line, checked whole before Qt starts, and the display check that comes next.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

using vq::app::CommandLine;
using vq::app::ParseCommandLine;
using Args = std::vector<std::string>;

// Mixes both spellings of a value, the next argument and the part after "=", and repeats --port to
// show that the ports add up in order. "Bench 2" must be taken as the value of -qwindowtitle: a
// parser that took that option for a plain flag would leave it in Unknown, which is checked to be
// empty.
TEST(CommandLineTest, ReadsOurOptionsAndTakesQtsAsTheirs) {
  const auto line = ParseCommandLine({"--demo", "--port", "/dev/ttyUSB3", "-platform", "offscreen",
                                      "--port=/tmp/sim", "-style=Fusion", "-reverse", "-qwindowtitle", "Bench 2",
                                      "--version"});
  EXPECT_TRUE(line.Demo);
  EXPECT_TRUE(line.Version);
  EXPECT_FALSE(line.Help);
  EXPECT_EQ(line.Ports, (Args{"/dev/ttyUSB3", "/tmp/sim"}));
  EXPECT_EQ(line.Platform, "offscreen");
  EXPECT_TRUE(line.Unknown.empty()) << testing::PrintToString(line.Unknown);
  EXPECT_TRUE(line.Error.empty()) << line.Error;
  // What follows the colon belongs to the value and stays in Platform.
  EXPECT_EQ(ParseCommandLine({"-platform=xcb:nograb"}).Platform, "xcb:nograb");
}

TEST(CommandLineTest, FindsWhatIsNeitherOursNorQts) {
  struct Row {
    Args In;
    Args Unknown;
  };
  // Unknown keeps the order of the command line and holds only what was not recognised, so --demo,
  // -h and --help do not show up in it. As --platform with two dashes is not an option, the
  // "offscreen" after it is not consumed as a value and is listed too.
  const Row rows[] = {
      {{"--bogus"}, {"--bogus"}},
      {{"-bogus", "--demo"}, {"-bogus"}},
      {{"unit.vqf"}, {"unit.vqf"}},
      {{"-"}, {"-"}},
      // Qt's flags take no value, and long forms of Qt's options are not Qt's.
      {{"-reverse=yes", "--platform", "offscreen"}, {"-reverse=yes", "--platform", "offscreen"}},
      {{"-h", "--help", "stray"}, {"stray"}},
  };
  for (const Row& row : rows) {
    const CommandLine line = ParseCommandLine(row.In);
    EXPECT_EQ(line.Unknown, row.Unknown) << testing::PrintToString(row.In);
    // An unknown argument is not an Error; the two are reported separately.
    EXPECT_TRUE(line.Error.empty()) << line.Error;
  }
}

TEST(CommandLineTest, AnOptionWithoutItsValueIsAnError) {
  struct Row {
    Args In;
    const char* Error;
  };
  // An option at the end of the line, one with nothing after "=", and one followed by an empty
  // argument all count as lacking a value. The message for "-style=" repeats the "=" as it was
  // typed.
  const Row rows[] = {
      {{"--port"}, "--port needs the path of a serial port"},
      {{"--port="}, "--port needs the path of a serial port"},
      {{"--port", "", "--demo"}, "--port needs the path of a serial port"},
      {{"-platform"}, "-platform needs a value"},
      {{"-style="}, "-style= needs a value"},
  };
  for (const Row& row : rows) EXPECT_EQ(ParseCommandLine(row.In).Error, row.Error) << testing::PrintToString(row.In);
}

// Looks for each name as a substring, so the layout and wording of the usage text may change
// freely while the options stay listed.
TEST(CommandLineTest, UsageNamesEveryOption) {
  const std::string usage = vq::app::UsageText();
  for (const char* option : {"Usage: vqmanager", "--port PATH", "--demo", "--version", "--help", "-platform"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

TEST(CommandLineTest, NoDisplayIsToldBeforeQtWouldAbort) {
  const std::string noX = "no display (DISPLAY is not set); run it on a desktop, or use vqctl from a terminal";
  const std::string noWayland =
      "no display (WAYLAND_DISPLAY is not set); run it on a desktop, or use vqctl from a terminal";
  struct Row {
    std::map<std::string, std::string> Env;
    Args In;
    std::string Missing;  // empty: there is a display
  };
  // An empty DISPLAY counts as unset, and with nothing set the message names DISPLAY. A platform
  // list passes if one of its entries has its display: "wayland;xcb" with DISPLAY=:0 is enough,
  // though "wayland" alone is not. When none has, the first entry picks the message, so
  // "wayland-egl;xcb" asks for WAYLAND_DISPLAY. A list with no names in it, ";", is treated as if
  // no platform were given.
  const Row rows[] = {
      {{}, {}, noX},
      {{{"DISPLAY", ""}}, {}, noX},
      {{{"DISPLAY", ":0"}}, {}, ""},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, {}, ""},
      // A platform that needs no display, by the environment or by the command line.
      {{{"QT_QPA_PLATFORM", "offscreen"}}, {}, ""},
      {{}, {"-platform", "offscreen"}, ""},
      {{}, {"-platform", "vnc:size=800x600"}, ""},
      // The platform named decides, the command line before the environment.
      {{{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "w"}}, {}, noX},
      {{{"QT_QPA_PLATFORM", "offscreen"}}, {"-platform", "xcb"}, noX},
      {{{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":0"}}, {}, noWayland},
      {{{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":0"}}, {}, ""},
      {{{"QT_QPA_PLATFORM", "wayland-egl;xcb"}}, {}, noWayland},
      {{{"QT_QPA_PLATFORM", ";"}}, {}, noX},
  };
  for (const Row& row : rows) {
    // Takes the place of getenv, null for an unset name, so the result does not depend on the
    // machine running the test. The pointer refers into the row, which outlives the call.
    const auto env = [&row](const char* name) -> const char* {
      const auto found = row.Env.find(name);
      return found == row.Env.end() ? nullptr : found->second.c_str();
    };
    const auto missing = vq::app::MissingDisplay(ParseCommandLine(row.In), env);
    // No value means a display was found, and is compared as the empty string of the table.
    EXPECT_EQ(missing.value_or(""), row.Missing)
        << testing::PrintToString(row.Env) << " " << testing::PrintToString(row.In);
  }
}

TEST(CommandLineTest, FirmwareUrlIsAWebAddressOrRefused) {
  struct Row {
    Args In;
    const char* Url;
    const char* Error;
  };
  const Row rows[] = {
      {{"--firmware-url", "http://10.0.0.9/VQ-VELKOR9.vqf"}, "http://10.0.0.9/VQ-VELKOR9.vqf", ""},
      {{"--firmware-url=HTTPS://firmware.example:8443"}, "HTTPS://firmware.example:8443", ""},
      {{"--firmware-url"}, "", "--firmware-url needs the address of a firmware image"},
      {{"--firmware-url", "ftp://10.0.0.9/x.vqf"}, "ftp://10.0.0.9/x.vqf",
       "--firmware-url takes an http:// or https:// address, not 'ftp://10.0.0.9/x.vqf'"},
      {{"--firmware-url=/srv/x.vqf"}, "/srv/x.vqf", "--firmware-url takes an http:// or https:// address, not '/srv/x.vqf'"},
      {{"--firmware-url", "http:///x.vqf"}, "http:///x.vqf",
       "--firmware-url takes an http:// or https:// address, not 'http:///x.vqf'"},
      {{"--firmware-url", "http://host/a b"}, "http://host/a b",
       "--firmware-url takes an http:// or https:// address, not 'http://host/a b'"},
  };
  for (const Row& row : rows) {
    const CommandLine line = ParseCommandLine(row.In);
    EXPECT_EQ(line.FirmwareUrl, row.Url) << testing::PrintToString(row.In);
    EXPECT_EQ(line.Error, row.Error) << testing::PrintToString(row.In);
  }
  EXPECT_NE(vq::app::UsageText().find("--firmware-url URL"), std::string::npos);
}

TEST(CommandLineTest, TraceTakesTheNameOfAFile) {
  struct Row {
    Args In;
    const char* Trace;
    const char* Error;
  };
  // Both spellings give the same result, and the options after the name are still read. The three
  // ways of leaving the name out share one message and leave Trace empty.
  const Row rows[] = {
      {{"--trace", "wire.txt"}, "wire.txt", ""},
      {{"--trace=/tmp/wire.txt", "--port", "/dev/ttyUSB0"}, "/tmp/wire.txt", ""},
      {{"--trace"}, "", "--trace needs the name of a new file"},
      {{"--trace="}, "", "--trace needs the name of a new file"},
      {{"--trace", ""}, "", "--trace needs the name of a new file"},
  };
  for (const Row& row : rows) {
    const CommandLine line = ParseCommandLine(row.In);
    EXPECT_EQ(line.Trace, row.Trace) << testing::PrintToString(row.In);
    EXPECT_EQ(line.Error, row.Error) << testing::PrintToString(row.In);
  }
  EXPECT_NE(vq::app::UsageText().find("--trace FILE"), std::string::npos);
}

}  // namespace
