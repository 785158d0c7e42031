// vqctl as the user runs it: its exit codes and one-line errors, the help of each verb, and `ports`.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/port_access.h"
#include "support/pty_pair.h"

namespace {

// Starts the built vqctl through the shell and checks its exit status, stdout and stderr. RunVqctl
// does that for the program tests; two of them take their cases from tables, one for command lines
// refused as bad usage and one for ports named to the `ports` verb. Where a test needs a port that
// exists, it makes a pseudo-terminal and, by keeping its slave side open, makes it a port in use.
// The last two tests call vq::PortAccess directly in this process, with that slave side closed
// first.
struct RunResult {
  int Code = -1;
  std::string Out;
  std::string Err;
};

// The arguments are pasted into a shell command as they stand, so a test quotes them for the
// shell: '' passes an empty argument, and a line break inside single quotes reaches vqctl as part
// of the word. popen gives one pipe, which carries stdout; stderr goes to a temporary file, which
// keeps the two apart.
RunResult RunVqctl(const std::string& args) {
  char errPath[] = "/tmp/vqctl-err-XXXXXX";
  // mkstemp creates the file and writes its name over the X's, so the name has to be in a writable
  // array. Only the name is used afterwards, since the shell opens the file again for the
  // redirection.
  const int errFd = ::mkstemp(errPath);
  ::close(errFd);
  RunResult r;
  FILE* p = ::popen((std::string(VQCTL_PATH) + " " + args + " 2>" + errPath).c_str(), "r");
  char buffer[4096];
  // Appends by count and not as a C string, so a zero byte in the output would be kept and the
  // short last block adds only what was read.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) r.Out.append(buffer, n);
  // Waits for the command to end. The error file is read after this, when nothing more can be
  // written to it.
  const int status = ::pclose(p);
  // pclose returns a wait status, not the exit code: on Linux an exit with 2 comes back as 512 and
  // is unpacked to 2 here. An end that was no normal exit becomes -1, a code that no test expects.
  r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::stringstream err;
  // An empty error file makes this insertion set the stream's fail bit, which does no harm: str()
  // still returns the empty text.
  err << std::ifstream(errPath).rdbuf();
  r.Err = err.str();
  ::unlink(errPath);
  return r;
}

TEST(VqctlTest, HelpAndVersionSucceed) {
  const auto version = RunVqctl("--version");
  EXPECT_EQ(version.Code, 0);
  EXPECT_EQ(version.Out, std::string("vqctl ") + VQ_TEST_VERSION + "\n");
  const auto help = RunVqctl("--help");
  EXPECT_EQ(help.Code, 0);
  EXPECT_NE(help.Out.find("ports"), std::string::npos);
}

TEST(VqctlTest, EachVerbsHelpListsTheOptionsItTakes) {
  // The help flag is tried with the port option before the verb, without one, and in its short
  // form after another option. /dev/ttyS0 need not exist on the machine: exit 0 and an empty
  // stderr are expected either way.
  for (const char* args : {"ports --help", "--port /dev/ttyS0 ports --help", "ports --json -h"}) {
    const auto help = RunVqctl(args);
    EXPECT_EQ(help.Code, 0) << args;
    EXPECT_EQ(help.Err, "") << args;
    for (const char* option : {"--port PATH", "--json", "--help"}) {
      EXPECT_NE(help.Out.find(option), std::string::npos) << args << " lacks " << option << ":\n" << help.Out;
    }
  }
}

// Name becomes the last part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores. Args is shell text, as RunVqctl takes it.
struct UsageCase {
  const char* Name;
  const char* Args;
  const char* Says;  // the whole line on stderr, or a part of it
};

class VqctlUsageTest : public ::testing::TestWithParam<UsageCase> {};

// Whether a row expects JSON is read from its Args: both they and the option are padded with
// blanks, so --json is found first, last or between other words, but not as a piece of a longer
// option.
TEST_P(VqctlUsageTest, BadUsageExitsWithTwoAndOneLineOnStderr) {
  const auto r = RunVqctl(GetParam().Args);
  EXPECT_EQ(r.Code, 2);
  // Has to stop the test here: on an empty text find gives npos and size() - 1 wraps round to the
  // same value, so the one-line check below would pass with nothing printed.
  ASSERT_FALSE(r.Err.empty());
  // The first line break must also be the last character, which allows exactly one line, properly
  // ended: for "abc\n" both sides are 3.
  EXPECT_EQ(r.Err.find('\n'), r.Err.size() - 1) << r.Err;
  EXPECT_NE(r.Err.find(GetParam().Says), std::string::npos) << r.Err;
  // With --json, wherever it stands, the same line is an error event on stdout too, and nothing else is.
  if ((" " + std::string(GetParam().Args) + " ").find(" --json ") != std::string::npos) {
    // With exceptions off, bad JSON gives a discarded value, which is no object. Text after the
    // first object is a parse error too, so this also proves that stdout holds a single event.
    const auto event = nlohmann::json::parse(r.Out, nullptr, false);
    ASSERT_TRUE(event.is_object()) << r.Out;
    EXPECT_EQ(event["event"], "error");
    EXPECT_EQ(event["usage"], true);
    // The event's text is the stderr line without its "vqctl: " prefix and its line break. For
    // `--json flsh` it is "unknown command 'flsh' (see vqctl --help)".
    EXPECT_EQ("vqctl: " + event.value("text", "") + "\n", r.Err);
  } else {
    EXPECT_TRUE(r.Out.empty()) << r.Out;
  }
}

// A row whose Says ends in a line break also fixes how the line ends, including the help it points
// to; shorter rows check only a part, so the rest of the wording may change. The hint names the
// verb once one is known: `ports --bogus` points to `vqctl ports --help`, but `--bogus ports` to
// `vqctl --help`. In the control character row the argument holds a real line break while the
// message must show a backslash and an n, or the error would take two lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, VqctlUsageTest,
    ::testing::Values(
        UsageCase{"NoVerb", "", "vqctl: no command given (see vqctl --help)\n"},
        UsageCase{"UnknownVerb", "flsh", "vqctl: unknown command 'flsh' (see vqctl --help)\n"},
        UsageCase{"UnknownVerbAfterOptions", "--json --port /dev/ttyS0 frobnicate",
                  "vqctl: unknown command 'frobnicate' (see vqctl --help)\n"},
        UsageCase{"UnknownOptionOfAVerb", "ports --bogus", "vqctl: unknown option '--bogus' (see vqctl ports --help)\n"},
        UsageCase{"UnknownOptionBeforeTheVerb", "--bogus ports", "vqctl: unknown option '--bogus' (see vqctl --help)\n"},
        UsageCase{"WordAfterTheVerb", "ports flsh", "vqctl: unexpected argument 'flsh' (see vqctl ports --help)\n"},
        UsageCase{"PortWithoutPath", "ports --port", "--port"},
        UsageCase{"PortWithAnEmptyPath", "ports --port ''",
                  "vqctl: --port needs the path of a serial port (see vqctl ports --help)\n"},
        // A port given by a serial number that names no port now: refused before anything is opened.
        UsageCase{"UnknownSerialNumberForInfo", "info --port usb:VQ-NO-SUCH-0000",
                  "vqctl: cannot use port 'usb:VQ-NO-SUCH-0000' (no USB port has this serial number) "
                  "(see vqctl info --help)\n"},
        UsageCase{"UnknownSerialNumberForFlash", "--port usb:VQ-NO-SUCH-0000 flash new.vqf",
                  "vqctl: cannot use port 'usb:VQ-NO-SUCH-0000' (no USB port has this serial number) "
                  "(see vqctl flash --help)\n"},
        UsageCase{"NoSerialNumberForRoute", "route --port usb: --output 1 --input 2",
                  "vqctl: cannot use port 'usb:' (no serial number given) (see vqctl route --help)\n"},
        UsageCase{"ControlCharacterInTheWord", "'fl\nsh'", "vqctl: unknown command 'fl\\nsh' (see vqctl --help)\n"},
        UsageCase{"ParallelWithoutUnits", "flash --fetch --parallel",
                  "vqctl: --parallel needs the units: a --port or a --host for each (see vqctl flash --help)\n"},
        UsageCase{"SeveralHostsWithoutParallel", "flash --fetch --link tcp --host 10.0.0.1 --host 10.0.0.2",
                  "vqctl: --host is given once; for several units at once add --parallel"},
        UsageCase{"SameHostTwiceInParallel", "flash --fetch --parallel --host 10.0.0.1 --port /dev/tty --host 10.0.0.1",
                  "vqctl: the unit 10.0.0.1:23 is given twice: one lane per unit"},
        // An address with a leading zero names two units to different parsers (82 or octal), so it is
        // refused, and a unit written two ways cannot get two lanes.
        UsageCase{"SameHostWithALeadingZeroInParallel", "flash --fetch --parallel --host 127.0.0.82 --host 127.0.0.082",
                  "vqctl: '127.0.0.082' has a number with a leading zero, which some programs read as octal: "
                  "write 127.0.0.82"},
        UsageCase{"HostWithALeadingZero", "info --link tcp --host 010.0.0.1",
                  "'010.0.0.1' has a number with a leading zero"},
        UsageCase{"SameHostAndPortTwiceInParallel",
                  "flash --fetch --parallel --host 10.0.0.1 --host 10.0.0.2 --host 10.0.0.1 --tcp-port 2323",
                  "vqctl: the unit 10.0.0.1:2323 is given twice"},
        UsageCase{"SamePortTwiceInParallel", "--port /dev/tty flash --fetch --parallel --port /dev/../dev/tty",
                  "vqctl: the unit /dev/../dev/tty is given twice"},
        UsageCase{"ParallelPortsOverTcp", "flash --fetch --parallel --link tcp --port /dev/tty", "--port names a serial port"},
        UsageCase{"ParallelTcpPortWithoutHosts", "flash --fetch --parallel --port /dev/tty --tcp-port 2323",
                  "vqctl: --tcp-port goes with --host"},
        UsageCase{"ParallelHostThatIsNoAddress", "flash --fetch --parallel --host unit.local",
                  "'unit.local' is not an IPv4 address"},
        // A given port that is not there, or no serial port, is refused at once by every verb that finds
        // a unit, not after a search that could never find it.
        UsageCase{"MissingPortForInfo", "info --port /nonexistent/ttyUSB7",
                  "vqctl: cannot use port '/nonexistent/ttyUSB7' (not found) (see vqctl info --help)\n"},
        UsageCase{"MissingPortForName", "--port /nonexistent/ttyUSB7 name Hall",
                  "vqctl: cannot use port '/nonexistent/ttyUSB7' (not found) (see vqctl name --help)\n"},
        UsageCase{"FileAsPortForStatus", "status system --port /dev/null",
                  "vqctl: cannot use port '/dev/null' (not a serial port) (see vqctl status --help)\n"},
        UsageCase{"FolderAsPortForNet", "net --port /tmp", "vqctl: cannot use port '/tmp' (not a serial port)"},
        UsageCase{"MissingPortForConfig", "config save unit.json --port /nonexistent/ttyUSB7",
                  "vqctl: cannot use port '/nonexistent/ttyUSB7' (not found) (see vqctl config --help)\n"},
        UsageCase{"MissingPortForFlash", "flash --fetch --port /nonexistent/ttyUSB7",
                  "vqctl: cannot use port '/nonexistent/ttyUSB7' (not found) (see vqctl flash --help)\n"},
        UsageCase{"TcpPortZero", "net --set-tcp-port 0", "vqctl: --set-tcp-port '0' is not a port 1-65535"},
        UsageCase{"TcpPortAbove65535", "net --set-tcp-port 70000", "vqctl: --set-tcp-port '70000' is not a port 1-65535"},
        UsageCase{"NameBeyondAscii", "name 'Caf\xc3\xa9'", "is not ASCII: the unit keeps at most 16 bytes"},
        // The same refusals with --json: a JSON error event too, whichever check refused.
        UsageCase{"JsonUnknownVerb", "--json flsh", "vqctl: unknown command 'flsh' (see vqctl --help)\n"},
        UsageCase{"JsonAfterAParseError", "status --json", "WHAT is required (see vqctl status --help)"},
        UsageCase{"JsonAfterAnUnknownOption", "status system --bogus --json", "unknown option '--bogus'"},
        UsageCase{"JsonMissingPort", "info --json --port /nonexistent/ttyUSB7", "(not found)"},
        UsageCase{"JsonTcpPortZero", "net --set-tcp-port 0 --json", "--set-tcp-port '0' is not a port 1-65535"},
        UsageCase{"JsonNameTooLong", "--json name ABCDEFGHIJKLMNOPQ", "is 17 bytes"},
        UsageCase{"JsonFlash", "flash --json", "give the image file to write, or --fetch"},
        UsageCase{"JsonParallel", "flash --fetch --parallel --json", "--parallel needs the units"},
        UsageCase{"JsonConfigFile", "config restore /nonexistent/unit.json --json", "cannot read /nonexistent/unit.json"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The first run counts the ports the machine has by itself, so the test makes no assumption about
// its hardware. It does need that set to stay the same until the second run.
TEST(VqctlTest, PortsAsJsonIsAnArrayWithTheGivenPortFirst) {
  const auto all = RunVqctl("ports --json");
  ASSERT_EQ(all.Code, 0) << all.Err;
  const auto found = nlohmann::json::parse(all.Out, nullptr, false);
  ASSERT_TRUE(found.is_array()) << all.Out;  // [] on a machine without serial ports

  vq::test::PtyPair pty;  // this process holds the port
  ASSERT_TRUE(pty.Ok());
  const auto r = RunVqctl("--port " + pty.SlavePath + " ports --json");
  ASSERT_EQ(r.Code, 0) << r.Err;
  const auto ports = nlohmann::json::parse(r.Out, nullptr, false);
  ASSERT_TRUE(ports.is_array());
  // The pseudo-terminal is not found by the search, so naming it adds exactly one row.
  ASSERT_EQ(ports.size(), found.size() + 1);
  EXPECT_EQ(ports[0]["path"], pty.SlavePath);
  // The holder is this very process, which is why the PID can be foretold. The name in brackets is
  // that of the test program, so renaming the test binary breaks this line.
  EXPECT_EQ(ports[0]["access"], "in use by PID " + std::to_string(::getpid()) + " (vqctl_tests)");
  // The key is present with a null value, as a pseudo-terminal has no USB vendor.
  EXPECT_TRUE(ports[0]["vendorId"].is_null());

  const auto text = RunVqctl("ports --port " + pty.SlavePath);
  ASSERT_EQ(text.Code, 0);
  EXPECT_NE(text.Out.find(pty.SlavePath), std::string::npos);
  EXPECT_NE(text.Out.find("in use by PID"), std::string::npos);
}

TEST(VqctlTest, PortPathThatIsNotUtf8StillGivesJson) {
  // File names are bytes; a Latin-1 name must not bring the program down.
  const auto r = RunVqctl("ports --json --port '/tmp/vq-caf\xe9-port'");
  // A port that cannot be used ends `ports` with 1, after the list has been printed; verbs that
  // need a unit refuse the same port with 2, as the usage table shows.
  ASSERT_EQ(r.Code, 1) << r.Err;  // the port is missing
  const auto ports = nlohmann::json::parse(r.Out, nullptr, false);
  ASSERT_TRUE(ports.is_array()) << r.Out;
  ASSERT_FALSE(ports.empty());
  // The byte E9 followed by '-' is not valid UTF-8, so it is replaced by U+FFFD, which is EF BF BD
  // in UTF-8. The rest of the path stays as given.
  EXPECT_EQ(ports[0]["path"], "/tmp/vq-caf\xef\xbf\xbd-port");
  EXPECT_EQ(ports[0]["access"], "not found");
}

// For a row with Code 1, Access must be the complete reason, because the stderr line is built from
// it and compared whole. For Code 0 a part is enough: "in use by PID" leaves out the number.
struct GivenPortCase {
  const char* Name;
  const char* Args;    // $P is the path made for the case
  const char* Access;  // the given port's row
  int Code;
};

class VqctlGivenPortTest : public ::testing::TestWithParam<GivenPortCase> {};

// Each case gets its own folder with a FIFO and a link to a fresh pseudo-terminal, whether or not
// its arguments name them.
TEST_P(VqctlGivenPortTest, GivenPortIsListedOnceAndOneThatCannotBeUsedFailsTheRun) {
  char pattern[] = "/tmp/vq-given-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  vq::test::PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  const std::string link = dir + "/usb-VQ_Matrix-if00-port0";  // as /dev/serial/by-id names a port
  ASSERT_EQ(::symlink(pty.SlavePath.c_str(), link.c_str()), 0);

  std::string args = GetParam().Args;
  // The paths are known only at run time, so the table holds placeholders. They must be filled in
  // before the shell sees the text, which would take $PTY for a variable of its own. Each search
  // starts again from the front, so both places in `ports --port $PTY --port $PTY` are replaced;
  // it ends because no path contains its own placeholder.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"$LINK", link}, {"$PTY", pty.SlavePath},
                                 {"$FIFO", fifo}, {"$DIR", dir}, {"$MISSING", dir + "/ttyUSB9"}}) {
    for (auto at = args.find(from); at != std::string::npos; at = args.find(from)) args.replace(at, from.size(), to);
  }
  // The machine's own ports, listed without a given one, as the base for the row count below.
  const auto all = nlohmann::json::parse(RunVqctl("ports --json").Out);
  const auto r = RunVqctl(args + " --json");
  EXPECT_EQ(r.Code, GetParam().Code) << r.Err;
  const auto ports = nlohmann::json::parse(r.Out, nullptr, false);
  ASSERT_TRUE(ports.is_array()) << r.Out;
  ASSERT_EQ(ports.size(), all.size() + 1);  // the given port, once
  // The given port comes first in the array, ahead of those the search found, so row 0 is the one
  // to look at.
  EXPECT_NE(ports[0]["access"].get<std::string>().find(GetParam().Access), std::string::npos) << ports[0];
  // A port in use is still a usable answer for a listing: it is shown as such and the run
  // succeeds. A port that cannot be used gives one error line, even when it was named twice.
  if (GetParam().Code == 1) {
    EXPECT_EQ(r.Err, "vqctl: cannot use port " + ports[0]["path"].get<std::string>() + " (" + GetParam().Access + ")\n");
  } else {
    EXPECT_EQ(r.Err, "");
  }
  ::unlink(link.c_str());
  ::unlink(fifo.c_str());
  ::rmdir(dir.c_str());
}

// Options before and after the verb both count, so rows that mix the two places check that they
// are merged. The link and the pseudo-terminal are two paths to one device and must give one row,
// which comparing the paths as text would not achieve.
INSTANTIATE_TEST_SUITE_P(
    Cases, VqctlGivenPortTest,
    ::testing::Values(GivenPortCase{"Folder", "ports --port $DIR", "not a serial port", 1},
                      GivenPortCase{"DevNull", "--port /dev/null ports", "not a serial port", 1},
                      GivenPortCase{"Fifo", "ports --port $FIFO", "not a serial port", 1},
                      GivenPortCase{"Missing", "ports --port $MISSING", "not found", 1},
                      GivenPortCase{"MissingTwice", "--port $MISSING ports --port $MISSING", "not found", 1},
                      GivenPortCase{"SamePathTwice", "ports --port $PTY --port $PTY", "in use by PID", 0},
                      GivenPortCase{"SameDeviceByLink", "--port $LINK ports --port $PTY", "in use by PID", 0},
                      GivenPortCase{"UnknownSerialNumber", "ports --port usb:VQ-NO-SUCH-0000",
                                    "no USB port has this serial number", 1},
                      GivenPortCase{"NoSerialNumber", "ports --port usb:", "no serial number given", 1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(VqctlTest, PortPathWithALineBreakStaysOnItsRow) {
  const auto r = RunVqctl("ports --port '/tmp/vq-line\nbreak'");
  EXPECT_EQ(r.Code, 1);
  // The line break in front and the two blanks behind show that the escaped path starts a row of
  // its own and that the row goes on after it.
  EXPECT_NE(r.Out.find("\n/tmp/vq-line\\nbreak  "), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("\nbreak"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Err, "vqctl: cannot use port /tmp/vq-line\\nbreak (not found)\n");
  const auto json = RunVqctl("ports --json --port '/tmp/vq-line\nbreak'");
  // JSON escapes the line break itself, so the parsed path is the exact one given, unlike the text
  // form made for reading.
  EXPECT_EQ(nlohmann::json::parse(json.Out)[0]["path"], "/tmp/vq-line\nbreak");
}

TEST(PortAccessTest, FreePortIsOkAndMissingOneIsNotFound) {
  vq::test::PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  ::close(pty.Slave);
  // The descriptor is closed, so its number must not stay in the pair, where it could be closed a
  // second time after being reused. With the slave side still open, this process would count as
  // the port's user.
  pty.Slave = -1;
  EXPECT_EQ(vq::PortAccess(pty.SlavePath), vq::kPortAccessOk);
  EXPECT_EQ(vq::PortAccess("/dev/no-such-port"), "not found");
}

TEST(PortAccessTest, PortThisUserMayNotOpenSaysHowToFixIt) {
  // Root passes the permission bits, so the refusal below could not be provoked.
  if (::geteuid() == 0) GTEST_SKIP() << "root may open any port";
  vq::test::PtyPair pty;  // a terminal of this user's, closed and made unreadable
  ASSERT_TRUE(pty.Ok());
  ::close(pty.Slave);
  pty.Slave = -1;
  // The slave device belongs to the user who opened the pair, so an ordinary user may take away
  // its mode bits.
  ASSERT_EQ(::chmod(pty.SlavePath.c_str(), 0), 0);
  EXPECT_EQ(vq::PortAccess(pty.SlavePath), vq::kPortAccessDenied);
}

}  // namespace
