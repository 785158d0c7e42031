// `vqctl flash` before it reaches a unit: its refusals of bad usage (one line, exit 2, nothing sent),
// the web addresses it takes, and how it measures and shows progress.
#include <gtest/gtest.h>
#include <poll.h>

#include <filesystem>
#include <sstream>

#include "cli/flash_command.h"
#include "cli/vqctl_app.h"
#include "support/image_file.h"
#include "support/pty_pair.h"

namespace {

using namespace std::chrono_literals;

// One bad command line and the complaint it must draw. The rows are built before a fixture has
// made its folder and port, so Args and Says both carry placeholders, which Expand fills in later.
struct UsageCase {
  const char* Name;
  std::vector<std::string> Args;  // $DIR: a folder with good.vqf, short.vqf and empty.vqf; $PTY: a port
  std::string Says;               // the line on stderr, less "vqctl: " and " (see vqctl flash --help)"
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.Name; }

class FlashUsageTest : public ::testing::TestWithParam<UsageCase> {
 protected:
  void SetUp() override {
    // mkdtemp writes over the six X in place, so it needs the string's own mutable buffer, and
    // Dir_ can be set only afterwards.
    std::string pattern = ::testing::TempDir() + "vq_flash_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Dir_ = pattern;
    ASSERT_TRUE(e2e::WriteFile(Dir_ + "/good.vqf", e2e::MakeImage(e2e::Payload(300))));
    // Cut to 100 bytes, inside the header: the ShortFile row needs a file that ends before its
    // header does.
    ASSERT_TRUE(e2e::WriteFile(Dir_ + "/short.vqf", e2e::MakeImage(e2e::Payload(300)).substr(0, 100)));
    ASSERT_TRUE(e2e::WriteFile(Dir_ + "/empty.vqf", e2e::MakeImage("")));
  }
  void TearDown() override { std::filesystem::remove_all(Dir_); }

  // Puts the real folder and port path in place of every $DIR and $PTY. After each replacement the
  // search starts again from the front, so the loop ends only because neither path holds its own
  // placeholder. With Dir_ as /tmp/vq_flash_a1B2c3, '$DIR/none.vqf' becomes
  // '/tmp/vq_flash_a1B2c3/none.vqf'.
  std::string Expand(std::string text) const {
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"$DIR", Dir_}, {"$PTY", Pty_.SlavePath}}) {
      for (auto at = text.find(from); at != std::string::npos; at = text.find(from)) text.replace(at, from.size(), to);
    }
    return text;
  }

  std::string Dir_;
  // The command gets the slave path as its serial port, while the test keeps the master end, where
  // anything written to that port would turn up.
  vq::test::PtyPair Pty_;
};

TEST_P(FlashUsageTest, RefusedWithOneLineAndExitTwoBeforeAnythingIsSent) {
  ASSERT_TRUE(Pty_.Ok());
  std::vector<std::string> args{"vqctl", "flash"};
  for (const auto& a : GetParam().Args) args.push_back(Expand(a));
  // argv points into the strings of args, so args must be complete by now: a later push_back could
  // move them and leave the pointers dangling.
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  EXPECT_EQ(vq::RunVqctl(static_cast<int>(argv.size()), argv.data(), out, err), vq::kExitUsage);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "vqctl: " + Expand(GetParam().Says) + " (see vqctl flash --help)\n");
  // A zero timeout makes poll report the present state without waiting. It would count a hang-up
  // as well as data, so 0 means that neither is pending at the master end.
  pollfd p{Pty_.Master, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "something was sent to the port";
}

// Limits are tried just past their edge: 65536 after 65535, 256 after 255, and 0 for a timeout
// that must be above 0. PortThatIsAFolder names the usable port first, so it shows that a good
// --port does not excuse a bad one after it. The row names become part of the test names, so they
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlashUsageTest,
    ::testing::Values(
        UsageCase{"NoImage", {"--port", "$PTY"}, "give the image file to write, or --fetch"},
        UsageCase{"MissingImage", {"$DIR/none.vqf", "--port", "$PTY"}, "no image file '$DIR/none.vqf'"},
        UsageCase{"Folder", {"$DIR", "--port", "$PTY"}, "cannot use '$DIR': This is a folder, not a firmware image"},
        UsageCase{"ShortFile",
                  {"$DIR/short.vqf", "--port", "$PTY"},
                  "cannot use '$DIR/short.vqf': The file is not a firmware image: it is shorter than its header"},
        UsageCase{"NoPayload",
                  {"$DIR/empty.vqf", "--port", "$PTY"},
                  "cannot use '$DIR/empty.vqf': The file holds no firmware: its header declares no payload"},
        UsageCase{"ImageAndFetch", {"$DIR/good.vqf", "--fetch"}, "give an image file or --fetch, not both"},
        UsageCase{"UnknownLink", {"$DIR/good.vqf", "--link", "usb3"}, "--link takes usb, rs232 or tcp, not 'usb3'"},
        UsageCase{"TcpWithoutHost", {"$DIR/good.vqf", "--link", "tcp"},
                  "--link tcp needs --host ADDR, the unit's IPv4 address"},
        UsageCase{"HostWithoutTcp", {"$DIR/good.vqf", "--host", "10.0.0.5", "--port", "$PTY"},
                  "--host goes with --link tcp"},
        UsageCase{"TcpPortWithoutTcp", {"$DIR/good.vqf", "--link", "rs232", "--tcp-port", "2323"},
                  "--tcp-port goes with --link tcp"},
        UsageCase{"SerialPortWithTcp", {"$DIR/good.vqf", "--link", "tcp", "--host", "10.0.0.5", "--port", "$PTY"},
                  "--port names a serial port: it does not go with --link tcp"},
        UsageCase{"HostNotAnAddress", {"$DIR/good.vqf", "--link", "tcp", "--host", "10.0.0.256"},
                  "'10.0.0.256' is not an IPv4 address (four numbers 0-255, as 192.168.1.10)"},
        UsageCase{"HostName", {"$DIR/good.vqf", "--link", "tcp", "--host", "unit.local"},
                  "'unit.local' is not an IPv4 address (four numbers 0-255, as 192.168.1.10)"},
        UsageCase{"TcpPortOutOfRange", {"$DIR/good.vqf", "--link", "tcp", "--host", "10.0.0.5", "--tcp-port", "65536"},
                  "--tcp-port takes a port from 1 to 65535, not 65536"},
        UsageCase{"TimeoutZero", {"$DIR/good.vqf", "--timeout", "0"},
                  "--timeout takes a number of seconds above 0 (at most a day), not 0"},
        UsageCase{"TimeoutNegative", {"$DIR/good.vqf", "--timeout=-5"},
                  "--timeout takes a number of seconds above 0 (at most a day), not -5"},
        UsageCase{"UrlWithoutFetch", {"$DIR/good.vqf", "--firmware-url", "http://10.0.0.9/x.vqf"},
                  "--firmware-url goes with --fetch"},
        UsageCase{"FtpUrl", {"--fetch", "--firmware-url", "ftp://10.0.0.9/x.vqf"},
                  "--firmware-url takes an http:// or https:// address, not 'ftp://10.0.0.9/x.vqf'"},
        UsageCase{"MissingPort", {"$DIR/good.vqf", "--port", "$DIR/ttyUSB9"},
                  "cannot use port '$DIR/ttyUSB9' (not found)"},
        UsageCase{"PortThatIsAFolder", {"$DIR/good.vqf", "--port", "$PTY", "--port", "$DIR"},
                  "cannot use port '$DIR' (not a serial port)"},
        UsageCase{"TwoImages", {"$DIR/good.vqf", "$DIR/good.vqf"}, "unexpected argument '$DIR/good.vqf'"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(FirmwareUrlTest, OnlyWebAddressesWithAHostAreTaken) {
  for (const char* url : {"http://firmware.example/VQ-VELKOR9.vqf", "HTTPS://10.0.0.9:8443/a/b.vqf",
                          "http://127.0.0.1:8080", "https://host?file=x.vqf"}) {
    EXPECT_TRUE(vq::IsFirmwareUrl(url)) << url;
  }
  for (const char* url : {"", "ftp://host/x.vqf", "file:///etc/passwd", "http://", "https:///x.vqf", "http:/host/x",
                          "host/x.vqf", "http://host/a b.vqf", "http://host/\nx"}) {
    EXPECT_FALSE(vq::IsFirmwareUrl(url)) << url;
  }
}

struct MeterCase {
  int Total;
  int Blocks;
  std::chrono::milliseconds Elapsed;
  const char* Bar;
};

// The numbers follow from blocks of 256 bytes. 8 of 20 blocks in 1 s are 2 KiB/s and 40%, so 12 of
// the 30 cells are filled; the other 12 blocks need 1.5 s, shown as 0:02. One of 65536 blocks in 1
// s leaves 65535 s, which is 18:12:15. With no block done there is no pace to go by, and the time
// left is omitted.
TEST(ProgressMeterTest, BarShowsPercentRateAndTimeLeft) {
  const MeterCase cases[] = {
      {20, 0, 0ms, "[------------------------------]   0%     0.0 KiB/s"},
      {20, 8, 1000ms, "[############------------------]  40%     2.0 KiB/s  0:02 left"},
      {3, 1, 500ms, "[##########--------------------]  33%     0.5 KiB/s  0:01 left"},
      {256, 256, 16000ms, "[##############################] 100%     4.0 KiB/s  0:00 left"},
      {65536, 1, 1000ms, "[------------------------------]   0%     0.2 KiB/s  18:12:15 left"},
      {1000, 10, 125000ms, "[------------------------------]   1%     0.0 KiB/s  3:26:15 left"},
  };
  for (const MeterCase& c : cases) {
    vq::ProgressMeter meter;
    meter.Start(c.Total, 5000ms);  // the clock's zero is anywhere
    meter.Update(c.Blocks, 5000ms + c.Elapsed);
    EXPECT_EQ(meter.BarLine(), c.Bar) << c.Total << " " << c.Blocks;
  }
}

// TimeLeft is empty until a block is done. After 16 of 64 blocks in 2 s the pace is 8 blocks a
// second, so the other 48 take 6000 ms.
TEST(ProgressMeterTest, RateAndTimeLeftFromTheStart) {
  vq::ProgressMeter meter;
  meter.Start(64, 0ms);
  EXPECT_EQ(meter.KibPerSecond(), 0);
  EXPECT_FALSE(meter.TimeLeft());
  meter.Update(16, 2000ms);  // 4 KiB in 2 s
  EXPECT_DOUBLE_EQ(meter.KibPerSecond(), 2.0);
  EXPECT_EQ(meter.TimeLeft(), 6000ms);
  EXPECT_EQ(meter.Percent(), 25);
  meter.Update(80, 3000ms);  // more than there are is all of them
  // 80 is cut to the total of 64, so the time left comes to zero and not below.
  EXPECT_EQ(meter.Blocks(), 64);
  EXPECT_EQ(meter.TimeLeft(), 0ms);
}

// Take is handed the whole log each time and remembers how far it has read, so a line comes back
// once, without its line ending.
TEST(LogLinesTest, CompleteLinesOnceEachAsTheLogGrows) {
  vq::LogLines lines;
  std::string log = "Firmware download start now!!!\r\n";
  EXPECT_EQ(lines.Take(log), (std::vector<std::string>{"Firmware download start now!!!"}));
  // A carriage return alone does not end the line, so it is held back whole until its newline
  // arrives.
  log += "Progress = 33%,  Block000\r";  // not yet ended
  EXPECT_TRUE(lines.Take(log).empty());
  log += "\nProgress = 66%,  Block000\r\n";
  EXPECT_EQ(lines.Take(log), (std::vector<std::string>{"Progress = 33%,  Block000", "Progress = 66%,  Block000"}));
  // The empty line in front yields no entry.
  log += "\r\nDisconnected!!!\r\nRestart Firmware Download Wizard\r\n";
  EXPECT_EQ(lines.Take(log), (std::vector<std::string>{"Disconnected!!!", "Restart Firmware Download Wizard"}));
  EXPECT_TRUE(lines.Take(log).empty());
  // A new log, shorter than what was read, is read from its start.
  EXPECT_EQ(lines.Take("Firmware download start now!!!\n"),
            (std::vector<std::string>{"Firmware download start now!!!"}));
}

}  // namespace
