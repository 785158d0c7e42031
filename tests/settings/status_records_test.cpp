// The three status record parsers: every record split at every offset reads as the whole record does,
// and the two ways of going on after a misfit or a whole record (the input parser gives up on the rest
// of the piece, the others read on).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/input_status_record.h"
#include "settings/output_status_record.h"
#include "settings/settings_texts.h"
#include "settings/system_status_record.h"

namespace vq {
namespace {

// What a parser left behind: its table and the slots it closed records for, in order.
template <class Table>
struct Outcome {
  Table Tables;
  std::vector<int> Closed;
  bool operator==(const Outcome&) const = default;
};

struct InputRig {
  InputStatusTable Table;
  std::vector<int> Closed;
  InputStatusRecord Parser{Table, [this](int slot) { Closed.push_back(slot); }};
};

struct OutputRig {
  OutputStatusTable Table;
  std::vector<int> Closed;
  OutputStatusRecord Parser{Table, [this](int slot) { Closed.push_back(slot); }};
};

struct SystemRig {
  SystemStatus Status;
  std::vector<int> Closed;
  SystemStatusRecord Parser{Status, [this] { Closed.push_back(0); }};
};

// Feeds the pieces to a fresh rig; the rig starts from `before`.
template <class Rig, class Table>
Outcome<Table> FeedPieces(const std::vector<std::string>& pieces, const Table& before, Table Rig::*field) {
  Rig rig;
  rig.*field = before;
  for (const auto& piece : pieces) rig.Parser.Feed(piece);
  return {rig.*field, rig.Closed};
}

// Every way of cutting the text in two, the empty ends included.
std::vector<std::vector<std::string>> Splits(const std::string& text) {
  std::vector<std::vector<std::string>> out;
  for (std::size_t at = 0; at <= text.size(); ++at) out.push_back({text.substr(0, at), text.substr(at)});
  return out;
}

InputPortStatus In(EdidSource source, int entry, int link, int hdcp, int video, int other = 0) {
  return {source, entry, link, hdcp, video, other};
}

struct InputRow {
  const char* Name;
  std::string Text;
  int Slot;  // the input the record names, where its fields go
  InputPortStatus Want;
  bool Closes;  // a whole record: it also puts its input on show
};

TEST(InputStatusRecord, ReadsTheSameAtEverySplit) {
  // Slot 5 holds a copy from CAT5e/6 output 3 beforehand, so a code that names nothing shows it kept.
  InputStatusTable before;
  before.Ports[5] = In(EdidSource::CatOutput, 2, 0, 0, 0);
  const InputRow rows[] = {
      {"reply around a record", "STMI03\r\n<status_text>?I03E02L1H0V1O0?</status_text>\r\n</user>\r\n", 2,
       In(EdidSource::BuiltIn, 1, 1, 0, 1), true},
      {"hdmi copy 01", "?I01E33L0H1V0O1?", 0, In(EdidSource::HdmiOutput, 0, 0, 1, 0, 1), true},
      {"cat copy 08", "?I08E56L1H2V1O0?", 7, In(EdidSource::CatOutput, 7, 1, 2, 1), true},
      {"hdmi list, no entry", "?I02E41L0H0V0O0?", 1, In(EdidSource::HdmiOutput, 8, 0, 0, 0), true},
      {"built-in list, no entry", "?I02E00L0H0V0O0?", 1, In(EdidSource::BuiltIn, -1, 0, 0, 0), true},
      {"built-in 13", "?I06E13L1H0V1O0?", 5, In(EdidSource::BuiltIn, 12, 1, 0, 1), true},
      {"built-in 15", "?I06E15L1H0V1O0?", 5, In(EdidSource::BuiltIn, 14, 1, 0, 1), true},
      {"code 16 keeps the choice", "?I06E16L1H0V1O0?", 5, In(EdidSource::CatOutput, 2, 1, 0, 1), true},
      {"code 32 keeps the choice", "?I06E32L0H1V0O0?", 5, In(EdidSource::CatOutput, 2, 0, 1, 0), true},
      // Broken at the HDCP digit: what came before it is stored, nothing closes, and the input on show
      // stays the one it was: a half record must not move what the page's buttons act on.
      {"broken record", "?I06E33L1H7V1O0?", 5, In(EdidSource::HdmiOutput, 0, 1, 0, 0), false},
      {"tens digit above 5", "?I06E60L1H0V1O0?", 5, In(EdidSource::CatOutput, 2, 0, 0, 0), false},
      {"cut after the input", "?I06E0xx", 5, In(EdidSource::CatOutput, 2, 0, 0, 0), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    Outcome<InputStatusTable> want{before, {}};
    if (row.Closes) want.Tables.Current = row.Slot;
    want.Tables.Ports[static_cast<std::size_t>(row.Slot)] = row.Want;
    if (row.Closes) want.Closed = {row.Slot};
    for (const auto& pieces : Splits(row.Text)) {
      SCOPED_TRACE("split after " + std::to_string(pieces[0].size()));
      EXPECT_EQ((FeedPieces<InputRig>(pieces, before, &InputRig::Table)), want);
    }
  }
}

TEST(InputStatusRecord, GivesUpOnThePieceAtAMisfitOrAfterOneRecord) {
  const InputStatusTable fresh;
  const std::string record = "?I03E02L1H0V1O0?";
  const std::string other = "?I05E34L1H1V1O1?";
  // "?X" breaks at the X and the record behind it in the same piece is never looked at.
  EXPECT_EQ((FeedPieces<InputRig>({"?X" + record}, fresh, &InputRig::Table)), (Outcome<InputStatusTable>{fresh, {}}));
  // The next piece is read from its first character.
  auto next = FeedPieces<InputRig>({"?X", record}, fresh, &InputRig::Table);
  EXPECT_EQ(next.Closed, std::vector<int>{2});
  // Of two records in one piece only the first is taken; the second, in a piece of its own, is.
  auto two = FeedPieces<InputRig>({record + other}, fresh, &InputRig::Table);
  EXPECT_EQ(two.Closed, std::vector<int>{2});
  EXPECT_EQ(two.Tables.Ports[4], InputPortStatus{});
  auto apart = FeedPieces<InputRig>({record, other}, fresh, &InputRig::Table);
  EXPECT_EQ(apart.Closed, (std::vector<int>{2, 4}));
  EXPECT_EQ(apart.Tables.Ports[4], In(EdidSource::HdmiOutput, 1, 1, 1, 1, 1));
  EXPECT_EQ(apart.Tables.Current, 4);
}

TEST(InputStatusRecord, ResetForgetsAHalfReadRecord) {
  InputRig rig;
  rig.Parser.Feed("?I03E0");
  rig.Parser.Reset();
  rig.Parser.Feed("2L1H0V1O0?");
  EXPECT_TRUE(rig.Closed.empty());
  EXPECT_EQ(rig.Table.Ports[2].Link, 0);
}

TEST(EdidCode, NamesAListAndAnEntry) {
  struct Row {
    int Code;
    std::optional<EdidChoice> Want;
  };
  const Row rows[] = {
      {0, EdidChoice{EdidSource::BuiltIn, -1}},     {1, EdidChoice{EdidSource::BuiltIn, 0}},
      {15, EdidChoice{EdidSource::BuiltIn, 14}},    {16, std::nullopt},
      {32, std::nullopt},                           {33, EdidChoice{EdidSource::HdmiOutput, 0}},
      {40, EdidChoice{EdidSource::HdmiOutput, 7}},  {41, EdidChoice{EdidSource::HdmiOutput, 8}},
      {49, EdidChoice{EdidSource::CatOutput, 0}},   {56, EdidChoice{EdidSource::CatOutput, 7}},
  };
  for (const auto& row : rows) EXPECT_EQ(DecodeEdidCode(row.Code), row.Want) << row.Code;
  // The names the two examples point at.
  EXPECT_EQ(EdidNames(EdidSource::HdmiOutput)[0], "Copy from HDMI Output01");
  EXPECT_EQ(EdidNames(EdidSource::CatOutput)[7], "Copy from CAT5e/6 Output08");
  EXPECT_EQ(EdidNames(EdidSource::BuiltIn)[1], "1080I PCM,DTS/DOLBY");
  EXPECT_EQ(EdidNames(EdidSource::BuiltIn).size(), 15u);
}

OutputPortStatus Out(int routed, int mode, OutputConnectorStatus hdmi, OutputConnectorStatus cat, int p = 0, int v = 0) {
  OutputPortStatus port;
  port.RoutedInput = routed;
  port.VideoMode = mode;
  port.PDigit = p;
  port.VDigit = v;
  port.Hdmi = std::move(hdmi);
  port.Cat = std::move(cat);
  return port;
}

struct OutputRow {
  const char* Name;
  std::string Text;
  std::vector<int> Closed;
  int Slot;
  OutputPortStatus Want;
};

TEST(OutputStatusRecord, ReadsTheSameAtEverySplit) {
  const OutputConnectorStatus none;
  const std::string hdmi5 = "?005I03SLG-TV   M3P1H1L1C1D0V0?";
  const std::string cat5 = "?C05I04SNONE    M1P0H0L0C2D1V1?";
  const OutputRow rows[] = {
      {"hdmi record in a reply", "STMO05\r\n" + hdmi5 + "\r\n</user>\r\n", {4}, 4,
       Out(2, 2, {"LG-TV   ", 1, 1, 1, 0}, none, 1, 0)},
      // Both kinds in one piece: both are taken; the later one routes and sets the mode, P and V for both.
      {"both connectors", hdmi5 + "\r\n" + cat5, {4, 4}, 4,
       Out(3, 0, {"LG-TV   ", 1, 1, 1, 0}, {"NONE    ", 0, 0, 2, 1}, 0, 1)},
      {"name holding ?", "?003I01SA?B?C?D?M1P0H1L0C0D0V0?", {2}, 2, Out(0, 0, {"A?B?C?D?", 1, 0, 0, 0}, none)},
      {"mode 2 is auto", "?001I08S12345678M2P0H0L1C0D0V0?", {0}, 0, Out(7, 0, {"12345678", 0, 1, 0, 0}, none)},
      {"mode 4 is forced dvi", "?001I08S12345678M4P0H0L1C0D0V0?", {0}, 0, Out(7, 1, {"12345678", 0, 1, 0, 0}, none)},
      // The input parser would stop at the X; this one reads on and takes the record.
      {"?X before a record", "?X" + hdmi5, {4}, 4, Out(2, 2, {"LG-TV   ", 1, 1, 1, 0}, none, 1, 0)},
      // Broken at the HDCP digit: the name, HPD and link are stored; nothing closes and output 1 stays
      // on show.
      {"broken record", "?C07I02SSONY-TV M3P0H1L1C5D0V0?", {}, 6, Out(1, 2, none, {"SONY-TV ", 1, 1, 0, 0})},
      {"cut after the output", "?005I0x", {}, 4, OutputPortStatus{}},
      // The "?" that breaks a record does not open one: this reads nothing at all.
      {"? breaks a record", "??005I03SLG-TV   M3P1H1L1C1D0V0?", {}, 0, OutputPortStatus{}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    Outcome<OutputStatusTable> want{{}, row.Closed};
    if (!row.Closed.empty()) want.Tables.Current = row.Slot;
    want.Tables.Ports[static_cast<std::size_t>(row.Slot)] = row.Want;
    for (const auto& pieces : Splits(row.Text)) {
      SCOPED_TRACE("split after " + std::to_string(pieces[0].size()));
      EXPECT_EQ((FeedPieces<OutputRig>(pieces, OutputStatusTable{}, &OutputRig::Table)), want);
    }
  }
}

TEST(OutputStatusRecord, LooksAtTheFirst1024CharactersOfAPiece) {
  const std::string record = "?001I02SNONE    M1P0H0L0C0D0V0?";
  // A record that begins past the limit is not seen.
  OutputRig late;
  late.Parser.Feed(std::string(1024, ' ') + record);
  EXPECT_TRUE(late.Closed.empty());
  // One that runs over it is left open and finished by the next piece.
  OutputRig across;
  across.Parser.Feed(std::string(1024 - 10, ' ') + record);
  EXPECT_TRUE(across.Closed.empty());
  across.Parser.Feed(record.substr(10));
  EXPECT_EQ(across.Closed, std::vector<int>{0});
  EXPECT_EQ(across.Table.Ports[0].RoutedInput, 1);
}

struct SystemRow {
  const char* Name;
  std::string Text;
  int Closes;
  SystemStatus Want;
};

TEST(SystemStatusRecord, ReadsTheSameAtEverySplit) {
  const SystemRow rows[] = {
      {"reply around a record", "STMC\r\n?P0F1R1?\r\n</user>\r\n", 1, {0, 1, 0}},
      {"two records", "?P0F0R1?junk?P1F0R2?", 2, {1, 0, 1}},
      {"misfit, then a record", "?P2F1R1? ?P0F0R1?", 1, {0, 0, 0}},
      // Broken at the IR digit: power and front panel are stored.
      {"broken record", "?P0F0R3?", 0, {0, 0, 1}},
      {"IR source 0 is out of range", "?P0F0R0?", 0, {0, 0, 1}},
      {"? breaks a record", "??P0F0R1?", 0, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const Outcome<SystemStatus> want{row.Want, std::vector<int>(static_cast<std::size_t>(row.Closes), 0)};
    for (const auto& pieces : Splits(row.Text)) {
      SCOPED_TRACE("split after " + std::to_string(pieces[0].size()));
      EXPECT_EQ((FeedPieces<SystemRig>(pieces, SystemStatus{}, &SystemRig::Status)), want);
    }
  }
}

// Records whose every field is wrong, as a unit with a fault might send them: a wrong field is where
// a record ends, so a table already filled keeps what it held and nothing is closed.
TEST(StatusRecords, ARecordWithEveryFieldWrongLeavesTheTablesAsTheyWere) {
  InputStatusTable inputs;
  inputs.Ports[5] = In(EdidSource::CatOutput, 2, 1, 1, 1);
  inputs.Current = 5;
  for (const std::string text : {"?IxxExxLxHxVxOx?", "?I99E99L9H9V9O9?", "?I-1E-1L-H-V-O-?",
                                 "?I\x01\x02" "E\xff\xfeL\x80H\x7fV O ?"}) {
    SCOPED_TRACE(text);
    for (const auto& pieces : Splits(text)) {
      EXPECT_EQ((FeedPieces<InputRig>(pieces, inputs, &InputRig::Table)), (Outcome<InputStatusTable>{inputs, {}}));
    }
  }
  OutputStatusTable outputs;
  outputs.Ports[4] = Out(2, 2, {"LG-TV   ", 1, 1, 1, 0}, {});
  outputs.Current = 4;
  for (const std::string text : {"?xxxIxxSxxxxxxxxMxPxHxLxCxDxVx?", "?999I99S((((((((M9P9H9L9C9D9V9?",
                                 "?-01I-1S\x01\x02\x03\x04\x05\x06\x07\x08M-P-H-L-C-D-V-?"}) {
    SCOPED_TRACE(text);
    for (const auto& pieces : Splits(text)) {
      EXPECT_EQ((FeedPieces<OutputRig>(pieces, outputs, &OutputRig::Table)), (Outcome<OutputStatusTable>{outputs, {}}));
    }
  }
  const SystemStatus system{0, 0, 0};
  for (const std::string text : {"?PxFxRx?", "?P9F9R9?", "?P-F-R-?", "?p1f1r1?"}) {
    SCOPED_TRACE(text);
    for (const auto& pieces : Splits(text)) {
      EXPECT_EQ((FeedPieces<SystemRig>(pieces, system, &SystemRig::Status)), (Outcome<SystemStatus>{system, {}}));
    }
  }
}

TEST(SettingsTexts, ProgressFramesKeepTheirWidth) {
  for (const auto frame : UpdatingFrames) EXPECT_EQ(frame.size(), 13u) << frame;
  EXPECT_EQ(UpdatingFrames[0], "Updating.    ");
  EXPECT_EQ(UpdatingFrames[4], "Updating.....");
}

}  // namespace
}  // namespace vq
