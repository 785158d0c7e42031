// `vqctl info` and `vqctl name` playing the setup wizard's user, in virtual time on the link doubles
// with the simulated unit (or a silent or refusing far end) behind them; and their usage checks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <map>
#include <sstream>

#include "cli/exit_codes.h"
#include "cli/info_command.h"
#include "cli/name_command.h"
#include "cli/settings_command.h"
#include "cli/terminal_front.h"
#include "setup/setup_main.h"
#include "setup/setup_pages.h"
#include "support/link_environment.h"
#include "support/working_folder.h"
#include "unit.h"

namespace vq {
namespace {

class SetupVerbsTest : public ::testing::Test {
 private:
  test::WorkingFolder Folder_;  // first made, last gone: the TCP/IP dialog keeps its settings file there

 protected:
  std::unique_ptr<CSetupMain> Wizard(const std::vector<std::string>& ports) {
    auto wizard = std::make_unique<CSetupMain>([this] { return Env.MakeSerialDevice(); }, Env.Sockets());
    wizard->SetGivenPorts(ports);
    wizard->AddPage(std::make_unique<CSetupSub1>(), res::kIddSetupSub1);
    wizard->AddPage(std::make_unique<CSetupSub2>(), res::kIddSetupSub2);
    return wizard;
  }
  int Info(const LinkOptions& options, bool json = false) {
    TerminalFront front(Out, Err, json);
    UserDriver driver(Env.Loop(), front);
    return RunInfo(driver, front, Wizard(options.Ports), options, json, Out);
  }
  int Name(const NameOptions& options) {
    TerminalFront front(Out, Err, false);
    UserDriver driver(Env.Loop(), front);
    return RunName(driver, front, [&] { return Wizard(options.Link.Ports); }, options, false, Out);
  }
  // A settings verb on the unit at `path`, its output alone in Out and Err.
  int Settings(SettingsOptions options, const std::string& path, bool json) {
    options.Link.Ports = {path};
    Out.str("");
    Err.str("");
    TerminalFront front(Out, Err, json);
    UserDriver driver(Env.Loop(), front);
    return RunSettings(driver, front, Wizard(options.Link.Ports), options, json, Out);
  }
  static LinkOptions Serial(const std::string& port) { return {.Ports = {port}}; }
  static LinkOptions Tcp(const std::string& host) { return {.Link = "tcp", .Host = host}; }

  test::LinkEnvironment Env;
  std::ostringstream Out, Err;
};

vqsim::UnitOptions InMode(vqsim::Mode mode) {
  vqsim::UnitOptions options;
  options.StartMode = mode;
  return options;
}

TEST_F(SetupVerbsTest, InfoPrintsWhatPageOneShowsOfAUnitInEitherMode) {
  for (const vqsim::Mode mode : {vqsim::Mode::BootLoader, vqsim::Mode::Application}) {
    const std::string path = mode == vqsim::Mode::BootLoader ? "/tmp/boot" : "/tmp/app";
    Env.AddSerialUnit(path, InMode(mode));
    Out.str("");
    EXPECT_EQ(Info(Serial(path)), kExitOk) << Err.str();
    const bool boot = mode == vqsim::Mode::BootLoader;
    // A unit in its boot loader runs no firmware: the way out is named, on the port it was found on.
    EXPECT_EQ(Out.str(),
              "Device:       VERIV-MX88:Studio-A\n"
              "Mode:         " + std::string(boot ? "boot loader" : "application") + "\n"
              "Boot loader:  Ver1.05\n"
              "Firmware:     Ver1.02\n"
              "FPGA:         Ver2.1\n"
              "Release date: 2026/11/30\n"
              "Found on:     " + path + "\n" +
              (boot ? "The unit waits in its boot loader: it runs no firmware (an update did not end).\n"
                      "Write an image to recover it: vqctl flash IMAGE --port " + path + "\n"
                    : ""));
    EXPECT_FALSE(Env.Port(path).IsOpen());  // the wizard closed its link with "Done"
  }
  EXPECT_EQ(Err.str(), "");
}

TEST_F(SetupVerbsTest, InfoOverTcpIpAsOneJsonObject) {
  Env.AddTcpUnit();
  EXPECT_EQ(Info(Tcp("192.168.1.100"), true), kExitOk) << Err.str();
  const auto event = nlohmann::json::parse(Out.str());
  EXPECT_EQ(event["event"], "unit");
  EXPECT_EQ(event["device"], "VERIV-MX88:Studio-A");
  EXPECT_EQ(event["unitName"], "Studio-A");
  EXPECT_EQ(event["fpga"], "Ver2.1");
  EXPECT_EQ(event["foundOn"], "192.168.1.100:23");
  EXPECT_EQ(event["mode"], "application");
  EXPECT_FALSE(event.contains("recovery"));
  EXPECT_FALSE(Env.Endpoint("192.168.1.100:23").Last()->IsOpen());
}

TEST_F(SetupVerbsTest, InfoFailuresSayWhyInOneLine) {
  struct Row {
    const char* Name;
    std::function<void()> Arrange;
    LinkOptions Options;
    const char* Says;
  };
  const Row rows[] = {
      {"nothing on any path", [] {}, Serial("/tmp/none"), "vqctl: no unit found within 30 s\n"},
      {"a port that stays silent", [&] { Env.Port("/tmp/silent"); }, Serial("/tmp/silent"),
       "vqctl: no unit found within 30 s (Not Detected Device!)\n"},
      {"a refused connection", [&] { Env.Endpoint("192.168.1.7:23"); }, Tcp("192.168.1.7"),
       "vqctl: cannot connect to 192.168.1.7:23\n"},
      {"a connection nobody answers on", [&] { Env.Endpoint("192.168.1.9:23").Answer(test::Script()); },
       Tcp("192.168.1.9"), "vqctl: the unit at 192.168.1.9:23 did not answer (Not Detected Device!)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    row.Arrange();
    Out.str("");
    Err.str("");
    EXPECT_EQ(Info(row.Options), kExitFailed);
    EXPECT_EQ(Err.str(), row.Says);
    EXPECT_EQ(Out.str(), "");
  }
}

TEST_F(SetupVerbsTest, NameIsStoredAndConfirmedByTheUnitOrTheRunFails) {
  vqsim::Unit& app = Env.AddSerialUnit("/tmp/app", InMode(vqsim::Mode::Application));
  EXPECT_EQ(Name({.Name = "Lobby", .Link = Serial("/tmp/app")}), kExitOk) << Err.str();
  EXPECT_EQ(app.UnitName(), "Lobby");
  EXPECT_EQ(Out.str(), "Confirmed unit name: Lobby\nDevice:       VERIV-MX88:Lobby\n");
  EXPECT_NE(Env.Port("/tmp/app").Written().find("(SaveUN<Lobby>)"), std::string::npos);

  // The same name again is confirmed again.
  Out.str("");
  EXPECT_EQ(Name({.Name = "Lobby", .Link = Serial("/tmp/app")}), kExitOk) << Err.str();

  // A unit in its boot loader keeps no name: it never answers the save.
  vqsim::Unit& boot = Env.AddSerialUnit("/tmp/boot", InMode(vqsim::Mode::BootLoader));
  Out.str("");
  EXPECT_EQ(Name({.Name = "Lobby", .Link = Serial("/tmp/boot")}), kExitFailed);
  EXPECT_EQ(Err.str(),
            "vqctl: the unit did not confirm the name (Disconnected!!! Check the Cable Connection)\n");
  EXPECT_EQ(boot.UnitName(), "Studio-A");
}

// The settings verbs start once page 2 has the unit's network values, whatever they are (a port of 0
// is the value the page starts with); a unit in its boot loader has no page 2 to work, and the
// technician is told how to recover it. Values come without the pages' padding, typed as in a saved
// configuration; a command the unit refuses fails the run.
TEST_F(SetupVerbsTest, SettingsVerbsOnUnitsAsTheyAre) {
  vqsim::UnitOptions portZero;
  portZero.Port = 0;
  vqsim::UnitOptions refusing;
  refusing.Refused = {"SPO 01SI"};
  struct Row {
    const char* Name;
    vqsim::UnitOptions Unit;
    SettingsOptions Options;
    bool Json;
    int Code;
    std::string Prints;
    std::string Says;
  };
  const Row rows[] = {
      {"net of a unit on port 0", portZero, {.Verb = SettingsVerb::Net}, true, kExitOk,
       R"({"event":"network","gateway":"192.168.1.1","ip":"192.168.1.100","mac":"00:12:AB:3C:4D:5E",)"
       R"("mask":"255.255.255.0","tcpPort":0})" "\n", ""},
      {"status of a unit on port 0", portZero, {.Verb = SettingsVerb::Status, .StatusOf = "system"}, false, kExitOk,
       "power:          ON\nfrontPanel:     Enabled\nirSource:       Wired\n", ""},
      {"status of an output as JSON", {}, {.Verb = SettingsVerb::Status, .Port = "1", .StatusOf = "output"}, true,
       kExitOk,
       R"({"catDdc":"GOOD","catDisplay":"NONE","catHdcp":"NONE","catHpd":"OFF","catLink":"OFF","catPower":"ON",)"
       R"("dbg":"OFF","event":"status","hdmiDdc":"GOOD","hdmiDisplay":"LG-TV","hdmiHdcp":"NONE","hdmiHpd":"ON",)"
       R"("hdmiLink":"ON","input":1,"output":1,"videoMode":"Auto"})" "\n", ""},
      {"status of a unit in its boot loader", InMode(vqsim::Mode::BootLoader),
       {.Verb = SettingsVerb::Status, .StatusOf = "system"}, false, kExitFailed, "",
       "vqctl: The unit waits in its boot loader: it runs no firmware (an update did not end). Write an image to "
       "recover it: vqctl flash IMAGE --port /tmp/unit3\n"},
      // The reply's lines stay lines; its own bytes are shown escaped (see SendShowsTheUnitsBytesEscaped).
      {"send of a command the unit has", {}, {.Verb = SettingsVerb::Send, .Text = "stmc"}, false, kExitOk,
       "STMC\n?P1F1R1?\n</user>\n", ""},
      {"send of a command the unit has not", {}, {.Verb = SettingsVerb::Send, .Text = "stmx"}, false, kExitFailed,
       "STMX\nUnknown Command\n</user>\n", "vqctl: the unit did not take stmx: it answered \"Unknown Command\"\n"},
      {"send of a value the unit has not", refusing, {.Verb = SettingsVerb::Send, .Text = "SPO 01SI09"}, false,
       kExitFailed, "SPO 01SI09\nOut of range\n</user>\n",
       "vqctl: the unit did not take SPO 01SI09: it answered \"Out of range\"\n"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.Name);
    const std::string path = "/tmp/unit" + std::to_string(i);
    Env.AddSerialUnit(path, row.Unit);
    EXPECT_EQ(Settings(row.Options, path, row.Json), row.Code);
    EXPECT_EQ(Out.str(), row.Prints);
    EXPECT_EQ(Err.str(), row.Says);
  }
}

// A unit in its application whose answers are written out here, so that it can answer as vqsim never
// would: each status request with the record given for it.
test::Script ScriptedUnit() {
  return test::Script()
      .On("(OpenUB)", "(MATRIXAPP)")
      .On("(ReadDN)", "(VERIV-MX88)")
      .On("(ReadUN)", "(Studio-A)")
      .On("(ReadBV)", "(1.05)")
      .On("(ReadAV)", "(1.02)")
      .On("(ReadFP)", "(2.1)")
      .On("(ReadRD)", "(2026/11/30)")
      .On("(ReadMC)", "(0012AB3C4D5E)")
      .On("(ReadIP)", "(C0A80164)")
      .On("(ReadSM)", "(FFFFFF00)")
      .On("(ReadDG)", "(C0A80101)")
      .On("(ReadPT)", "(1700)");
}

std::string Echoed(const std::string& command, const std::string& text) {
  return command + "\r\n" + text + "\r\n</user>";
}

// The answer to "STMOnn": both records of output `output`, routed to input 1.
std::string OutputRecords(const std::string& command, int output) {
  const std::string n = std::to_string(output);
  return Echoed(command, "?00" + n + "I01SNONE    M1P0H0L0C0D0V0?\r\n?C0" + n + "I01SNONE    M1P0H0L0C0D0V0?");
}

// The answer to "STMInn": the record of input `input`, built-in EDID 1.
std::string InputRecord(const std::string& command, int input) {
  return Echoed(command, "<status_text>?I0" + std::to_string(input) + "E01L0H0V0O0?</status_text>");
}

// Each port answering for itself, but for the requests given.
test::Script AnsweringFor(test::Script script, const std::map<std::string, int>& wrong) {
  for (int n = 1; n <= 8; ++n) {
    const std::string o = "STMO0" + std::to_string(n), i = "STMI0" + std::to_string(n);
    const auto answered = [&](const std::string& command) {
      const auto it = wrong.find(command);
      return it == wrong.end() ? n : it->second;
    };
    script.On(o + "\r", OutputRecords(o, answered(o))).On(i + "\r", InputRecord(i, answered(i)));
  }
  return script;
}

// A verb asked about one port acts on that port alone. The page moves to whatever port a whole record
// names, and its buttons act on the port it shows: a unit that answers for another port must not have
// the verb's command sent to that port, nor confirm what was set on the one asked about.
TEST_F(SetupVerbsTest, AVerbActsOnlyOnThePortItAskedAbout) {
  // Commands for output or input 5 are taken, as a unit would; they must never be sent.
  test::Script takesPort5 = ScriptedUnit();
  takesPort5.On("SPO 05SI01\r", Echoed("SPO 05SI01", "Output 05 Select Input 01"))
      .On("SPO05DBGON\r", Echoed("SPO05DBGON", "Output 05 DBG ON"))
      .On("SPCEDID05D01\r", Echoed("SPCEDID05D01", "<status_text>Input 05 EDID D01 Succesfully</status_text>"))
      .On("SPOASI01\r", Echoed("SPOASI01", "All Outputs Select Input 01"));
  const test::Script output2As5 = AnsweringFor(takesPort5, {{"STMO02", 5}});
  const test::Script input2As5 = AnsweringFor(takesPort5, {{"STMI02", 5}});
  // Output 2 answers for itself until it has been routed; asked again afterwards, it answers for 5.
  // The route's rule leaves the command's "\r" unheard, so that only the request after it matches
  // "\rSTMO02\r", which the script prefers as heard first.
  test::Script laterAs5 = ScriptedUnit();
  laterAs5.On("SPO 02SI01", Echoed("SPO 02SI01", "Output 02 Select Input 01"))
      .On("\rSTMO02\r", OutputRecords("STMO02", 5));
  laterAs5 = AnsweringFor(laterAs5, {});

  const std::string changedNothing = "; nothing was changed\n";
  const std::string notConfirmed = "; what was set is not confirmed\n";
  struct Row {
    const char* Name;
    test::Script Unit;
    SettingsOptions Options;
    bool Json;
    std::string Prints;
    std::string Says;
    std::vector<std::string> NeverSent;
  };
  const Row rows[] = {
      {"route", output2As5, {.Verb = SettingsVerb::Route, .Port = "2", .Input = 1}, false, "",
       "vqctl: the unit answered for output 05 when asked about output 02" + changedNothing, {"SPO"}},
      {"output", output2As5, {.Verb = SettingsVerb::Output, .Port = "2", .Dbg = "on"}, false, "",
       "vqctl: the unit answered for output 05 when asked about output 02" + changedNothing, {"SPO"}},
      {"edid", input2As5, {.Verb = SettingsVerb::Edid, .Port = "2", .EdidDefault = 1}, false, "",
       "vqctl: the unit answered for input 05 when asked about input 02" + changedNothing, {"SPCEDID"}},
      {"status of an output", output2As5, {.Verb = SettingsVerb::Status, .Port = "2", .StatusOf = "output"}, false,
       "", "vqctl: the unit answered for output 05 when asked about output 02" + changedNothing, {}},
      {"status of an input", input2As5, {.Verb = SettingsVerb::Status, .Port = "2", .StatusOf = "input"}, false, "",
       "vqctl: the unit answered for input 05 when asked about input 02" + changedNothing, {}},
      {"route as JSON", output2As5, {.Verb = SettingsVerb::Route, .Port = "2", .Input = 1}, true,
       R"({"event":"error","text":"the unit answered for output 05 when asked about output 02; nothing was changed"})"
       "\n",
       "vqctl: the unit answered for output 05 when asked about output 02" + changedNothing, {"SPO"}},
      // The read-back after "Done!": a record for another port confirms nothing.
      {"route to all, read back", output2As5, {.Verb = SettingsVerb::Route, .Port = "all", .Input = 1}, false,
       "output all to input 1: Done!\nConfirmed output 1 input: 1\n",
       "vqctl: the unit answered for output 05 when asked about output 02" + notConfirmed, {"SPO 05"}},
      {"route, read back", laterAs5, {.Verb = SettingsVerb::Route, .Port = "2", .Input = 1}, false,
       "output 2 to input 1: Done!\n",
       "vqctl: the unit answered for output 05 when asked about output 02" + notConfirmed, {"SPO 05"}},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.Name);
    const std::string path = "/tmp/scripted" + std::to_string(i);
    Env.Port(path).Answer(row.Unit);
    EXPECT_EQ(Settings(row.Options, path, row.Json), kExitFailed);
    EXPECT_EQ(Out.str(), row.Prints);
    EXPECT_EQ(Err.str(), row.Says);
    const std::string& written = Env.Port(path).Written();
    for (const std::string& command : row.NeverSent) {
      EXPECT_EQ(written.find(command), std::string::npos) << command << " went out: " << written;
    }
  }
}

// What the unit answers a typed command reaches the terminal escaped: its lines stay lines, but a
// clear screen, a title, a clipboard write or an 8-bit control sequence is shown, not done. With --json
// the reply is the unit's, in a JSON string.
TEST_F(SetupVerbsTest, SendShowsTheUnitsBytesEscaped) {
  const std::string hostile = "\x1b[2J\x1b]0;owned\x07\x1b]52;c;cm0gLXJmIH4=\x07\x9b" "31m\xc2\x9b" "0m\rB\xc3\xbcro";
  test::Script unit = ScriptedUnit();
  unit.On("STMC\r", Echoed("STMC", hostile));
  unit = AnsweringFor(unit, {});
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    const std::string path = json ? "/tmp/hostile-json" : "/tmp/hostile";
    Env.Port(path).Answer(unit);
    EXPECT_EQ(Settings({.Verb = SettingsVerb::Send, .Text = "STMC"}, path, json), kExitOk) << Err.str();
    EXPECT_EQ(Err.str(), "");
    if (json) {
      const auto event = nlohmann::json::parse(Out.str());
      EXPECT_EQ(event["reply"], "STMC\r\n" + std::string("\x1b[2J\x1b]0;owned\x07\x1b]52;c;cm0gLXJmIH4=\x07\xef\xbf\xbd") +
                                    "31m\xc2\x9b" "0m\rB\xc3\xbcro\r\n</user>");
    } else {
      EXPECT_EQ(Out.str(), "STMC\n\\e[2J\\e]0;owned\\x07\\e]52;c;cm0gLXJmIH4=\\x07\\x9b31m\\u009b0m\\rB\xc3\xbcro\n</user>\n");
    }
  }
}

// The command told for a unit left in its boot loader is one a shell runs as it reads.
TEST(RecoveryCommandTest, NamesTheLinkTheUnitWasFoundOn) {
  struct Row {
    LinkOptions Link;
    const char* FoundOn;
    const char* Says;
  };
  const Row rows[] = {
      {{}, "/dev/ttyUSB1", "vqctl flash IMAGE --port /dev/ttyUSB1"},
      {{.Link = "rs232"}, "/dev/ttyS0", "vqctl flash IMAGE --link rs232 --port /dev/ttyS0"},
      {{.Link = "tcp", .Host = "192.168.1.100"}, "192.168.1.100:23", "vqctl flash IMAGE --link tcp --host 192.168.1.100"},
      {{.Link = "tcp", .Host = "10.0.0.7", .TcpPort = 23}, "10.0.0.7:23", "vqctl flash IMAGE --link tcp --host 10.0.0.7"},
      {{.Link = "tcp", .Host = "10.0.0.7", .TcpPort = 2323}, "10.0.0.7:2323",
       "vqctl flash IMAGE --link tcp --host 10.0.0.7 --tcp-port 2323"},
      // A path a shell would split or expand is quoted, a quote in it too.
      {{}, "/tmp/my port", "vqctl flash IMAGE --port '/tmp/my port'"},
      {{}, "/tmp/it's", "vqctl flash IMAGE --port '/tmp/it'\\''s'"},
      {{}, "/tmp/$x*", "vqctl flash IMAGE --port '/tmp/$x*'"},
  };
  for (const Row& row : rows) EXPECT_EQ(RecoveryCommand(row.Link, row.FoundOn), row.Says) << row.FoundOn;
}

TEST(SetupVerbsUsageTest, NamesAndLinksThatCannotRunAreRefusedBeforeAnythingIsOpened) {
  struct Row {
    NameOptions Options;
    const char* Says;  // empty: usable
  };
  const Row rows[] = {
      {{.Name = "Lobby"}, ""},
      {{.Name = ""}, ""},
      {{.Name = "ABCDEFGHIJKLMNOP"}, ""},
      {{.Name = "ABCDEFGHIJKLMNOPQ"}, "the unit name 'ABCDEFGHIJKLMNOPQ' is 17 bytes: the unit keeps at most 16 bytes"},
      // Eight characters, sixteen bytes: within the limit, but the unit keeps bytes, not letters.
      {{.Name = "\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84"},
       "the unit name '\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84' is not ASCII: the unit "
       "keeps at most 16 bytes, one ASCII character each"},
      {{.Name = "Caf\xe9"}, "the unit name 'Caf\\xe9' is not ASCII: the unit keeps at most 16 bytes, one ASCII character each"},
      {{.Name = "Lob(by"}, "the unit name 'Lob(by' holds '(', which the unit reads as framing: ( ) < >"},
      // NUL, ESC and DEL would reach whatever shows the name next: shown escaped, refused.
      {{.Name = std::string("Ha\0ll", 5)}, "the unit name 'Ha\\x00ll' holds a control character: letters, digits, "
                                             "blanks and signs only"},
      {{.Name = "\x1b[2JHall"}, "the unit name '\\e[2JHall' holds a control character: letters, digits, blanks "
                                "and signs only"},
      {{.Name = "Hall\x7f"}, "the unit name 'Hall\\x7f' holds a control character: letters, digits, blanks and "
                             "signs only"},
      {{.Name = "a>b"}, "the unit name 'a>b' holds '>', which the unit reads as framing: ( ) < >"},
      {{.Name = "x", .Link = {.Link = "serial"}}, "--link takes usb, rs232 or tcp, not 'serial'"},
      {{.Name = "x", .Link = {.Link = "tcp"}}, "--link tcp needs --host ADDR, the unit's IPv4 address"},
      {{.Name = "x", .Link = {.Host = "10.0.0.1"}}, "--host goes with --link tcp"},
      {{.Name = "x", .Link = {.TcpPort = 24}}, "--tcp-port goes with --link tcp"},
      {{.Name = "x", .Link = {.Link = "tcp", .Ports = {"/dev/ttyS0"}, .Host = "10.0.0.1"}},
       "--port names a serial port: it does not go with --link tcp"},
      {{.Name = "x", .Link = {.Link = "tcp", .Host = "10.0.0.256"}},
       "'10.0.0.256' is not an IPv4 address (four numbers 0-255, as 192.168.1.10)"},
      {{.Name = "x", .Link = {.Link = "tcp", .Host = "10.0.0.1", .TcpPort = 0}},
       "--tcp-port takes a port from 1 to 65535, not 0"},
      {{.Name = "x", .Link = {.Link = "rs232", .Ports = {"/dev/tty"}}}, ""},
      // A given port is looked at before the search, as flash does.
      {{.Name = "x", .Link = {.Ports = {"/dev/tty", "/nonexistent/ttyUSB7"}}},
       "cannot use port '/nonexistent/ttyUSB7' (not found)"},
      {{.Name = "x", .Link = {.Link = "rs232", .Ports = {"/dev/null"}}}, "cannot use port '/dev/null' (not a serial port)"},
  };
  for (const Row& row : rows) {
    const auto why = CheckNameUsage(row.Options);
    EXPECT_EQ(why.value_or(""), row.Says) << row.Options.Name;
    if (row.Options.Name == "x") {
      EXPECT_EQ(CheckLinkUsage(row.Options.Link), why);
    }
  }
}

}  // namespace
}  // namespace vq
