// `vqctl ports` in process: given ports each once, rows that no value can split, and the exit code
// when a given port cannot be used.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "cli/exit_codes.h"
#include "cli/port_access.h"
#include "cli/ports_command.h"
#include "link/serial_port_list.h"
#include "support/pty_pair.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder with a symlink to a pseudo-terminal, as /dev/serial/by-id holds links to ports.
class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp writes the unique name over the X's in place, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/vq-ports-XXXXXX";
    Path = ::mkdtemp(pattern);
  }
  // remove_all deletes a symlink itself and does not follow it, so the link to the pseudo-terminal
  // goes and the device stays.
  ~ScratchDir() { fs::remove_all(Path); }
  fs::path Path;
};

TEST(DistinctPortsTest, AGivenPortIsKeptOnceByDeviceInItsFirstSpellingAndPlace) {
  vq::test::PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  ScratchDir dir;
  const std::string byId = (dir.Path / "usb-VQ_Matrix_0001-if00-port0").string();
  fs::create_symlink(pty.SlavePath, byId);
  const std::string missing = (dir.Path / "gone").string();

  using V = std::vector<std::string>;
  EXPECT_EQ(vq::DistinctPortPaths({pty.SlavePath, pty.SlavePath}), V{pty.SlavePath});
  // The link comes first, so the plain path of the same device is dropped and the link's spelling
  // is kept. The missing path has no device to compare, yet it stays in the list.
  EXPECT_EQ(vq::DistinctPortPaths({byId, missing, pty.SlavePath}), (V{byId, missing}));
  // Nothing exists at either spelling of the missing path, so the two can match only as text:
  // "gone/../gone" reduces to "gone".
  EXPECT_EQ(vq::DistinctPortPaths({missing, pty.SlavePath, missing + "/../gone"}), (V{missing, pty.SlavePath}));
  EXPECT_EQ(vq::DistinctPortPaths({}), V{});
}

TEST(PrintPortsTest, ControlCharactersInAValueAreEscapedSoEachPortIsOneRow) {
  vq::ComPortInfo port{.PortName = "/tmp/odd\nname", .FriendlyName = "Bad\r\x1b[2J", .EnumeratorName = "USB",
                       .UsbVendorId = "0403", .UsbProductId = "6001", .SerialNumber = "A\tB"};
  std::ostringstream out;
  vq::PrintPorts({{port, "not found"}, {vq::ComPortInfo{.PortName = "/dev/ttyS0"}, "ok"}}, out);
  // Widths are taken after escaping: "/tmp/odd\nname" is shown in 14 characters, and two blanks
  // put NAME at column 16. Empty values print as "-", so each row keeps its six columns.
  EXPECT_EQ(out.str(),
            "PORT            NAME        BUS  USB ID     SERIAL  ACCESS\n"
            "/tmp/odd\\nname  Bad\\r\\e[2J  USB  0403:6001  A\\tB    not found\n"
            "/dev/ttyS0      -           -    -          -       ok\n");
  // JSON carries the exact bytes.
  const auto json = vq::PortsToJson({{port, "not found"}});
  EXPECT_EQ(json[0]["path"], "/tmp/odd\nname");
  EXPECT_EQ(json[0]["friendlyName"], "Bad\r\x1b[2J");
}

TEST(PrintPortsTest, ColumnsLineUpByCharactersNotBytes) {
  std::ostringstream out;
  // "é" is two bytes in UTF-8, so this name has 5 bytes but 4 characters, as "Cafe" has. Padding
  // by bytes would shift one of the two rows by a blank.
  vq::PrintPorts({{vq::ComPortInfo{.PortName = "/dev/a", .FriendlyName = "Caf\xc3\xa9"}, "ok"},
                  {vq::ComPortInfo{.PortName = "/dev/b", .FriendlyName = "Cafe"}, "ok"}},
                 out);
  EXPECT_EQ(out.str(),
            "PORT    NAME  BUS  USB ID  SERIAL  ACCESS\n"
            "/dev/a  Caf\xc3\xa9  -    -       -       ok\n"
            "/dev/b  Cafe  -    -       -       ok\n");
}

struct AccessCase {
  const char* Name;
  std::function<std::string(const fs::path& dir)> Make;  // makes the port, returns its path
  const char* Access;
};

class PortAccessKindTest : public ::testing::TestWithParam<AccessCase> {};

TEST_P(PortAccessKindTest, OnlyATerminalDeviceIsASerialPort) {
  ScratchDir dir;
  vq::test::PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  ::close(pty.Slave);  // free, so a terminal reads "ok"
  // The descriptor is already closed, and its number may be given out again, so the pair must not
  // keep it.
  pty.Slave = -1;
  std::string path = GetParam().Make(dir.Path);
  // Make gets only the scratch folder and cannot know the terminal's path, so the pseudo-terminal
  // case returns the word "pty", replaced here.
  if (path == "pty") path = pty.SlavePath;
  EXPECT_EQ(vq::PortAccess(path), GetParam().Access) << path;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PortAccessKindTest,
    ::testing::Values(
        AccessCase{"Folder", [](const fs::path& d) { return d.string(); }, vq::kPortNotSerial},
        AccessCase{"DevNull", [](const fs::path&) { return std::string("/dev/null"); }, vq::kPortNotSerial},
        AccessCase{"Fifo",
                   [](const fs::path& d) {
                     const auto p = d / "fifo";
                     ::mkfifo(p.c_str(), 0600);
                     return p.string();
                   },
                   vq::kPortNotSerial},
        AccessCase{"PlainFile",
                   [](const fs::path& d) {
                     const auto p = d / "file";
                     // The temporary stream closes at the end of this statement, so the file is
                     // complete before its path is returned.
                     std::ofstream(p) << "x";
                     return p.string();
                   },
                   vq::kPortNotSerial},
        AccessCase{"Missing", [](const fs::path& d) { return (d / "none").string(); }, vq::kPortNotFound},
        AccessCase{"DanglingLink",
                   [](const fs::path& d) {
                     // The link itself exists but its target is never made, so the expected "not
                     // found" speaks of what the link leads to.
                     fs::create_symlink(d / "none", d / "link");
                     return (d / "link").string();
                   },
                   vq::kPortNotFound},
        AccessCase{"PseudoTerminal", [](const fs::path&) { return std::string("pty"); }, vq::kPortAccessOk}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(RunPortsCommandTest, GivenPortThatCannotBeUsedIsStillListedAndFailsTheRun) {
  ScratchDir dir;
  const std::string missing = (dir.Path / "ttyUSB9").string();
  std::ostringstream out, err;
  EXPECT_EQ(vq::RunPortsCommand({missing, "/dev/null", missing}, true, out, err), vq::kExitFailed);
  const auto ports = nlohmann::json::parse(out.str());
  // Further ports may follow the given ones, so only a lower bound holds. ASSERT stops the test
  // before the indexing below could run past the end.
  ASSERT_GE(ports.size(), 2u);
  EXPECT_EQ(ports[0]["path"], missing);
  EXPECT_EQ(ports[0]["access"], "not found");
  EXPECT_EQ(ports[1]["path"], "/dev/null");
  EXPECT_EQ(ports[1]["access"], "not a serial port");
  // The missing path was given twice but is named once, and the ports stand in the order given.
  EXPECT_EQ(err.str(), "vqctl: cannot use ports " + missing + " (not found), /dev/null (not a serial port)\n");

  // Unlike in the access test above, the slave end stays open here, so the port is in use while
  // the command looks at it.
  vq::test::PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  // Fresh streams, because the first pair still holds the failed run's text.
  std::ostringstream out2, err2;
  EXPECT_EQ(vq::RunPortsCommand({pty.SlavePath}, false, out2, err2), vq::kExitOk);  // in use is no failure
  EXPECT_EQ(err2.str(), "");
}

}  // namespace
