// What a user may hand vqctl by mistake, through the real program with the real vqsim on the line: a
// file that is no image, a unit name the unit would read as framing, an address or port that is none.
// Each is refused with one clear line and exit status 2, and the trace of the link stays empty: nothing
// reaches the unit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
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

}  // namespace
