// `vqctl flash` against the real vqsim, over a pseudo-terminal and over TCP on 127.0.0.x:23, with the
// unit's faults switched on: what arrives in the unit, what it runs afterwards, and what vqctl says.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/flash_fixture.h"

namespace {

using namespace std::chrono_literals;
using e2e::Clock;
using e2e::Events;
using e2e::FlashE2e;
using e2e::kRunLimit;
using e2e::Over;
using e2e::Name;

TEST_F(FlashE2e, UnitInItsApplicationEndsRunningTheNewFirmware) {
  struct Row {
    Over Link;
    const char* Address;
    int Port;  // TCP: another than 23 is found there again after the unit's restart
  };
  for (const Row& row : {Row{Over::Serial, "", 0}, Row{Over::Tcp, "127.0.0.100", 23}, Row{Over::Tcp, "127.0.0.108", 2323}}) {
    SCOPED_TRACE(std::string(Name(row.Link)) + " " + std::to_string(row.Port));
    std::filesystem::remove(Record);
    auto sim = StartUnit(row.Link, row.Address, {"--mode", "app"}, row.Port);
    ASSERT_TRUE(sim->Ready());
    std::vector<std::string> args{Image};
    if (row.Port != 23 && row.Link == Over::Tcp) args.insert(args.end(), {"--tcp-port", std::to_string(row.Port)});
    auto run = Flash(row.Link, *sim, row.Address, args);
    ASSERT_EQ(run->Wait(kRunLimit), 0) << run->Err << run->Out;

    // What it tells a person, in order: what will change before anything is sent, and afterwards
    // what the unit runs.
    const std::string& out = run->Out;
    const std::string foundOn = row.Link == Over::Serial ? sim->Serial : std::string(row.Address) + ":" + std::to_string(row.Port);
    const auto before = out.find("Unit: Studio-A on " + foundOn + ", model VERIV-MX88\n"
                                 "Firmware: 1.02 (2026/11/30) -> 1.10 (2027/01/15)\n");
    const auto unit = out.find("Unit: VQ-Velkor9:Studio-A, boot loader Ver1.05\n");
    const auto image = out.find("Image: VQ-VELKOR9 version 1.10 of 2027/01/15 (");
    const auto start = out.find("Firmware download start now!!!\n");
    const auto first = out.find("Progress =  5%,  Block000\n");
    const auto end = out.find("Progress = 100%,  Block END\n");
    const auto done = out.find("Firmware Download Completed!!!\n");
    const auto verified = out.find("Verified: 1.10 (2027/01/15)\n");
    const auto connected = out.find("Connected to VOZUV-IZ unit!!!\n");
    ASSERT_NE(before, std::string::npos) << out;
    EXPECT_NE(connected, std::string::npos) << out;
    ASSERT_NE(done, std::string::npos) << out;
    ASSERT_NE(verified, std::string::npos) << out;
    EXPECT_TRUE(before < connected && connected < unit && unit < image && image < start && start < first &&
                first < end && end < done && done < verified)
        << out;
    EXPECT_EQ(out.find("Mode:"), std::string::npos) << "a unit in its application is no recovery";
    EXPECT_EQ(run->Err, "");

    EXPECT_EQ(e2e::ReadFile(Record), e2e::ZeroFilled(Payload));
    EXPECT_EQ(e2e::ReadFile(Record + ".meta"), "version=1.10\ndate=2027/01/15\n");
    EXPECT_EQ(Ask(row.Link, *sim, "(OpenUB)", ")"), "(MATRIXAPP)");
    EXPECT_EQ(Ask(row.Link, *sim, "(OpenUB)(ReadAV)", "(1.10)"), "(MATRIXAPP)(1.10)");
    // The verb clears Auto Update to load its image, as a user of the page would; the desktop program
    // still fetches next time, as a new settings file says it should.
    const std::string settings = e2e::ReadFile(Dir() + "/VIZIDIDA9.vqd");
    ASSERT_EQ(settings.size(), 1056u);
    EXPECT_EQ(settings.substr(24, 4), std::string("\x01\0\0\0", 4)) << "the auto-update flag";
  }
}

TEST_F(FlashE2e, NoUnitWithinTheTimeoutFailsWithOneLine) {
  struct Row {
    Over Link;
    const char* Address;
  };
  for (const Row& row : {Row{Over::Serial, ""}, Row{Over::Tcp, "127.0.0.105"}}) {
    SCOPED_TRACE(Name(row.Link));
    // A unit that never answers on the serial line; nobody at all on TCP.
    auto sim = std::make_unique<e2e::Vqsim>(VQSIM_PATH, std::vector<std::string>{"--serial", "--silent"});
    ASSERT_TRUE(sim->Ready());
    const auto started = Clock::now();
    auto run = Flash(row.Link, *sim, row.Address, {Image, "--timeout", "2"});
    ASSERT_EQ(run->Wait(kRunLimit), 1) << run->Err << run->Out;
    // Where it looked is told first, and the one line at the end names why each place gave nothing.
    const std::string place = row.Link == Over::Serial ? sim->Serial : std::string(row.Address) + ":23";
    // The named port alone: no other device on this machine is sent anything.
    EXPECT_TRUE(run->Out.starts_with("Looking for the unit on " + place + "\n")) << run->Out;
    const std::string why = row.Link == Over::Serial ? place + " gave no answer" : "cannot connect to " + place;
    EXPECT_TRUE(run->Err.starts_with("vqctl: no unit found within 2 seconds: " + why)) << run->Err;
    if (row.Link == Over::Serial) {
      EXPECT_EQ(run->Err, "vqctl: no unit found within 2 seconds: " + why + "\n");
    }
    EXPECT_EQ(std::count(run->Err.begin(), run->Err.end(), '\n'), 1) << run->Err;
    EXPECT_GE(Clock::now() - started, 2s);
    EXPECT_EQ(run->Out.find("Unit:"), std::string::npos) << run->Out;
  }
}

TEST_F(FlashE2e, FetchedImageFromTheWebIsWritten) {
  auto sim = std::make_unique<e2e::Vqsim>(
      VQSIM_PATH, std::vector<std::string>{"--mode", "boot", "--serial", "--http", "127.0.0.106:0", "--image", Image,
                                           "--record", Record});
  ASSERT_TRUE(sim->Ready());
  const std::string url = "http://" + sim->Http + "/downloads/VQ-VELKOR9/VQ-VELKOR9.vqf";
  auto run = Flash(Over::Serial, *sim, "", {"--fetch", "--firmware-url", url});
  ASSERT_EQ(run->Wait(kRunLimit), 0) << run->Err << run->Out;
  // Fetched and checked first; the image goes to the unit as fetched.
  const auto fetched = run->Out.find("Fetch: Download Successful\n");
  const auto looking = run->Out.find("Looking for the unit on ");
  const auto image = run->Out.find("Image: VQ-VELKOR9 version 1.10 of 2027/01/15 (" + url + ")\n");
  EXPECT_TRUE(fetched < looking && looking < image && image != std::string::npos) << run->Out;
  EXPECT_EQ(e2e::ReadFile(Record), e2e::ZeroFilled(Payload));
}

TEST_F(FlashE2e, FetchThatKeepsFailingEndsAtTheTimeout) {
  auto sim = std::make_unique<e2e::Vqsim>(VQSIM_PATH, std::vector<std::string>{"--mode", "boot", "--serial"});
  ASSERT_TRUE(sim->Ready());
  // Nobody serves at this address: every try fails at once, and again 10 s later.
  auto run = Flash(Over::Serial, *sim, "", {"--fetch", "--firmware-url", "http://127.0.0.107:1/x.vqf", "--timeout", "3"});
  ASSERT_EQ(run->Wait(kRunLimit), 1) << run->Err << run->Out;
  EXPECT_EQ(run->Err, "vqctl: no image fetched within 3 seconds (Download Unsuccessful)\n");
  EXPECT_NE(run->Out.find("Fetch: Download Unsuccessful\n"), std::string::npos) << run->Out;
}

// A run that ends before the transfer leaves the unit running its application: one stopped with
// Ctrl-C while the unit restarts starts it again, and an image that cannot be fetched is known before
// anything is sent to the unit.
TEST_F(FlashE2e, RunThatEndsBeforeTheTransferLeavesTheUnitInItsApplication) {
  struct Row {
    const char* Name;
    bool Interrupt;
  };
  for (const Row& row : {Row{"Ctrl-C during the restart", true}, Row{"no image fetched", false}}) {
    SCOPED_TRACE(row.Name);
    std::filesystem::remove(Record);
    auto sim = StartUnit(Over::Serial, "", {"--mode", "app"});
    ASSERT_TRUE(sim->Ready());
    auto run = row.Interrupt ? Flash(Over::Serial, *sim, "", {Image})
                             : Flash(Over::Serial, *sim, "",
                                     {"--fetch", "--firmware-url", "http://127.0.0.109:1/x.vqf", "--timeout", "4"});
    if (row.Interrupt) {
      std::string line;
      while (run->NextLine(line, 20s) && line.find("Rebooting") == std::string::npos) {
      }
      ASSERT_NE(line.find("Rebooting"), std::string::npos) << run->Out;
      run->Signal(SIGINT);
      run->Wait(kRunLimit);
      EXPECT_EQ(run->TermSignal(), SIGINT) << run->Err;
      EXPECT_NE(run->Err.find("vqctl: stopped before anything was written\n"), std::string::npos) << run->Err;
      EXPECT_NE(run->Out.find("Starting the unit's firmware again..."), std::string::npos) << run->Out;
    } else {
      EXPECT_EQ(run->Wait(kRunLimit), 1) << run->Err << run->Out;
      EXPECT_EQ(run->Err, "vqctl: no image fetched within 4 seconds (Download Unsuccessful)\n");
      EXPECT_EQ(run->Out.find("Looking for the unit"), std::string::npos) << "the unit was looked for: " << run->Out;
    }
    EXPECT_EQ(Ask(Over::Serial, *sim, "(OpenUB)", ")"), "(MATRIXAPP)");
    EXPECT_FALSE(std::filesystem::exists(Record)) << "nothing was written";
  }
}

// A flash killed during its transfer leaves the unit taking every request for image data: info and
// flash recognise it by its acknowledgements and say what brings it back, at once.
TEST_F(FlashE2e, UnitLeftInACutOffTransferIsRecognised) {
  auto sim = StartUnit(Over::Serial, "", {"--mode", "boot", "--baud", "19200"});
  ASSERT_TRUE(sim->Ready());
  auto run = Flash(Over::Serial, *sim, "", {Image, "--json"});
  std::string line;
  while (run->NextLine(line, 30s) && line.find("\"progress\"") == std::string::npos) {
  }
  ASSERT_NE(line.find("\"progress\""), std::string::npos) << run->Out << run->Err;
  run->Signal(SIGKILL);
  run->Wait(kRunLimit);

  const std::string said = "vqctl: the unit on " + sim->Serial +
                           " answers with the bytes of a firmware transfer that was cut off, and runs no firmware: "
                           "power it off and on, then write an image: vqctl flash IMAGE --port " + sim->Serial + "\n";
  const std::string folder = std::filesystem::path(Image).parent_path().string();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"info", "--port", sim->Serial},
                                               std::vector<std::string>{"flash", Image, "--port", sim->Serial}}) {
    SCOPED_TRACE(args.front());
    const auto started = Clock::now();
    e2e::ChildProcess again(VQCTL_PATH, args, folder);
    EXPECT_EQ(again.Wait(kRunLimit), 1) << again.Err << again.Out;
    EXPECT_EQ(again.Err, said);
    EXPECT_LT(Clock::now() - started, 20s) << "a hang guard, not a measurement: the search ends once it knows";
  }
}

// A unit that never takes the download request holds no part of the image: vqctl names the request
// that went unanswered, at once, and claims no stall.
TEST_F(FlashE2e, UnansweredDownloadRequestIsNamed) {
  auto sim = StartUnit(Over::Tcp, "127.0.0.110", {"--mode", "boot", "--refuse", "(DownFW"});
  ASSERT_TRUE(sim->Ready());
  const auto started = Clock::now();
  auto run = Flash(Over::Tcp, *sim, "127.0.0.110", {Image});
  ASSERT_EQ(run->Wait(kRunLimit), 1) << run->Err << run->Out;
  EXPECT_EQ(run->Err, "vqctl: the unit did not answer the request to start the download\n");
  EXPECT_LT(Clock::now() - started, 30s) << "a hang guard, not a measurement";
}

// A trace for support: every burst on the link, in order, so the exchange can be read back whole.
TEST_F(FlashE2e, TraceHoldsEveryRequestAndReplyOfTheTransferInOrder) {
  auto sim = StartUnit(Over::Serial, "", {"--mode", "app"});
  ASSERT_TRUE(sim->Ready());
  const std::string tracePath = (std::filesystem::path(Image).parent_path() / "trace.txt").string();
  auto run = Flash(Over::Serial, *sim, "", {Image, "--trace", tracePath});
  ASSERT_EQ(run->Wait(kRunLimit), 0) << run->Err << run->Out;

  // Lines back into bursts: the direction and the bytes, the escapes undone.
  const std::regex lineForm(R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z) ([<>]) serial (\S+) (.+)$)");
  struct Burst {
    char Direction;
    std::string Bytes;
  };
  std::vector<Burst> bursts;  // consecutive bursts of one direction joined
  std::ifstream trace(tracePath);
  std::string line;
  std::string lastStamp;
  while (std::getline(trace, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, lineForm)) << line;
    EXPECT_GE(m[1].str(), lastStamp) << line;
    lastStamp = m[1].str();
    EXPECT_EQ(m[3].str(), sim->Serial);
    std::string bytes;
    const std::string text = m[4].str();
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\\') {
        bytes += text[i];
      } else if (text[++i] == 'x') {
        bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        bytes += text[i] == 'r' ? '\r' : text[i] == 'n' ? '\n' : text[i];
      }
    }
    const char direction = m[2].str()[0];
    if (!bursts.empty() && bursts.back().Direction == direction) {
      bursts.back().Bytes += bytes;
    } else {
      bursts.push_back({direction, bytes});
    }
  }
  ASSERT_FALSE(bursts.empty());

  // The bracketed requests and their answers, in the order of a download from the application.
  const std::vector<std::pair<std::string, std::string>> exchanges = {
      {"(OpenUB)", "(MATRIXAPP)"}, {"(JUMPBP)", "(DONE)"}, {"(OpenUB)", "(BOOTLOAD)"}, {"(DownFW)", "(OKAY)"},
      {"S", "A"},                  {"X", "A"},             {"(JumpAP)", "(DONE)"}};
  std::size_t at = 0;
  for (const auto& [request, reply] : exchanges) {
    while (at + 1 < bursts.size() && !(bursts[at].Direction == '>' && bursts[at].Bytes.ends_with(request) &&
                                       bursts[at + 1].Bytes.starts_with(reply))) {
      ++at;
    }
    ASSERT_LT(at + 1, bursts.size()) << request << " answered " << reply << " not found in order";
    ++at;
  }

  // Every sub-block is answered with its checksum before the next request goes out.
  int subBlocks = 0;
  for (std::size_t i = 0; i + 1 < bursts.size(); ++i) {
    const std::string& sent = bursts[i].Bytes;
    if (bursts[i].Direction != '>' || sent.size() != 32 || sent.starts_with("(")) continue;
    unsigned sum = 0;
    for (const char c : sent) sum += static_cast<unsigned char>(c);
    char expected[4];
    std::snprintf(expected, sizeof expected, "A%02x", sum & 0xffu);
    EXPECT_EQ(bursts[i + 1].Bytes, expected) << "sub-block " << subBlocks;
    ++subBlocks;
  }
  EXPECT_GE(subBlocks, 20);
  EXPECT_EQ(e2e::ReadFile(Record), e2e::ZeroFilled(Payload));
}

// What a trace says was sent to the unit: its ">" lines, as written.
std::vector<std::string> SentLines(const std::string& tracePath) {
  std::vector<std::string> sent;
  std::ifstream trace(tracePath);
  for (std::string line; std::getline(trace, line);) {
    if (line.find(" > ") != std::string::npos) sent.push_back(line);
  }
  return sent;
}

bool Holds(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

struct UnitCase {
  const char* Name;
  Over Link;
  int FirstOctet;    // TCP: the tests of this case on 127.0.0.<FirstOctet + test>
  const char* Mode;  // where the unit starts: app or boot
};

// Each test of the suite, so that every test of every case has an address of its own: ctest runs them
// side by side.
enum Slot { kDryRun = 0, kOtherModel = 1, kOldVersion = 2 };

void PrintTo(const UnitCase& c, std::ostream* os) { *os << c.Name; }

// A unit in either mode on either link, before and after a write.
class FlashBeforeAndAfter : public FlashE2e, public ::testing::WithParamInterface<UnitCase> {
 protected:
  std::unique_ptr<e2e::Vqsim> Start(Slot slot, std::vector<std::string> extra = {}) {
    if (GetParam().Link == Over::Tcp) Address = "127.0.0." + std::to_string(GetParam().FirstOctet + slot);
    extra.insert(extra.end(), {"--mode", GetParam().Mode});
    return StartUnit(GetParam().Link, Address, extra);
  }
  std::unique_ptr<e2e::ChildProcess> Run(const e2e::Vqsim& sim, std::vector<std::string> args) {
    auto run = Flash(GetParam().Link, sim, Address, args);
    Code = run->Wait(kRunLimit);
    return run;
  }
  bool InBootLoader() const { return std::string(GetParam().Mode) == "boot"; }
  std::string TracePath() const { return (std::filesystem::path(Image).parent_path() / "trace.txt").string(); }

  int Code = -1;
  std::string Address;
};

TEST_P(FlashBeforeAndAfter, DryRunTellsTheChangeAndSendsNeitherRestartNorDownload) {
  auto sim = Start(kDryRun);
  ASSERT_TRUE(sim->Ready());
  auto run = Run(*sim, {Image, "--dry-run", "--json", "--trace", TracePath()});
  ASSERT_EQ(Code, 0) << run->Err << run->Out;
  EXPECT_EQ(run->Err, "");
  const auto events = Events(*run);
  ASSERT_EQ(events.size(), 2u) << run->Out;
  EXPECT_EQ(events.front()["event"], "search");
  const auto& before = events.back();
  EXPECT_EQ(before["event"], "before");
  EXPECT_EQ(before["device"], "VERIV-MX88:Studio-A");
  EXPECT_EQ(before["model"], "VERIV-MX88");
  EXPECT_EQ(before["mode"], InBootLoader() ? "boot loader" : "application");
  EXPECT_EQ(before["version"], InBootLoader() ? nlohmann::json() : nlohmann::json("1.02"));
  EXPECT_EQ(before["date"], InBootLoader() ? nlohmann::json() : nlohmann::json("2026/11/30"));
  EXPECT_EQ(before["imageVersion"], "1.10");
  EXPECT_EQ(before["imageDate"], "2027/01/15");

  // The unit was asked who it is, and nothing else.
  const auto sent = SentLines(TracePath());
  EXPECT_TRUE(Holds(sent, "(ReadAV)")) << "the identification is not in the trace";
  EXPECT_FALSE(Holds(sent, "(JUMPBP)"));
  EXPECT_FALSE(Holds(sent, "(DownFW)"));
  EXPECT_FALSE(std::filesystem::exists(Record));
  EXPECT_EQ(Ask(GetParam().Link, *sim, "(OpenUB)(ReadAV)", "(1.02)"),
            InBootLoader() ? "(BOOTLOAD)(1.02)" : "(MATRIXAPP)(1.02)");

  // A person reads the same.
  run = Run(*sim, {Image, "--dry-run"});
  ASSERT_EQ(Code, 0) << run->Err << run->Out;
  EXPECT_NE(run->Out.find(InBootLoader() ? "Firmware: none running (boot loader) -> 1.10 (2027/01/15)\n"
                                         : "Firmware: 1.02 (2026/11/30) -> 1.10 (2027/01/15)\n"),
            std::string::npos)
      << run->Out;
  EXPECT_TRUE(run->Out.ends_with("Dry run: nothing was written\n")) << run->Out;
}

TEST_P(FlashBeforeAndAfter, ImageForAnotherModelIsRefusedBeforeAnythingIsSentUnlessForced) {
  auto sim = Start(kOtherModel);
  ASSERT_TRUE(sim->Ready());
  const std::string other = (std::filesystem::path(Image).parent_path() / "other.vqf").string();
  // The model must be the very name: another case or anything more is another model.
  for (const std::string model : {"VQ-OTHER", "vq-velkor9", "VQ-VELKOR9 ", "VQ-VELKOR9X", ""}) {
    SCOPED_TRACE("'" + model + "'");
    ASSERT_TRUE(e2e::WriteFile(other, e2e::MakeImage(Payload, "1.10", "2027/01/15", model)));
    std::filesystem::remove(TracePath());
    auto run = Run(*sim, {other, "--trace", TracePath()});
    ASSERT_EQ(Code, 1) << run->Err << run->Out;
    EXPECT_EQ(run->Err, "vqctl: the image '" + other + "' is for model '" + model +
                            "', not VQ-VELKOR9 (--force writes it all the same)\n");
    EXPECT_EQ(run->Out, "");
    EXPECT_EQ(e2e::ReadFile(TracePath()), "") << "the link was used";
  }
  EXPECT_FALSE(std::filesystem::exists(Record));

  // Forced, it is written like any other, and verified.
  ASSERT_TRUE(e2e::WriteFile(other, e2e::MakeImage(Payload, "1.10", "2027/01/15", "VQ-OTHER")));
  auto run = Run(*sim, {other, "--force"});
  ASSERT_EQ(Code, 0) << run->Err << run->Out;
  EXPECT_NE(run->Out.find("Verified: 1.10 (2027/01/15)\n"), std::string::npos) << run->Out;
  EXPECT_EQ(e2e::ReadFile(Record), e2e::ZeroFilled(Payload));
}

TEST_P(FlashBeforeAndAfter, UnitThatStillRunsItsOldVersionFailsTheVerification) {
  auto sim = Start(kOldVersion, {"--keep-old-version"});
  ASSERT_TRUE(sim->Ready());
  auto run = Run(*sim, {Image, "--json"});
  ASSERT_EQ(Code, 1) << run->Err << run->Out;
  EXPECT_EQ(run->Err, "vqctl: the unit runs 1.02 (2026/11/30) after the update, not the image's 1.10 (2027/01/15)\n");
  // The transfer itself went through whole.
  EXPECT_EQ(e2e::ReadFile(Record), e2e::ZeroFilled(Payload));
  auto events = Events(*run);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2],
            (nlohmann::json{{"event", "after"}, {"version", "1.02"}, {"date", "2026/11/30"}, {"verified", false}}));
  EXPECT_EQ(events.back()["event"], "error");

  // Not read back, the same update ends as written.
  run = Run(*sim, {Image, "--json", "--no-verify"});
  ASSERT_EQ(Code, 0) << run->Err << run->Out;
  events = Events(*run);
  EXPECT_EQ(events.back(), (nlohmann::json{{"event", "done"}, {"text", "Firmware Download Completed!!!"}}));
  EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const auto& e) { return e["event"] == "after"; }));
}

INSTANTIATE_TEST_SUITE_P(
    Units, FlashBeforeAndAfter,
    ::testing::Values(UnitCase{"ApplicationOnSerial", Over::Serial, 0, "app"},
                      UnitCase{"ApplicationOverTcp", Over::Tcp, 164, "app"},
                      UnitCase{"BootLoaderOnSerial", Over::Serial, 0, "boot"},
                      UnitCase{"BootLoaderOverTcp", Over::Tcp, 167, "boot"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A unit left in its boot loader: info says so and names the command that recovers it, which does.
TEST_F(FlashE2e, InfoOnAUnitInItsBootLoaderNamesTheCommandThatRecoversIt) {
  struct Row {
    Over Link;
    const char* Address;
    int Port;
  };
  for (const Row& row : {Row{Over::Serial, "", 0}, Row{Over::Tcp, "127.0.0.163", 2325}}) {
    SCOPED_TRACE(Name(row.Link));
    auto sim = StartUnit(row.Link, row.Address, {"--mode", "boot"}, row.Port);
    ASSERT_TRUE(sim->Ready());
    const std::vector<std::string> link =
        row.Link == Over::Serial
            ? std::vector<std::string>{"--port", sim->Serial}
            : std::vector<std::string>{"--link", "tcp", "--host", row.Address, "--tcp-port", std::to_string(row.Port)};
    std::vector<std::string> args{"info"};
    args.insert(args.end(), link.begin(), link.end());
    e2e::ChildProcess info(VQCTL_PATH, args, std::filesystem::path(Image).parent_path().string());
    ASSERT_EQ(info.Wait(kRunLimit), 0) << info.Err;
    EXPECT_NE(info.Out.find("Mode:         boot loader\n"), std::string::npos) << info.Out;
    const std::string recovery =
        row.Link == Over::Serial ? "vqctl flash IMAGE --port " + sim->Serial
                                 : "vqctl flash IMAGE --link tcp --host " + std::string(row.Address) + " --tcp-port 2325";
    EXPECT_TRUE(info.Out.ends_with("Write an image to recover it: " + recovery + "\n")) << info.Out;

    // The command as told, with the image in place of IMAGE.
    std::vector<std::string> words;
    std::istringstream split(recovery.substr(std::string("vqctl ").size()));
    for (std::string word; split >> word;) words.push_back(word == "IMAGE" ? Image : word);
    e2e::ChildProcess recover(VQCTL_PATH, words, std::filesystem::path(Image).parent_path().string());
    ASSERT_EQ(recover.Wait(kRunLimit), 0) << recover.Err << recover.Out;
    EXPECT_NE(recover.Out.find("Verified: 1.10 (2027/01/15)\n"), std::string::npos) << recover.Out;

    args.push_back("--json");
    e2e::ChildProcess after(VQCTL_PATH, args, std::filesystem::path(Image).parent_path().string());
    ASSERT_EQ(after.Wait(kRunLimit), 0) << after.Err;
    const auto unit = nlohmann::json::parse(after.Out, nullptr, false);
    EXPECT_EQ(unit["mode"], "application") << after.Out;
    EXPECT_EQ(unit["firmware"], "Ver1.10");
    EXPECT_FALSE(unit.contains("recovery"));
  }
}

}  // namespace
