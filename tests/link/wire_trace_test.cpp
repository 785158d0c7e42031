/*
 * Pins down the text of a wire trace line and the handling of the file it goes to. The first test
 * formats fixed instants and byte strings, so each expected line can be written out in full. The
 * second creates a trace in a working folder, records through it, reads the file back while the
 * trace is open, and then tries to create traces where a name is already taken.
 */
#include "link/wire_trace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/working_folder.h"

namespace {

using namespace std::chrono;

TEST(WireTraceTest, LineHasTimeDirectionLinkAndEscapedBytes) {
  // 2026-12-15 16:10:00.123 UTC
  const system_clock::time_point at{milliseconds(1797351000123LL)};
  struct Case {
    char Direction;
    const char* Link;
    // A std::string can hold a NUL. The third case passes the length 8, because building it from
    // the literal alone would stop at the leading \x00 and leave no bytes to escape.
    std::string Bytes;
    const char* Line;
  } cases[] = {
      {'>', "serial /dev/ttyUSB0", "(OpenUB)", "2026-12-15T16:10:00.123Z > serial /dev/ttyUSB0 (OpenUB)\n"},
      {'<', "tcp 192.168.1.100:23", "(OK)\r\n", "2026-12-15T16:10:00.123Z < tcp 192.168.1.100:23 (OK)\\r\\n\n"},
      {'<', "serial /dev/ttyS0", std::string("\x00\x7f\xff\t a\\b", 8),
       "2026-12-15T16:10:00.123Z < serial /dev/ttyS0 \\x00\\x7F\\xFF\\x09 a\\\\b\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(vq::WireTraceLine(at, c.Direction, c.Link, c.Bytes), c.Line);
  EXPECT_EQ(vq::WireTraceLine(system_clock::time_point{milliseconds(5)}, '>', "x", "y"),
            "1970-01-01T00:00:00.005Z > x y\n");
}

// A trace never lands in a file it did not make: not an existing one, not through a link.
TEST(WireTraceTest, CreatesANewPrivateFileAndRefusesAnExistingOneOrALink) {
  vq::test::WorkingFolder folder;
  std::string why;
  auto trace = vq::WireTrace::Create("trace.txt", why);
  ASSERT_TRUE(trace) << why;
  struct stat st {};
  ASSERT_EQ(::stat("trace.txt", &st), 0);
  // The mask drops the file type bits from st_mode, leaving read and write for the owner and
  // nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  trace->Record('>', "serial /dev/ttyUSB0", "(OpenUB)");
  trace->Record('<', "serial /dev/ttyUSB0", "");  // nothing came: no line
  // Written as it goes: the line is in the file while the trace is still open.
  std::stringstream read;
  read << std::ifstream("trace.txt").rdbuf();
  const std::string text = read.str();
  EXPECT_TRUE(text.ends_with("> serial /dev/ttyUSB0 (OpenUB)\n")) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);

  EXPECT_FALSE(vq::WireTrace::Create("trace.txt", why));
  EXPECT_NE(why.find("exists"), std::string::npos) << why;
  // The target does not exist, so a Create that followed the link would make elsewhere.txt; the
  // last check looks for that.
  ASSERT_EQ(::symlink("elsewhere.txt", "link.txt"), 0);
  EXPECT_FALSE(vq::WireTrace::Create("link.txt", why));
  EXPECT_FALSE(std::filesystem::exists("elsewhere.txt"));
}

}  // namespace
