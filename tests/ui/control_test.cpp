// Control models: edits that grow piece by piece at the caret, under their text limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/control.h"

namespace {

using Field = ui::Control::Field;

// One insertion into an edit holding Text with its caret at Caret and the given limit.
struct InsertCase {
  const char* Name;
  std::string Text;
  std::size_t Caret;
  int Limit;
  std::size_t Pos;
  std::string Piece;
  std::string After;
  std::size_t CaretAfter;
  ui::Control::Insertion Inserted;  // {0, 0}: nothing went in, and nobody heard of it
};

void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.Name; }

class InsertTest : public ::testing::TestWithParam<InsertCase> {};

TEST_P(InsertTest, InsertsWhatFitsAndCarriesTheCaretAlong) {
  const auto& c = GetParam();
  ui::Control edit(ui::ControlTemplate{.Kind = ui::ControlKind::MultiEdit, .Id = 1013, .Text = c.Text,
                                       .TextLimit = c.Limit});
  edit.SetCaret(c.Caret);
  std::vector<Field> heard;
  std::vector<std::string> textWhenHeard;
  edit.Observe([&](ui::Control& ctl, Field f) {
    heard.push_back(f);
    textWhenHeard.push_back(ctl.Text());
  });
  EXPECT_EQ(edit.InsertText(c.Pos, c.Piece), c.Inserted.Length);
  EXPECT_EQ(edit.Text(), c.After);
  EXPECT_EQ(edit.Caret(), c.CaretAfter);
  if (c.Inserted.Length == 0) {
    EXPECT_TRUE(heard.empty());
    return;
  }
  EXPECT_EQ(heard, std::vector<Field>{Field::TextInserted});
  EXPECT_EQ(textWhenHeard, std::vector<std::string>{c.After});
  EXPECT_EQ(edit.LastInsertion(), c.Inserted);
  // What the front is told is exactly the piece that went in.
  EXPECT_EQ(edit.Text().substr(c.Inserted.Position, c.Inserted.Length),
            c.Piece.substr(0, c.Inserted.Length));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InsertTest,
    ::testing::Values(
        InsertCase{"AtTheCaretMovesItPastThePiece", "abcd", 2, 0, 2, "XY", "abXYcd", 4, {2, 2}},
        InsertCase{"BeforeTheCaretMovesItAlong", "abcd", 3, 0, 1, "XY", "aXYbcd", 5, {1, 2}},
        InsertCase{"AfterTheCaretLeavesIt", "abcd", 1, 0, 3, "XY", "abcXYd", 1, {3, 2}},
        InsertCase{"PastTheEndGoesAtTheEnd", "ab", 0, 0, 99, "XY", "abXY", 0, {2, 2}},
        InsertCase{"CaretAtTheEndFollowsAnAppend", "ab", 2, 0, 2, "\r\nXY", "ab\r\nXY", 6, {2, 4}},
        InsertCase{"CutToTheLimit", "abc", 3, 5, 3, "XYZ", "abcXY", 5, {3, 2}},
        InsertCase{"ExactlyFills", "abc", 0, 5, 0, "XY", "XYabc", 2, {0, 2}},
        InsertCase{"FullEditTakesNothing", "abcde", 5, 5, 5, "X", "abcde", 5, {0, 0}},
        InsertCase{"TextSetPastTheLimitTakesNothing", "abcdefg", 0, 5, 0, "X", "abcdefg", 0, {0, 0}},
        InsertCase{"EmptyPieceIsNoInsertion", "ab", 1, 0, 1, "", "ab", 1, {0, 0}},
        // The cut never splits a character: "é" is two bytes and only one is left.
        InsertCase{"CutKeepsWholeCharacters", "abcd", 4, 5, 4, "\xC3\xA9x", "abcd", 4, {0, 0}},
        InsertCase{"CutBeforeASplitCharacter", "abc", 3, 5, 3, "x\xC3\xA9", "abcx", 4, {3, 1}},
        // A position inside a character goes back to its start.
        InsertCase{"PositionInsideACharacter", "a\xC3\xA9z", 0, 0, 2, "X", "aX\xC3\xA9z", 0, {1, 1}}),
    [](const auto& info) { return std::string(info.param.Name); });

// A console that grows at the caret: replies go in where the user left the caret, what was there
// stays, and a new text starts the caret over.
TEST(ControlTest, ConsoleGrowsAtTheCaretUpToItsLimit) {
  ui::Control console(ui::ControlTemplate{.Kind = ui::ControlKind::MultiEdit, .Id = 1013});
  console.SetTextLimit(1'000'000);
  console.SetText(" ");
  EXPECT_EQ(console.Caret(), 0u);
  const std::string piece(100, 'r');
  std::size_t total = 0;
  while (std::size_t n = console.InsertText(console.Caret(), piece)) total += n;
  EXPECT_EQ(total, 999'999u);
  EXPECT_EQ(console.Text().size(), 1'000'000u);
  EXPECT_EQ(console.Text().back(), ' ');  // the blank it started with is pushed along, never lost
  EXPECT_EQ(console.Caret(), 999'999u);
  EXPECT_EQ(console.LastInsertion(), (ui::Control::Insertion{999'900, 99}));

  std::vector<Field> heard;
  console.Observe([&](ui::Control&, Field f) { heard.push_back(f); });
  console.SetCaret(5);
  console.SetCaret(5);  // no change, nothing to hear
  console.SetCaret(2'000'000);
  EXPECT_EQ(console.Caret(), 1'000'000u);
  console.SetText("new");
  EXPECT_EQ(console.Caret(), 0u);
  EXPECT_EQ(heard, (std::vector<Field>{Field::Caret, Field::Caret, Field::Text}));
}

}  // namespace

// A log under a stream without end: the newest text stays, whole lines from their start, and the text
// never grows past its scroll-back.
TEST(ControlTest, ScrollBackKeepsTheNewestTextInWholeLines) {
  ui::Control log(ui::ControlTemplate{.Kind = ui::ControlKind::MultiEdit, .Id = 1009});
  log.SetScrollBack(1000);
  std::string all;
  std::size_t largest = 0;
  for (int i = 0; i < 5000; ++i) {
    const std::string line = "line " + std::to_string(i) + "\r\n";
    EXPECT_EQ(log.AppendText(line), line.size()) << "a piece goes in whole";
    all += line;
    largest = std::max(largest, log.Text().size());
  }
  EXPECT_LE(largest, 1000u);
  EXPECT_GE(log.Text().size(), 600u) << "at least five eighths of the scroll-back stay";
  EXPECT_TRUE(all.ends_with(log.Text())) << "the newest text, as it came";
  EXPECT_TRUE(log.Text().starts_with("line ")) << "from a line's start";
  EXPECT_TRUE(log.Text().ends_with("line 4999\r\n"));
  EXPECT_EQ(log.Caret(), log.Text().size()) << "a caret at the end stays at the end";
}

// What an insertion costs: the piece, plus now and then a chunk of the text moved to its start. Every
// byte the model moves is counted from what its observers hear; once the text is full its buffer is
// never allocated again.
TEST(ControlTest, AnAppendUnderAScrollBackCostsWhatItInserts) {
  ui::Control log(ui::ControlTemplate{.Kind = ui::ControlKind::MultiEdit, .Id = 1009});
  constexpr std::size_t kScrollBack = 64 * 1024;
  log.SetScrollBack(kScrollBack);
  std::size_t inserted = 0, moved = 0, dropped = 0;
  int drops = 0;
  std::vector<const char*> buffers;
  log.Observe([&](ui::Control& c, Field f) {
    if (f == Field::TextInserted) inserted += c.LastInsertion().Length;
    if (f == Field::HeadDropped) {
      ++drops;
      dropped += c.LastHeadDrop();
      moved += c.Text().size();  // what stays slides to the start
      buffers.push_back(c.Text().data());
    }
  });
  const std::string piece = "?001I01SNONE    M1P0H0L0C0D0V0?\r\n";
  std::size_t appended = 0;
  while (appended < 4 * 1024 * 1024) appended += log.AppendText(piece);
  EXPECT_EQ(inserted, appended) << "each insertion is heard as its piece alone";
  EXPECT_EQ(dropped + log.Text().size(), appended);
  EXPECT_LE(moved, 3 * appended) << "about three bytes moved per byte inserted, never the whole text per piece";
  EXPECT_LE(drops, static_cast<int>(appended / (kScrollBack / 4)) + 1) << "the head goes in chunks";
  ASSERT_GT(buffers.size(), 2u);
  for (std::size_t i = 2; i < buffers.size(); ++i) ASSERT_EQ(buffers[i], buffers[1]) << "no allocation once full";
}

// A drop where no line starts near the mark cuts at a character's start, never inside one nor between
// the two bytes of a line end; a caret in what went goes to the start.
TEST(ControlTest, AScrollBackDropCutsBetweenCharacters) {
  ui::Control log(ui::ControlTemplate{.Kind = ui::ControlKind::MultiEdit, .Id = 1009});
  log.SetScrollBack(100);
  log.AppendText("ab");
  log.SetCaret(1);
  std::string all = "ab";
  for (int i = 0; i < 200; ++i) {
    const std::string piece = i % 2 ? "\xC3\xA9" : "x\xE2\x82\xAC";
    log.AppendText(piece);
    all += piece;
    ASSERT_LE(log.Text().size(), 100u);
    ASSERT_NE(static_cast<unsigned char>(log.Text().front()) & 0xC0, 0x80) << "inside a character";
  }
  EXPECT_TRUE(all.ends_with(log.Text()));
  EXPECT_EQ(log.Caret(), 0u);

  ui::Control lines(ui::ControlTemplate{.Kind = ui::ControlKind::MultiEdit, .Id = 1009});
  lines.SetScrollBack(8);
  lines.AppendText("abcd\r");
  lines.AppendText("\nhijkl");  // the mark falls between "\r" and "\n": the cut goes past the line end
  EXPECT_EQ(lines.Text(), "hijkl");
}
