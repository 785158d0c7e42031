// What a user may hand vqctl by mistake, through the real program with the real vqsim on the line: a
// file that is no image, a unit name the unit would read as framing, an address or port that is none.
// Each is refused with one clear line and exit status 2, and the trace of the link stays empty: nothing
// reaches the unit. And what a unit may hand vqctl: bytes that a terminal would act on, from a unit
// written out here on a pseudo-terminal of its own, reach the terminal escaped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/flash_fixture.h"

namespace {

using namespace std::chrono_literals;

// A header with the size field as given and the payload bytes after it.
std::string ImageDeclaring(std::int64_t declared, std::size_t payloadBytes) {
  std::string bytes = e2e::MakeImage(std::string(payloadBytes, 'x'));
  const auto size = static_cast<std::uint32_t>(declared);
  for (int i = 0; i < 4; ++i) bytes[292 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  return bytes;
}

std::string ReleaseNotes() {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Release notes for the firmware.\n";
  return text;
}

struct BadInput {
  const char* Name;
  std::vector<std::string> Args;  // $DIR the test's folder, $PORT the unit's serial port, $HOST its address
  std::string Says;               // the line on stderr, $DIR and $VERB filled in
  std::string FileBytes;          // written to $DIR/bad.vqf when not empty
  bool Unreadable = false;        // $DIR/bad.vqf made unreadable
  const char* Host = "";          // the unit listens here too, each row its own address, on the port
                                  // 99999 would wrap to (so that a stray connection would be traced)
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.Name; }

class BadInputE2e : public e2e::FlashE2e, public ::testing::WithParamInterface<BadInput> {
 protected:
  std::string Expand(std::string text) const {
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"$DIR", Dir()}, {"$PORT", Port},
                                   {"$HOST", GetParam().Host}, {"$VERB", GetParam().Args.front()}}) {
      for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
      }
    }
    return text;
  }
  std::string Port;
};

TEST_P(BadInputE2e, RefusedWithOneLineAndNothingOnTheLink) {
  const BadInput& c = GetParam();
  if (c.Unreadable && ::geteuid() == 0) GTEST_SKIP() << "root reads a file whatever its mode says";
  const std::string bad = Dir() + "/bad.vqf";
  if (!c.FileBytes.empty()) {
    ASSERT_TRUE(e2e::WriteFile(bad, c.FileBytes));
  }
  if (c.Unreadable) {
    ASSERT_EQ(::chmod(bad.c_str(), 0), 0);
  }

  // One unit on a pseudo-terminal, and on TCP as the row needs it.
  std::vector<std::string> unit{"--serial", "--record", Record};
  if (*c.Host) unit.insert(unit.end(), {"--tcp", std::string(c.Host) + ":" + std::to_string(99999 % 65536)});
  auto sim = std::make_unique<e2e::Vqsim>(VQSIM_PATH, unit);
  ASSERT_TRUE(sim->Ready()) << sim->Process().Err;
  Port = sim->Serial;

  const std::string trace = Dir() + "/trace.txt";
  std::vector<std::string> args;
  for (const std::string& a : c.Args) args.push_back(Expand(a));
  args.insert(args.end(), {"--trace", trace});
  auto run = Spawn(args);
  ASSERT_EQ(run->Wait(e2e::kRunLimit), 2) << run->Err << run->Out;
  EXPECT_EQ(run->Err, "vqctl: " + Expand(c.Says) + " (see vqctl " + c.Args.front() + " --help)\n");
  EXPECT_EQ(run->Out, "");
  EXPECT_EQ(e2e::ReadFile(trace), "") << "something went over the link";
  EXPECT_FALSE(std::filesystem::exists(Record));
  // The unit never saw a connection: it still answers as it started.
  EXPECT_EQ(Ask(e2e::Over::Serial, *sim, "(ReadUN)", ")"), "(Studio-A)");
}

const std::string k200(200, 'N');

INSTANTIATE_TEST_SUITE_P(
    ImageFiles, BadInputE2e,
    ::testing::Values(
        BadInput{"PayloadCutShort", {"flash", "$DIR/bad.vqf", "--port", "$PORT"},
                 "cannot use '$DIR/bad.vqf': The file is not a firmware image: it is shorter than its header says",
                 ImageDeclaring(5000, 4000)},
        BadInput{"NegativeLength", {"flash", "$DIR/bad.vqf", "--port", "$PORT"},
                 "cannot use '$DIR/bad.vqf': The file holds no firmware: its header declares no payload",
                 ImageDeclaring(-1, 100)},
        BadInput{"TwoGigabytesAsASignedLength", {"flash", "$DIR/bad.vqf", "--port", "$PORT"},
                 "cannot use '$DIR/bad.vqf': The file holds no firmware: its header declares no payload",
                 ImageDeclaring(0x80000000LL, 100)},
        BadInput{"LargestLength", {"flash", "$DIR/bad.vqf", "--port", "$PORT"},
                 "cannot use '$DIR/bad.vqf': The file is not a firmware image: its header declares 2147483647 "
                 "bytes, more than 16 MiB",
                 ImageDeclaring(0x7FFFFFFF, 100)},
        BadInput{"TextFile", {"flash", "$DIR/bad.vqf", "--port", "$PORT"},
                 "cannot use '$DIR/bad.vqf': The file is not a firmware image: its header declares 543519585 "
                 "bytes, more than 16 MiB",
                 ReleaseNotes()},
        BadInput{"AllZeros", {"flash", "$DIR/bad.vqf", "--port", "$PORT"},
                 "cannot use '$DIR/bad.vqf': The file holds no firmware: its header declares no payload",
                 std::string(4096, '\0')},
        BadInput{"Unreadable", {"flash", "$DIR/bad.vqf", "--port", "$PORT"},
                 "cannot use '$DIR/bad.vqf': The file could not be opened: Permission denied", e2e::MakeImage("abc"), true}),
    [](const auto& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(
    UserEntries, BadInputE2e,
    ::testing::Values(
        BadInput{"NameWithAnOpeningBracket", {"name", "Lob(by", "--port", "$PORT"},
                 "the unit name 'Lob(by' holds '(', which the unit reads as framing: ( ) < >"},
        BadInput{"NameThatClosesTheRequest", {"name", "x)(JUMPBP", "--port", "$PORT"},
                 "the unit name 'x)(JUMPBP' holds ')', which the unit reads as framing: ( ) < >"},
        BadInput{"NameOf200Characters", {"name", k200, "--port", "$PORT"},
                 "the unit name '" + k200 + "' is 200 bytes: the unit keeps at most 16 bytes"},
        // Five letters, six bytes: the unit would show something else.
        BadInput{"NameBeyondAscii", {"name", "B\xc3\xbcro", "--port", "$PORT"},
                 "the unit name 'B\xc3\xbcro' is not ASCII: the unit keeps at most 16 bytes, one ASCII character each"},
        BadInput{"NameOverTcpToAnAddressWithLetters", {"name", "Hall", "--link", "tcp", "--host", "127.0.0.x"},
                 "'127.0.0.x' is not an IPv4 address (four numbers 0-255, as 192.168.1.10)"},
        BadInput{"InfoFromAHostName", {"info", "--link", "tcp", "--host", "unit"},
                 "'unit' is not an IPv4 address (four numbers 0-255, as 192.168.1.10)"},
        BadInput{"FlashToPort99999", {"flash", "$DIR/new.vqf", "--link", "tcp", "--host", "$HOST", "--tcp-port", "99999"},
                 "--tcp-port takes a port from 1 to 65535, not 99999", "", false, "127.0.0.176"},
        BadInput{"NameToPort99999", {"name", "Hall", "--link", "tcp", "--host", "$HOST", "--tcp-port", "99999"},
                 "--tcp-port takes a port from 1 to 65535, not 99999", "", false, "127.0.0.177"},
        BadInput{"NewAddressWithLetters", {"net", "--set-ip", "10.0.a.1", "--port", "$PORT"},
                 "--set-ip '10.0.a.1' is not an IPv4 address"},
        BadInput{"NewGatewayWithFiveNumbers", {"net", "--set-gateway", "1.2.3.4.5", "--port", "$PORT"},
                 "--set-gateway '1.2.3.4.5' is not an IPv4 address"},
        BadInput{"NewTcpPort99999", {"net", "--set-tcp-port", "99999", "--port", "$PORT"},
                 "--set-tcp-port '99999' is not a port 1-65535"},
        // Either would leave the unit unreachable over TCP/IP.
        BadInput{"NewTcpPort0", {"net", "--set-tcp-port", "0", "--port", "$PORT"}, "--set-tcp-port '0' is not a port 1-65535"},
        BadInput{"NewTcpPort70000", {"net", "--set-tcp-port", "70000", "--port", "$PORT"},
                 "--set-tcp-port '70000' is not a port 1-65535"},
        BadInput{"ConsoleLineWithARequest", {"send", "(JUMPBP)", "--port", "$PORT"},
                 "the console takes letters, digits and blanks only, not '('"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A unit in its application written out in the test, on a pseudo-terminal: each time what vqctl wrote
// since the last answer holds a request of the script, it answers with that request's text. It can
// answer what vqsim never would.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::vector<std::pair<std::string, std::string>> script) : Script_(std::move(script)) {
    Master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Master_ < 0 || ::grantpt(Master_) != 0 || ::unlockpt(Master_) != 0) return;
    char name[128] = {};
    if (::ptsname_r(Master_, name, sizeof name) != 0) return;
    // Held open and raw from the start, as vqsim does: a cooked line would echo the answers back, and
    // the master would see a hang-up each time vqctl closes the port.
    Slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (Slave_ < 0 || ::tcgetattr(Slave_, &raw) != 0) return;
    ::cfmakeraw(&raw);
    ::tcsetattr(Slave_, TCSANOW, &raw);
    Path = name;
    Thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedPeer() {
    Stop_ = true;
    if (Thread_.joinable()) Thread_.join();
    for (int fd : {Slave_, Master_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  std::string Path;  // empty when the pseudo-terminal could not be made

  // Everything vqctl wrote to the unit.
  std::string Heard() const {
    std::lock_guard lock(Mutex_);
    return Heard_;
  }

 private:
  void Serve() {
    std::string heard;
    while (!Stop_) {
      pollfd p{Master_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN)) continue;
      char buffer[4096];
      const ssize_t n = ::read(Master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      heard.append(buffer, static_cast<std::size_t>(n));
      {
        std::lock_guard lock(Mutex_);
        Heard_.append(buffer, static_cast<std::size_t>(n));
      }
      for (;;) {
        std::size_t bestAt = std::string::npos;
        const std::pair<std::string, std::string>* best = nullptr;
        for (const auto& rule : Script_) {
          if (const std::size_t at = heard.find(rule.first); at < bestAt) {
            bestAt = at;
            best = &rule;
          }
        }
        if (!best) break;
        heard.erase(0, bestAt + best->first.size());
        for (std::size_t done = 0; done < best->second.size();) {
          const ssize_t w = ::write(Master_, best->second.data() + done, best->second.size() - done);
          if (w <= 0) break;
          done += static_cast<std::size_t>(w);
        }
      }
    }
  }

  std::vector<std::pair<std::string, std::string>> Script_;
  int Master_ = -1;
  int Slave_ = -1;
  mutable std::mutex Mutex_;
  std::string Heard_;
  std::atomic<bool> Stop_{false};
  std::thread Thread_;
};

// Identification, the network values page 2 reads, and input 1's record for the console's page.
std::vector<std::pair<std::string, std::string>> ApplicationUnit() {
  return {{"(OpenUB)", "(MATRIXAPP)"},     {"(ReadDN)", "(VERIV-MX88)"}, {"(ReadUN)", "(Studio-A)"},
          {"(ReadBV)", "(1.05)"},          {"(ReadAV)", "(1.02)"},       {"(ReadFP)", "(2.1)"},
          {"(ReadRD)", "(2026/11/30)"},    {"(ReadMC)", "(0012AB3C4D5E)"}, {"(ReadIP)", "(C0A80164)"},
          {"(ReadSM)", "(FFFFFF00)"},      {"(ReadDG)", "(C0A80101)"},   {"(ReadPT)", "(1700)"},
          {"STMI01\r", "STMI01\r\n<status_text>?I01E01L1H0V1O0?</status_text>\r\n</user>"}};
}

class HostileUnitE2e : public e2e::VqctlTest {
 protected:
  e2e::RunResult Send(const std::string& port, bool json) const {
    std::vector<std::string> args{"send", "STMC", "--port", port};
    if (json) args.emplace_back("--json");
    return Run(args, e2e::kRunLimit);
  }
};

// A reply that would clear the screen, set the window title, write the clipboard (OSC 52) and open an
// 8-bit control sequence is shown escaped, line by line; with --json it is a JSON string.
TEST_F(HostileUnitE2e, SendShowsTheUnitsReplyEscaped) {
  auto script = ApplicationUnit();
  script.emplace_back("STMC\r", "STMC\r\n\x1b[2J\x1b]0;owned\x07\x1b]52;c;cm0gLXJmIH4=\x07\x9b" "31m\xc2\x85x\r\nB\xc3\xbcro\r\n</user>");
  ScriptedPeer unit(script);
  ASSERT_FALSE(unit.Path.empty());

  const e2e::RunResult text = Send(unit.Path, false);
  EXPECT_EQ(text.Code, 0) << text.Err;
  EXPECT_EQ(text.Out, "STMC\n\\e[2J\\e]0;owned\\x07\\e]52;c;cm0gLXJmIH4=\\x07\\x9b31m\\u0085x\nB\xc3\xbcro\n</user>\n");
  EXPECT_EQ(text.Err, "");

  const e2e::RunResult json = Send(unit.Path, true);
  EXPECT_EQ(json.Code, 0) << json.Err;
  EXPECT_EQ(json.Out.find('\x1b'), std::string::npos) << "an escape byte reached the terminal";
  const auto event = nlohmann::json::parse(json.Out, nullptr, false);
  ASSERT_FALSE(event.is_discarded()) << json.Out;
  EXPECT_EQ(event["event"], "reply");
  EXPECT_EQ(event["reply"], "STMC\r\n\x1b[2J\x1b]0;owned\x07\x1b]52;c;cm0gLXJmIH4=\x07\xef\xbf\xbd" "31m\xc2\x85x\r\nB\xc3\xbcro\r\n</user>");
}

// The answer to "STMOnn" or "STMInn" (command without its "\r") with the records of port n.
std::string StatusAnswer(const std::string& command, int n) {
  const std::string d = std::to_string(n);
  const std::string text = command[3] == 'I'
                               ? "<status_text>?I0" + d + "E01L1H0V1O0?</status_text>"
                               : "?00" + d + "I01SNONE    M1P0H0L0C0D0V0?\r\n?C0" + d + "I01SNONE    M1P0H0L0C0D0V0?";
  return command + "\r\n" + text + "\r\n</user>";
}

struct WrongPortCase {
  const char* Name;
  std::vector<std::string> Args;  // the verb, asked about port 2
  const char* Says;
  const char* NeverSent;
};

void PrintTo(const WrongPortCase& c, std::ostream* os) { *os << c.Name; }

class WrongPortE2e : public HostileUnitE2e, public ::testing::WithParamInterface<WrongPortCase> {};

// A unit that answers the status request for port 2 with the records of port 5: the verb sends nothing
// to port 5 (nor to any port) and says so in one line.
TEST_P(WrongPortE2e, NothingIsSentToThePortTheUnitAnsweredFor) {
  const WrongPortCase& c = GetParam();
  auto script = ApplicationUnit();
  for (int n = 1; n <= 8; ++n) {
    for (const char* kind : {"STMO0", "STMI0"}) {
      const std::string command = kind + std::to_string(n);
      script.emplace_back(command + "\r", StatusAnswer(command, n == 2 ? 5 : n));
    }
  }
  ScriptedPeer unit(script);
  ASSERT_FALSE(unit.Path.empty());
  std::vector<std::string> args = c.Args;
  args.insert(args.end(), {"--port", unit.Path});
  const e2e::RunResult run = Run(args, e2e::kRunLimit);
  EXPECT_EQ(run.Code, 1) << run.Err;
  EXPECT_EQ(run.Err, std::string("vqctl: ") + c.Says + "\n");
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(unit.Heard().find(c.NeverSent), std::string::npos) << unit.Heard();
}

INSTANTIATE_TEST_SUITE_P(
    Verbs, WrongPortE2e,
    ::testing::Values(
        WrongPortCase{"Route", {"route", "--output", "2", "--input", "3"},
                      "the unit answered for output 05 when asked about output 02; nothing was changed", "SPO"},
        WrongPortCase{"Output", {"output", "2", "--video", "dvi"},
                      "the unit answered for output 05 when asked about output 02; nothing was changed", "SPO"},
        WrongPortCase{"Edid", {"edid", "--input", "2", "--default", "4"},
                      "the unit answered for input 05 when asked about input 02; nothing was changed", "SPCEDID"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
