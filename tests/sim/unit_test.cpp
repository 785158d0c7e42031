// The simulated unit in virtual time: no I/O, every timing exact.
#include "unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "support/host_transfer.h"

namespace {

using namespace std::chrono_literals;
using vqsim::Action;
using vqsim::LinkKind;
using vqsim::Mode;
using vqsim::Time;
using vqsim::Unit;
using vqsim::UnitOptions;

// One unit, one link, a clock that only moves when told.
struct Bench {
  // Link's initialiser calls OpenLink on Sim, so it relies on Sim being declared first: members
  // are initialised in declaration order, whatever order this list has.
  explicit Bench(UnitOptions options = {}, LinkKind kind = LinkKind::Serial)
      : Sim(options), Link(Sim.OpenLink(kind)) {}

  // Bytes sent so far on the link; other actions are kept in Others.
  std::string Collect() {
    // TakeActions hands over what has piled up since the last call, so a test sees each sent byte
    // once. A Send on another link is not returned; it lands in Others by its kind alone, without
    // its bytes.
    std::string bytes;
    for (Action& action : Sim.TakeActions()) {
      if (action.What == Action::Kind::Send && action.Link == Link) {
        bytes += action.Bytes;
      } else {
        Others.push_back(action.What);
      }
    }
    return bytes;
  }

  // The clock does not move here, so only what the unit sends at this very instant comes back. An
  // empty result means "nothing yet" and needs a Wait after it to prove silence.
  std::string Ask(const std::string& bytes) {
    Sim.Receive(Link, bytes, Now);
    return Collect();
  }

  // The whole span is one jump, so everything that fell due within it comes back joined together.
  // To tell when a piece was sent, wait in small steps as Watch does.
  std::string Wait(Time span) {
    Now += span;
    Sim.Advance(Now);
    return Collect();
  }

  // Sends, then waits in 1 ms steps (up to a second) for n bytes.
  std::string Exchange(const std::string& bytes, std::size_t n) {
    // The loop stops as soon as n bytes are there, so virtual time moves no further than the
    // answer needs. After a second without enough bytes the short answer is returned as it is, and
    // the caller must judge it.
    std::string got = Ask(bytes);
    for (int i = 0; i < 1000 && got.size() < n; ++i) got += Wait(1ms);
    return got;
  }

  Unit Sim;
  int Link;
  // Shared by Ask and Wait, and moved only by Wait. It starts at zero, which lets a test compare
  // it directly with a delay counted from a command sent before any wait.
  Time Now{0};
  // Never cleared: it grows in the order the actions came, so tests compare the whole history or
  // look at the last entry.
  std::vector<Action::Kind> Others;
};

UnitOptions InMode(Mode mode) {
  UnitOptions options;
  options.StartMode = mode;
  return options;
}

TEST(SimUnit, IdentityInBothModes) {
  struct Row {
    Mode In;
    const char* Request;
    const char* Reply;
  };
  // An empty reply means the unit must stay silent: an unknown request, a matrix command sent to
  // the boot loader, or (DownFW) sent to the application.
  const Row rows[] = {
      {Mode::BootLoader, "(OpenUB)", "(BOOTLOAD)"},   {Mode::BootLoader, "(OpenIP)", "(BOOTLOAD)"},
      {Mode::BootLoader, "(OpenRS)", "(BOOTLOAD)"},   {Mode::Application, "(OpenUB)", "(MATRIXAPP)"},
      {Mode::Application, "(OpenIP)", "(MATRIXAPP)"}, {Mode::Application, "(OpenRS)", "(MATRIXAPP)"},
      {Mode::BootLoader, "(ReadDN)", "(VERIV-MX88)"}, {Mode::Application, "(ReadUN)", "(Studio-A)"},
      {Mode::BootLoader, "(ReadBV)", "(1.05)"},       {Mode::BootLoader, "(ReadAV)", "(1.02)"},
      {Mode::Application, "(ReadRD)", "(2026/11/30)"}, {Mode::Application, "(ReadFP)", "(2.1)"},
      {Mode::BootLoader, "(ReadFP)", "(2.1)"},        {Mode::BootLoader, "(ReadXX)", ""},
      {Mode::BootLoader, "STMC\r", ""},               {Mode::Application, "(DownFW)", ""},
      {Mode::Application, "(ReadMC)", "(0012AB3C4D5E)"},
      {Mode::Application, "(ReadSM)", "(FFFFFF00)"},
      {Mode::Application, "(ReadPT)", "(1700)"},
      // Bytes before a request and a second "(" are what a unit hears on a noisy line.
      {Mode::BootLoader, "\r\nxx(Op(OpenUB)", "(BOOTLOAD)"},
  };
  for (const Row& row : rows) {
    // A new unit for each row, so an unanswered or half-read request cannot spill into the next
    // one.
    Bench bench(InMode(row.In));
    EXPECT_EQ(bench.Ask(row.Request), row.Reply) << row.Request;
  }
}

TEST(SimUnit, WholeTransferRecordsImageAndVersion) {
  // The sizes are taken around the 256-byte block: one byte that needs filling up, exactly one
  // block, and one block plus 44 bytes, which is recorded as 512 bytes.
  for (std::size_t size : {std::size_t{1}, std::size_t{256}, std::size_t{300}}) {
    Bench bench(InMode(Mode::BootLoader));
    std::string payload;
    // The step of 7 is odd, so the byte values run through all 256 before they repeat, and
    // sub-blocks swapped within a block would show. The cast keeps the low byte: i = 37 gives 262,
    // stored as 6.
    for (std::size_t i = 0; i < size; ++i) payload += static_cast<char>(i * 7 + 3);
    const auto result =
        simtest::HostTransfer(payload, [&](const std::string& out, std::size_t n) { return bench.Exchange(out, n); });
    ASSERT_TRUE(result.Ok) << size << ": " << result.Failure;
    EXPECT_EQ(result.Resends, 0);
    EXPECT_EQ(bench.Sim.ReceivedImage(), simtest::ZeroFilled(payload)) << size;
    // Asked before any version or date is saved, so the change it reports comes from the transfer.
    EXPECT_TRUE(bench.Sim.TakeRecordChanged());
    // Back in bracketed mode after "X".
    EXPECT_EQ(bench.Ask("(SaveAV<1.07>)"), "(OKAY)");
    EXPECT_EQ(bench.Ask("(SaveRD<2027/01/15>)"), "(OKAY)");
    EXPECT_EQ(bench.Sim.Version(), "1.07");
    EXPECT_EQ(bench.Sim.ReleaseDate(), "2027/01/15");
    EXPECT_EQ(bench.Ask("(ReadAV)"), "(1.07)");
  }
}

// With the fault the whole update is acknowledged, yet the application that starts afterwards is the
// old one; without it the new version runs.
TEST(SimUnit, KeepOldVersionStartsTheOldApplicationAfterAnAcknowledgedUpdate) {
  struct Row {
    bool Keep;
    const char* RunsAfter;
    const char* DateAfter;
  };
  // 1.02 and 2026/11/30 are what an untouched unit reports, as the identity table above shows;
  // they stand for the old application here.
  for (const Row& row : {Row{false, "(1.07)", "(2027/01/15)"}, Row{true, "(1.02)", "(2026/11/30)"}}) {
    SCOPED_TRACE(row.Keep);
    UnitOptions options;
    options.KeepOldVersion = row.Keep;
    options.RestartDelay = 1000ms;
    Bench bench(options);
    // Default options start the unit in the application, so it has to restart into the boot loader
    // before the transfer can begin.
    EXPECT_EQ(bench.Ask("(JUMPBP)"), "(DONE)");
    bench.Wait(1000ms);
    const auto result = simtest::HostTransfer(
        std::string(300, 'x'), [&](const std::string& out, std::size_t n) { return bench.Exchange(out, n); });
    ASSERT_TRUE(result.Ok) << result.Failure;
    EXPECT_EQ(bench.Ask("(SaveAV<1.07>)"), "(OKAY)");
    EXPECT_EQ(bench.Ask("(SaveRD<2027/01/15>)"), "(OKAY)");
    EXPECT_EQ(bench.Ask("(ReadAV)"), "(1.07)");  // the boot loader holds what it was told
    EXPECT_EQ(bench.Ask("(JumpAP)"), "(DONE)");
    bench.Wait(1000ms);
    // Proves that the application is the one answering. The boot loader would report 1.07 in both
    // rows, so without this check the next lines could pass or fail for the wrong reason.
    EXPECT_EQ(bench.Ask("(OpenUB)"), "(MATRIXAPP)");
    EXPECT_EQ(bench.Ask("(ReadAV)"), row.RunsAfter);
    EXPECT_EQ(bench.Ask("(ReadRD)"), row.DateAfter);
  }
}

TEST(SimUnit, BadAcknowledgementsAreRepairedByResends) {
  UnitOptions options = InMode(Mode::BootLoader);
  // The count includes the answers to resends, so 32 good answers take 47 in all: numbers 3, 6, up
  // to 45 are spoilt, which makes 15, and 47 - 15 = 32. Those 15 are the resends expected below.
  options.BadAckEvery = 3;
  Bench bench(options);
  const std::string payload(300, '\x5A');
  const auto result =
      simtest::HostTransfer(payload, [&](const std::string& out, std::size_t n) { return bench.Exchange(out, n); });
  ASSERT_TRUE(result.Ok) << result.Failure;
  // 32 sub-blocks; every third answer is spoilt, resends included in the count.
  EXPECT_EQ(result.Resends, 15);
  // A sub-block sent again must replace its first copy; if it were appended, the image would be
  // longer than the payload with its fill.
  EXPECT_EQ(bench.Sim.ReceivedImage(), simtest::ZeroFilled(payload));
}

TEST(SimUnit, SubBlockThatIsNotUpperCaseHexGetsAWrongChecksum) {
  Bench bench(InMode(Mode::BootLoader));
  // Both requests arrive in one piece, so the unit has to switch from bracketed requests to the
  // transfer in the middle of what it received.
  ASSERT_EQ(bench.Ask("(DownFW)S0100O"), "(OKAY)A0100A");
  const std::string zeros(32, '0');  // codes add up to 1536: checksum 00
  EXPECT_EQ(bench.Ask(zeros), "A00");
  // 31 zeros of code 48 and one "a" of code 97 add up to 1585, which is 0x631; the low byte gives
  // the 31 mentioned below.
  const std::string lower = "0a" + std::string(30, '0');
  EXPECT_EQ(bench.Ask(lower), "A32");  // its own sum is 31: the answer is deliberately off
  // The unit is still in the transfer after the wrong checksum and answers the single letter at
  // once.
  EXPECT_EQ(bench.Ask("E"), "R");
}

TEST(SimUnit, TransferFaultsStopTheUnit) {
  // In these rows -1 leaves a fault switched off, so each row exercises one fault. The last two
  // differ only in the link: a close is reported for TCP, while a serial line just falls silent.
  struct Row {
    int SilentAfter;
    int CloseAfter;
    LinkKind Kind;
    bool Closed;
  };
  for (const Row& row : {Row{5, -1, LinkKind::Tcp, false}, Row{-1, 5, LinkKind::Tcp, true},
                         Row{-1, 5, LinkKind::Serial, false}}) {
    UnitOptions options = InMode(Mode::BootLoader);
    options.SilentAfterSubBlocks = row.SilentAfter;
    options.CloseAfterSubBlocks = row.CloseAfter;
    Bench bench(options, row.Kind);
    ASSERT_EQ(bench.Ask("(DownFW)S0100O"), "(OKAY)A0100A");
    const std::string zeros(32, '0');
    // Five sub-blocks are still answered as usual; the sixth is the first to get nothing.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(bench.Ask(zeros), "A00") << i;
    EXPECT_EQ(bench.Ask(zeros), "");
    // A second of waiting shows that the answer is gone and not merely late.
    EXPECT_EQ(bench.Wait(1s), "");
    // The emptiness test must come first, because back() on an empty vector is undefined. The
    // silent row and the serial row may well have no other action at all.
    const bool closed = !bench.Others.empty() && bench.Others.back() == Action::Kind::Close;
    EXPECT_EQ(closed, row.Closed);
  }
}

TEST(SimUnit, JumpToBootLoaderWaitsTheRestartDelay) {
  UnitOptions options;
  options.RestartDelay = 2000ms;
  Bench bench(options, LinkKind::Tcp);
  EXPECT_EQ(bench.Ask("(JUMPBP)"), "(DONE)");
  // Comparing the whole list also shows that the network goes down at the moment of the command,
  // with no second action beside it.
  EXPECT_EQ(bench.Others, std::vector<Action::Kind>{Action::Kind::NetworkDown});
  // Silent while it restarts.
  bench.Wait(1999ms);
  // This is 1999 ms into a delay of 2000 ms. The single millisecond waited below completes it,
  // which pins the restart to the exact time.
  EXPECT_EQ(bench.Ask("(OpenUB)"), "");
  EXPECT_TRUE(bench.Sim.Restarting());
  bench.Wait(1ms);
  EXPECT_EQ(bench.Others.back(), Action::Kind::NetworkUp);
  EXPECT_EQ(bench.Sim.CurrentMode(), Mode::BootLoader);
  EXPECT_EQ(bench.Ask("(OpenUB)"), "(BOOTLOAD)");
  // The boot loader stays where it is on JUMPBP, and JumpAP goes back after the delay.
  EXPECT_EQ(bench.Ask("(JUMPBP)"), "(DONE)");
  // No time passes between the two requests, so a restart begun by JUMPBP would leave this one
  // unanswered, as it did above.
  EXPECT_EQ(bench.Ask("(OpenUB)"), "(BOOTLOAD)");
  EXPECT_EQ(bench.Ask("(JumpAP)"), "(DONE)");
  bench.Wait(2000ms);
  EXPECT_EQ(bench.Ask("(OpenIP)"), "(MATRIXAPP)");
}

TEST(SimUnit, NetworkSettingsAreSavedAndApplied) {
  UnitOptions options;
  options.RestartDelay = 100ms;
  Bench bench(options, LinkKind::Tcp);
  EXPECT_EQ(bench.Ask("(SaveIP<0A000002>)"), "(DONE)");
  EXPECT_EQ(bench.Ask("(SaveSM<FFFF0000>)"), "(DONE)");
  EXPECT_EQ(bench.Ask("(SaveDG<0A000001>)"), "(DONE)");
  // The port is written low byte first: 901F stands for 0x1F90, which is 8080, just as the initial
  // 1700 stands for 0x0017, which is 23. Addresses run high byte first, so 0A000002 is 10.0.0.2.
  EXPECT_EQ(bench.Ask("(SavePT<901F>)"), "(DONE)");
  EXPECT_EQ(bench.Ask("(SaveIP<0A00>)"), "");  // not an address: not stored
  // Four requests in one piece are answered in order. The first answer also shows that the
  // malformed address left the stored one alone.
  EXPECT_EQ(bench.Ask("(ReadIP)(ReadSM)(ReadDG)(ReadPT)"), "(0A000002)(FFFF0000)(0A000001)(901F)");
  // Saved settings can be read back at once, but the unit goes on listening on the old port until
  // AppNET and the restart delay have passed.
  EXPECT_EQ(bench.Sim.ListenPort(), 23);
  EXPECT_EQ(bench.Ask("(AppNET)"), "(DONE)");
  bench.Wait(100ms);
  // Exactly one down and one up: none of the saves before AppNET touched the network.
  EXPECT_EQ(bench.Others, (std::vector<Action::Kind>{Action::Kind::NetworkDown, Action::Kind::NetworkUp}));
  EXPECT_EQ(bench.Sim.ListenPort(), 8080);
  EXPECT_EQ(bench.Sim.ListenAddress(), (vqsim::Ipv4{10, 0, 0, 2}));

  EXPECT_EQ(bench.Ask("(SaveUN<Hall B>)"), "(DONE)");
  EXPECT_EQ(bench.Ask("(ReadUN)"), "(Hall B)");
}

TEST(SimUnit, MatrixCommandsChangeTheRecords) {
  // One unit serves the whole table, so the order of the rows matters: each status row shows what
  // the commands above it left behind. Moving or inserting a row can change the answers after it.
  Bench bench;
  struct Row {
    const char* Command;
    // Starts with the echo of the command, including its "\r", and ends with "</user>", for
    // refused commands as well.
    const char* Answer;
  };
  // Output 02 goes from I02, M1P0 and V1 to I05, M4P1 and V0 through the route, HFMD, DBGON and
  // the CATPWR command. Output 08 shares only the commands for all outputs, so it keeps M1P0. The
  // E number joins three EDID groups: D02 reads 02, H01 reads 33 (32 + 1) and C08 reads 56 (48 +
  // 8).
  const Row rows[] = {
      {"STMO02\r", "STMO02\r\n?002I02SLG-TV   M1P0H1L1C1D0V1?\r\n?C02I02SNONE    M1P0H0L0C0D0V1?\r\n</user>"},
      {"SPO 02SI05\r", "SPO 02SI05\r\nOutput 02 Select Input 05\r\n</user>"},
      {"STMO02\r", "STMO02\r\n?002I05SLG-TV   M1P0H1L0C0D0V1?\r\n?C02I05SNONE    M1P0H0L0C0D0V1?\r\n</user>"},
      {"SPO02DBGON\r", "SPO02DBGON\r\nOutput 02 DBG ON\r\n</user>"},
      {"SPOACATPWROFF\r", "SPOACATPWROFF\r\nAll Outputs CATPWR OFF\r\n</user>"},
      {"SPO02HFMD\r", "SPO02HFMD\r\nOutput 02 Video Mode Forced DVI\r\n</user>"},
      {"STMO02\r", "STMO02\r\n?002I05SLG-TV   M4P1H1L0C0D0V0?\r\n?C02I05SNONE    M4P1H0L0C0D0V0?\r\n</user>"},
      {"SPOASI02\r", "SPOASI02\r\nAll Outputs Select Input 02\r\n</user>"},
      {"STMO08\r", "STMO08\r\n?008I02SNONE    M1P0H0L0C0D0V0?\r\n?C08I02SNONE    M1P0H0L0C0D0V0?\r\n</user>"},
      {"SPO 09SI01\r", "SPO 09SI01\r\nOut of range\r\n</user>"},
      {"SPO 02SI00\r", "SPO 02SI00\r\nOut of range\r\n</user>"},
      {"SPO 0xSI01\r", "SPO 0xSI01\r\nUnknown Command\r\n</user>"},
      // Port 00 is a port the unit does not have, not the all-ports letter.
      {"SPO00DBGON\r", "SPO00DBGON\r\nOut of range\r\n</user>"},
      {"SPO09HFMA\r", "SPO09HFMA\r\nOut of range\r\n</user>"},
      {"SPCEDID00D01\r", "SPCEDID00D01\r\nOut of range\r\n</user>"},
      {"SPCEDID09H01\r", "SPCEDID09H01\r\nOut of range\r\n</user>"},
      {"STMI03\r", "STMI03\r\n<status_text>?I03E01L1H0V1O0?</status_text>\r\n</user>"},
      {"SPCEDID03D02\r", "SPCEDID03D02\r\n<status_text>Input 03 EDID D02 Succesfully</status_text>\r\n</user>"},
      {"SPCEDID05H01\r", "SPCEDID05H01\r\n<status_text>Input 05 EDID H01 Succesfully</status_text>\r\n</user>"},
      {"SPCEDID06C08\r", "SPCEDID06C08\r\n<status_text>Input 06 EDID C08 Succesfully</status_text>\r\n</user>"},
      {"SPCEDID03D16\r", "SPCEDID03D16\r\nOut of range\r\n</user>"},
      {"STMI03\r", "STMI03\r\n<status_text>?I03E02L1H0V1O0?</status_text>\r\n</user>"},
      {"STMI05\r", "STMI05\r\n<status_text>?I05E33L0H0V0O0?</status_text>\r\n</user>"},
      {"STMI06\r", "STMI06\r\n<status_text>?I06E56L0H0V0O0?</status_text>\r\n</user>"},
      {"STMI09\r", "STMI09\r\nOut of range\r\n</user>"},
      {"PF\r", "PF\r\nPower OFF\r\n</user>"},
      {"SPCFBD\r", "SPCFBD\r\nFront Panel Buttons Disabled\r\n</user>"},
      {"SPCBIRS2\r", "SPCBIRS2\r\nIR Source Sensor\r\n</user>"},
      {"SPCBIRS3\r", "SPCBIRS3\r\nOut of range\r\n</user>"},
      {"STMC\r", "STMC\r\n?P0F0R2?\r\n</user>"},
      {"SPCDF\r", "SPCDF\r\nFactory Default Done\r\n</user>"},
      {"STMC\r", "STMC\r\n?P1F1R1?\r\n</user>"},
      {"STMI06\r", "STMI06\r\n<status_text>?I06E01L0H0V0O0?</status_text>\r\n</user>"},
      {"\r", "\r\n</user>"},
      {"HELLO\r", "HELLO\r\nUnknown Command\r\n</user>"},
  };
  for (const Row& row : rows) EXPECT_EQ(bench.Ask(row.Command), row.Answer) << row.Command;
}

struct Timed {
  Time At;
  std::string Bytes;
};

// Every piece sent in the next span, with the time it was sent, in 10 ms steps.
std::vector<Timed> Watch(Bench& bench, Time span) {
  // A piece gets the time at the end of its 10 ms step, which is exact for anything due on a
  // multiple of 10 ms. Whatever is sent within one step becomes one piece.
  std::vector<Timed> pieces;
  for (Time t{0}; t < span; t += 10ms) {
    std::string bytes = bench.Wait(10ms);
    if (!bytes.empty()) pieces.push_back({bench.Now, bytes});
  }
  return pieces;
}

TEST(SimUnit, EdidForAllInputsComesOneInputEvery300Ms) {
  Bench bench;
  // Only the echo comes at once; the lines for the inputs follow as the clock moves.
  EXPECT_EQ(bench.Ask("SPCEDIDAD15\r"), "SPCEDIDAD15\r\n");
  // A command sent meanwhile waits for the long answer to end.
  EXPECT_EQ(bench.Ask("STMI08\r"), "");
  const auto pieces = Watch(bench, 3s);
  ASSERT_EQ(pieces.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    // The clock stood at zero when the command was sent, so input 1 is due at 300 ms and input 8
    // at 2400 ms, well within the 3 s watched.
    EXPECT_EQ(pieces[i].At, (i + 1) * Unit::kProgressStep);
    const std::string line =
        "<status_text>Input 0" + std::to_string(i + 1) + " EDID D15 Succesfully</status_text>\r\n";
    EXPECT_TRUE(pieces[i].Bytes.starts_with(line)) << pieces[i].Bytes;
  }
  // 16 is the length of "</status_text>" plus "\r\n". The rest of the last piece is the end of the
  // long answer, followed in the same step by the waiting STMI08, which already sees the new EDID
  // 15.
  EXPECT_EQ(pieces[7].Bytes.substr(pieces[7].Bytes.find("</status_text>\r\n") + 16),
            "</user>STMI08\r\n<status_text>?I08E15L0H0V0O0?</status_text>\r\n</user>");
}

TEST(SimUnit, FactoryDefaultWithEdidReportsEachInput) {
  Bench bench;
  // Moves output 01 off its default input, so that the STMO01 check below can show the route was
  // reset.
  bench.Ask("SPO 01SI03\r");
  EXPECT_EQ(bench.Ask("SPCDF05\r"), "SPCDF05\r\n");
  const auto pieces = Watch(bench, 3s);
  // Eight input lines and then the closing line as a ninth piece, whereas the EDID command sends
  // its end together with the eighth input.
  ASSERT_EQ(pieces.size(), 9u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(pieces[i].Bytes, "Input 0" + std::to_string(i + 1) + " Succesfully\r\n");
  }
  EXPECT_EQ(pieces[8].Bytes, "Factory Default Done\r\n</user>");
  // The number in SPCDF counts from zero: 05 gives EDID 06. By the same count 15 would mean 16,
  // which is why it is out of range below although D15 is accepted elsewhere.
  EXPECT_EQ(bench.Ask("STMI04\r"), "STMI04\r\n<status_text>?I04E06L1H0V1O0?</status_text>\r\n</user>");
  EXPECT_TRUE(bench.Ask("STMO01\r").starts_with("STMO01\r\n?001I01S"));
  EXPECT_EQ(bench.Ask("SPCDF15\r"), "SPCDF15\r\nOut of range\r\n</user>");
}

TEST(SimUnit, UnheededAndRefusedCommandsLeaveTheUnitAsItWas) {
  struct Row {
    const char* Name;
    // Beginnings of commands. An unheeded command gets its normal answer but changes nothing in
    // the end; a refused one gets "Out of range", or silence if it is a bracketed request.
    std::vector<std::string> Unheeded, Refused;
    const char* Command;
    const char* Answer;     // what the command gets at once
    const char* Check;      // then asked, after any timed answer has ended
    const char* CheckSays;  // the answer begins so
  };
  // The first two rows use the same option: "SPO 02SI" catches the route of output 02 but must
  // leave output 03 working.
  const Row rows[] = {
      {"a route acknowledged", {"SPO 02SI"}, {}, "SPO 02SI05\r", "SPO 02SI05\r\nOutput 02 Select Input 05\r\n</user>",
       "STMO02\r", "STMO02\r\n?002I02S"},
      {"another output's route still taken", {"SPO 02SI"}, {}, "SPO 03SI05\r",
       "SPO 03SI05\r\nOutput 03 Select Input 05\r\n</user>", "STMO03\r", "STMO03\r\n?003I05S"},
      {"a refused DBG", {}, {"SPO02DBG"}, "SPO02DBGON\r", "SPO02DBGON\r\nOut of range\r\n</user>", "STMO02\r",
       "STMO02\r\n?002I02SLG-TV   M1P0"},
      {"every input's EDID, put back when the answer ends", {"SPCEDIDA"}, {}, "SPCEDIDAD04\r", "SPCEDIDAD04\r\n",
       "STMI05\r", "STMI05\r\n<status_text>?I05E01"},
      {"a name acknowledged", {"(SaveUN"}, {}, "(SaveUN<Hall>)", "(DONE)", "(ReadUN)", "(Studio-A)"},
      {"a name refused", {}, {"(SaveUN"}, "(SaveUN<Hall>)", "", "(ReadUN)", "(Studio-A)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    UnitOptions options;
    options.Unheeded = row.Unheeded;
    options.Refused = row.Refused;
    Bench bench(options);
    EXPECT_EQ(bench.Ask(row.Command), row.Answer);
    for (int i = 0; i < 30; ++i) bench.Wait(100ms);  // a timed answer takes 8 steps of 300 ms
    EXPECT_TRUE(bench.Ask(row.Check).starts_with(row.CheckSays)) << bench.Ask(row.Check);
  }
}

TEST(SimUnit, UnheededTimedAnswerCutShortByARestartLeavesTheUnitAsItWas) {
  UnitOptions options;
  options.Unheeded = {"SPCEDIDA"};
  options.RestartDelay = 1000ms;
  Bench bench(options);
  EXPECT_EQ(bench.Ask("SPCEDIDAD04\r"), "SPCEDIDAD04\r\n");
  // Two of the eight steps are let through, so the restart finds inputs 01 and 02 changed and the
  // others not yet reached.
  EXPECT_EQ(bench.Wait(300ms), "<status_text>Input 01 EDID D04 Succesfully</status_text>\r\n");
  EXPECT_EQ(bench.Wait(300ms), "<status_text>Input 02 EDID D04 Succesfully</status_text>\r\n");
  // A restart before the answer has ended: the inputs it had reached are put back all the same.
  EXPECT_EQ(bench.Ask("(JUMPBP)"), "(DONE)");
  bench.Wait(1000ms);
  // The boot loader does not answer matrix commands, so the unit must return to the application
  // before the inputs can be checked.
  EXPECT_EQ(bench.Ask("(JumpAP)"), "(DONE)");
  bench.Wait(1000ms);
  // 01 and 02 had been reached and 03 had not; all three must read E01, the initial EDID.
  for (const char* input : {"01", "02", "03"}) {
    const std::string ask = std::string("STMI") + input + "\r";
    // H is 1 for input 02 and 0 for the other two from the start, so the expected text picks it by
    // the second digit.
    EXPECT_EQ(bench.Ask(ask), ask + "\n<status_text>?I" + input + "E01L1H" + (input[1] == '2' ? "1" : "0") +
                                  "V1O0?</status_text>\r\n</user>");
  }
}

TEST(SimUnit, ClosedLinksAreForgottenAndTheirIdsNeverComeBack) {
  Bench bench(InMode(Mode::BootLoader), LinkKind::Tcp);
  std::vector<int> ids{bench.Link};
  // Many short connections, as a port scanner or a reconnecting client makes them.
  for (int i = 0; i < 5000; ++i) {
    const int link = bench.Sim.OpenLink(LinkKind::Tcp);
    // One complete request and the start of another, so each link is closed with a half-read
    // request pending.
    bench.Sim.Receive(link, "(OpenIP)(Rea", bench.Now);
    bench.Sim.CloseLink(link);
    ids.push_back(link);
  }
  EXPECT_EQ(bench.Sim.SessionCount(), 1u);
  // Sorting puts equal ids side by side, which is what adjacent_find needs; it returns the end
  // when no two neighbours match.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "an id was given out twice";
  bench.Sim.TakeActions();

  // A closed link hears nothing, and an answer still on its way to it is dropped.
  const int late = bench.Sim.OpenLink(LinkKind::Serial);
  // 16 sub-blocks of 32 hex digits make one full block of 256 bytes.
  bench.Sim.Receive(late, "(DownFW)S0100O" + std::string(16 * 32, '0'), bench.Now);
  bench.Sim.TakeActions();
  bench.Sim.Receive(late, "F", bench.Now);  // its "A" comes when the block is written
  bench.Sim.CloseLink(late);
  bench.Sim.Receive(late, "(OpenUB)", bench.Now);
  bench.Wait(1s);
  EXPECT_TRUE(bench.Sim.TakeActions().empty());
  EXPECT_EQ(bench.Sim.SessionCount(), 1u);
  EXPECT_EQ(bench.Ask("(OpenIP)"), "(BOOTLOAD)");
}

TEST(SimUnit, LinesBehindATimedAnswerAreBoundedAndTheNewestLost) {
  Bench bench;
  const int other = bench.Sim.OpenLink(LinkKind::Tcp);
  ASSERT_EQ(bench.Ask("SPCEDIDAD15\r"), "SPCEDIDAD15\r\n");
  bench.Sim.Receive(other, "STMC\r", bench.Now);  // waits, then its link goes
  std::string lines;
  for (int i = 1; i <= 100; ++i) lines += "STMO0" + std::to_string(i % 8 + 1) + "\r";
  EXPECT_EQ(bench.Ask(lines), "");
  // The other link's STMC already holds one of the 64 places, so 63 of the 100 lines fit and the
  // last 37 are lost.
  EXPECT_EQ(bench.Sim.QueuedLines(), Unit::kMaxQueuedLines);
  // The closed link's line leaves the queue with it; the freed place is not taken by what was lost.
  bench.Sim.CloseLink(other);
  EXPECT_EQ(bench.Sim.QueuedLines(), Unit::kMaxQueuedLines - 1);

  std::string answers;
  for (const Timed& piece : Watch(bench, 3s)) answers += piece.Bytes;
  std::size_t count = 0;
  // Each answer ends with one "</user>", so counting them counts answers; 7 is the length of that
  // tag.
  for (std::size_t at = 0; (at = answers.find("</user>", at)) != std::string::npos; at += 7) ++count;
  // The EDID answer, then the first 63 status lines in order.
  EXPECT_EQ(count, 1 + Unit::kMaxQueuedLines - 1);
  const auto firstStatus = answers.find("STMO");
  ASSERT_NE(firstStatus, std::string::npos);
  EXPECT_EQ(answers.substr(firstStatus, 8), "STMO02\r\n");
  EXPECT_EQ(answers.substr(answers.rfind("STMO"), 8), "STMO08\r\n") << "line 63 ends on output 8";
  EXPECT_EQ(bench.Sim.QueuedLines(), 0u);
  // With the queue empty and the long answer over, a new line is answered at once again.
  EXPECT_EQ(bench.Ask("STMC\r"), "STMC\r\n?P1F1R1?\r\n</user>");
}

TEST(SimUnit, SilentUnitAnswersNothing) {
  UnitOptions options;
  options.Silent = true;
  Bench bench(options);
  // One request of each kind, bracketed and matrix, so neither way of reading input gives an
  // answer.
  EXPECT_EQ(bench.Ask("(OpenUB)STMC\r"), "");
}

TEST(SimUnit, NoiseStaysOutsideTheBrackets) {
  UnitOptions options;
  options.Noise = true;
  Bench bench(options);
  for (int i = 0; i < 20; ++i) {
    const std::string reply = bench.Ask("(ReadDN)");
    // Without this a reply free of noise would pass the checks below and prove nothing.
    ASSERT_GT(reply.size(), std::string("(VERIV-MX88)").size());
    EXPECT_TRUE(reply.ends_with("(VERIV-MX88)")) << reply;
    // The reply proper is 12 characters long, so the first bracket of either kind must be the one
    // that opens it. A client that skips to the first "(" then finds the real answer.
    EXPECT_EQ(reply.find_first_of("()"), reply.size() - 12) << reply;
  }
}

}  // namespace
