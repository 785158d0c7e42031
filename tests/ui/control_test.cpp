// Control models: edits that grow piece by piece at the caret, under their text limit.
#include <gtest/gtest.h>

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
