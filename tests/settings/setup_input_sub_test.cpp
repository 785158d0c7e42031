// The input page in virtual time, inside a stand-in setup controller: what each control sends, the
// progress of "Set", its result and time-out, records that take the page over, and the console.
#include "settings/setup_input_sub.h"

#include <gtest/gtest.h>

#include "res/settings_templates.h"
#include "settings/settings_texts.h"
#include "settings/stand_in_setup.h"

using namespace std::chrono_literals;

namespace vq {
namespace {

class InputPageTest : public test::PageTest<CSetupInputSub> {
 protected:
  InputPageTest() { Setup.Slots[WM_SETUP_INPUT_REGISTER] = Page.Id(); }  // as the input host registers it

  void SelectTab(int index) { Post(WM_INPUT_TAB_SELECT, static_cast<std::uintptr_t>(index)); }
  void Piece(const std::string& text) { Post(WM_SETUP_INPUT_REPLY, text.size(), text); }
  void Choose(int radio, int entry) {
    Press(radio);
    Pick(res::kIdcInputEdidList, entry);
  }
  int CheckedRadio() {
    int checked = -1, count = 0;
    const int radios[] = {res::kIdcInputDefault, res::kIdcInputCopyHdmi, res::kIdcInputCopyCat};
    for (int i = 0; i < 3; ++i) {
      if (Item(radios[i]).Check()) checked = i, ++count;
    }
    return count == 1 ? checked : -2;
  }
  std::string Status() {
    return Item(res::kIdcInputLink).Text() + "|" + Item(res::kIdcInputHdcp).Text() + "|" +
           Item(res::kIdcInputVideo).Text();
  }
  bool Typing(std::uintptr_t key) { return ui::HandleKeyDown(Page, key, false); }
};

TEST_F(InputPageTest, StartsOnInputOneWithTheBuiltInList) {
  EXPECT_EQ(Item(res::kIdcInputEdidTitle).Text(), "Input 01 EDID");
  EXPECT_EQ(Item(res::kIdcInputStatusTitle).Text(), "Input 01 Status");
  EXPECT_EQ(CheckedRadio(), 0);
  const auto& list = Item(res::kIdcInputEdidList);
  ASSERT_EQ(list.Items().size(), 15u);
  EXPECT_EQ(list.Items()[list.Selection()], "1080I 2CH PCM AUDIO");
  EXPECT_EQ(Status(), "OFF|NONE|DVI ");
  EXPECT_EQ(Item(res::kIdcInputConsole).Text(), " ");
  EXPECT_EQ(Item(res::kIdcInputConsole).TextLimit(), 1000000);
  EXPECT_EQ(Result(), "");
  EXPECT_TRUE(Setup.Got.empty());  // nothing is asked before a tab is chosen or the page activated
}

TEST_F(InputPageTest, SetSendsTheChoiceAndShowsProgressUntilTheReply) {
  SelectTab(2);
  EXPECT_EQ(Setup.Params(WM_SETUP_INPUT_STATUS), std::vector<std::uintptr_t>{2});
  Choose(res::kIdcInputCopyCat, 3);
  EXPECT_EQ(Item(res::kIdcInputEdidList).Items()[3], "Copy from CAT5e/6 Output04");
  Press(res::kIdcInputSet);
  EXPECT_EQ(Setup.Texts(WM_SETUP_INPUT_COMMAND), std::vector<std::string>{"SPCEDID03C04\r"});
  EXPECT_FALSE(Item(res::kIdcInputSet).IsEnabled());
  for (int frame : {0, 1, 2, 3, 4, 0, 1}) {
    Tick();
    EXPECT_EQ(Result(), UpdatingFrames[static_cast<std::size_t>(frame)]);
  }
  Piece("SPCEDID03C04\r\n<status_text>Input 03 EDID C04 Succes");
  Tick();
  EXPECT_EQ(Result(), UpdatingFrames[2]);  // half a reply completes nothing
  Piece("fully</status_text>\r\n</user>");
  Tick();
  EXPECT_EQ(Result(), "Done!");
  EXPECT_TRUE(Item(res::kIdcInputSet).IsEnabled());
  EXPECT_FALSE(Loop.TimerPeriod(Page.Id(), CSetupInputSub::TIMER_SET));
}

TEST_F(InputPageTest, ACompletionWithoutSuccessFails) {
  Press(res::kIdcInputSet);
  Piece("SPCEDID01D01\r\n<status_text>Input 01 EDID not written</status_text>\r\n</user>");
  Tick();
  EXPECT_EQ(Result(), "Failed!");
  EXPECT_TRUE(Item(res::kIdcInputSet).IsEnabled());
}

TEST_F(InputPageTest, SilenceNudgesOnTheTenthTickAndFailsOnTheThirtySecond) {
  Press(res::kIdcInputSet);
  Tick(9);
  EXPECT_EQ(Setup.CountOf(WM_SETUP_INPUT_NUDGE), 0);
  Tick();
  EXPECT_EQ(Setup.Texts(WM_SETUP_INPUT_NUDGE), std::vector<std::string>{"\r"});
  Tick(21);
  EXPECT_NE(Result(), "Failed!");
  EXPECT_FALSE(Item(res::kIdcInputSet).IsEnabled());
  Tick();
  EXPECT_EQ(Result(), "Failed!");
  EXPECT_TRUE(Item(res::kIdcInputSet).IsEnabled());
  Tick(40);
  EXPECT_EQ(Setup.CountOf(WM_SETUP_INPUT_NUDGE), 1);
  EXPECT_EQ(Result(), "Failed!");
}

TEST_F(InputPageTest, AllTabAsksNothingAndSetNeedsEightCompletions) {
  SelectTab(8);
  EXPECT_EQ(Setup.CountOf(WM_SETUP_INPUT_STATUS), 0);
  EXPECT_EQ(Item(res::kIdcInputEdidTitle).Text(), "All Input EDID");
  EXPECT_EQ(Item(res::kIdcInputStatusTitle).Text(), "All Input Status");
  for (int id : {res::kIdcInputLink, res::kIdcInputHdcp, res::kIdcInputVideo, res::kIdcInputUpdate}) {
    EXPECT_FALSE(Item(id).IsEnabled()) << id;
  }
  Press(res::kIdcInputUpdate);
  Post(WM_SETUP_INPUT_ACTIVATE);
  EXPECT_EQ(Setup.CountOf(WM_SETUP_INPUT_STATUS), 0);

  Choose(res::kIdcInputDefault, 14);
  EXPECT_EQ(Item(res::kIdcInputEdidList).Items()[14], "DVI 3840x2160@60");
  Press(res::kIdcInputSet);
  EXPECT_EQ(Setup.Texts(WM_SETUP_INPUT_COMMAND), std::vector<std::string>{"SPCEDIDAD15\r"});
  const auto line = [](int input) {
    return "<status_text>Input 0" + std::to_string(input) + " EDID D15 Succesfully</status_text>\r\n";
  };
  for (int input = 1; input <= 7; ++input) {
    Piece(line(input));
    Tick();
    EXPECT_NE(Result(), "Done!") << input;
  }
  Piece(line(8) + "</user>");
  Tick();
  EXPECT_EQ(Result(), "Done!");
}

// Completions that arrive within one tick all count, so a unit that answers the eight inputs at once
// is not reported as failed; and a closing tag the link cut in two still counts once it is whole.
TEST_F(InputPageTest, AllTabCountsEveryCompletionThatArrived) {
  SelectTab(8);
  Press(res::kIdcInputSet);
  std::string burst;
  for (int input = 1; input <= 6; ++input) {
    burst += "<status_text>Input 0" + std::to_string(input) + " EDID D01 Succesfully</status_text>\r\n";
  }
  Piece(burst + "<status_text>Input 07 EDID D01 Succesfully</status_");
  Tick();
  EXPECT_NE(Result(), "Done!");
  Piece("text>\r\n<status_text>Input 08 EDID D01 Succesfully</status_text>\r\n</user>");
  Tick();
  EXPECT_EQ(Result(), "Done!");
}

// The word is the last completion's, read from the text since the one before it, whatever pieces the
// link cut the reply into: the same bytes split at any offset give the same word.
TEST_F(InputPageTest, AllTabWordIsTheLastCompletionsAtEverySplit) {
  const auto line = [](int input, const char* word) {
    return "<status_text>Input 0" + std::to_string(input) + " EDID D01 " + word + "</status_text>\r\n";
  };
  struct Row {
    const char* Name;
    const char* Last;  // the eighth input's word; the seven before succeed
    const char* Result;
  };
  for (const Row& row : {Row{"last fails", "Failed", "Failed!"}, Row{"all succeed", "Succesfully", "Done!"}}) {
    std::string reply;
    for (int input = 1; input <= 7; ++input) reply += line(input, "Succesfully");
    reply += line(8, row.Last) + "</user>";
    for (std::size_t at = 0; at <= reply.size(); ++at) {
      SCOPED_TRACE(std::string(row.Name) + ", split after " + std::to_string(at));
      SelectTab(8);
      Press(res::kIdcInputSet);
      Piece(reply.substr(0, at));
      Tick();
      Piece(reply.substr(at));
      Tick();
      ASSERT_EQ(Result(), row.Result);
    }
  }
}

TEST_F(InputPageTest, ARecordForAnotherInputTakesOverThePage) {
  SelectTab(1);
  Press(res::kIdcInputCopyHdmi);  // input 2's own choice
  // A record cut short names input 6 but does not take the page over: "Set" still speaks for input 2.
  Piece("?I06E0");
  Piece("xx");
  EXPECT_EQ(Item(res::kIdcInputEdidTitle).Text(), "Input 02 EDID");
  Press(res::kIdcInputSet);
  EXPECT_EQ(Setup.Texts(WM_SETUP_INPUT_COMMAND), std::vector<std::string>{"SPCEDID02H01\r"});
  Tick(40);
  Setup.Forget();
  auto& console = Item(res::kIdcInputConsole);
  console.SetText(" ");
  console.SetCaret(0);
  const std::string piece = "<status_text>?I06E51L1H2V1O0?</status_text>";
  Piece(piece);
  EXPECT_EQ(Item(res::kIdcInputEdidTitle).Text(), "Input 06 EDID");
  EXPECT_EQ(Item(res::kIdcInputStatusTitle).Text(), "Input 06 Status");
  EXPECT_EQ(CheckedRadio(), 2);
  EXPECT_EQ(Item(res::kIdcInputEdidList).Items()[Item(res::kIdcInputEdidList).Selection()],
            "Copy from CAT5e/6 Output03");
  EXPECT_EQ(Status(), "ON |FAIL|HDMI");
  // The console's caret sat before its first blank: the line and then the piece went in there.
  EXPECT_EQ(console.Text(), "\r\nInput 06: Updated!\r\n" + piece + " ");
  EXPECT_EQ(Page.RecordsTaken(), 1);
  // The page now speaks for input 6.
  Press(res::kIdcInputSet);
  EXPECT_EQ(Setup.Texts(WM_SETUP_INPUT_COMMAND), std::vector<std::string>{"SPCEDID06C03\r"});
}

TEST_F(InputPageTest, PortChangesShowEachInputsOwnSource) {
  SelectTab(0);
  Choose(res::kIdcInputCopyCat, 5);
  SelectTab(1);
  Choose(res::kIdcInputCopyHdmi, 2);
  SelectTab(0);
  EXPECT_EQ(CheckedRadio(), 2);
  EXPECT_EQ(Item(res::kIdcInputEdidList).Items()[0], "Copy from CAT5e/6 Output01");
  EXPECT_EQ(Item(res::kIdcInputEdidList).Selection(), 5);
  SelectTab(1);
  EXPECT_EQ(CheckedRadio(), 1);
  EXPECT_EQ(Item(res::kIdcInputEdidList).Items()[0], "Copy from HDMI Output01");
  EXPECT_EQ(Item(res::kIdcInputEdidList).Selection(), 2);
  SelectTab(2);  // never chosen: the built-in list
  EXPECT_EQ(CheckedRadio(), 0);
  EXPECT_EQ(Item(res::kIdcInputEdidList).Items().size(), 15u);
  EXPECT_EQ(Item(res::kIdcInputEdidList).Selection(), 0);
}

TEST_F(InputPageTest, ActivationAndUpdateAskForTheInputOnShow) {
  SelectTab(4);
  Post(WM_SETUP_INPUT_ACTIVATE);
  Press(res::kIdcInputUpdate);
  EXPECT_EQ(Setup.Params(WM_SETUP_INPUT_STATUS), (std::vector<std::uintptr_t>{4, 4, 4}));
}

TEST_F(InputPageTest, TypedLinesGoToTheUnit) {
  for (char c : std::string("STMI01")) EXPECT_FALSE(Typing(static_cast<std::uintptr_t>(c)));
  EXPECT_FALSE(Typing(0x08));
  EXPECT_FALSE(Typing('2'));
  EXPECT_FALSE(Typing(0x25));  // an arrow key is not part of the line
  EXPECT_TRUE(Typing(ui::VK_RETURN));  // taken by the console: the wizard's default button stays unpressed
  Loop.AdvanceBy(0ms);
  EXPECT_EQ(Setup.Texts(WM_SETUP_INPUT_COMMAND), std::vector<std::string>{"STMI02\r"});
  EXPECT_EQ(Item(res::kIdcInputConsole).Text(), "\r\n ");
  EXPECT_FALSE(Setup.IsEnded());
  EXPECT_EQ(Page.ConsoleLine(), "");
}

TEST_F(InputPageTest, AFullLineStartsOver) {
  for (std::size_t i = 0; i < CSetupInputSub::kLineLimit; ++i) Typing('A');
  Typing('B');
  EXPECT_EQ(Page.ConsoleLine(), "B");
}

TEST_F(InputPageTest, APieceIsCutToTheCopyItIsKeptIn) {
  Piece(std::string(CSetupInputSub::kPieceLimit + 100, 'x'));
  EXPECT_EQ(Item(res::kIdcInputConsole).Text().size(), CSetupInputSub::kPieceLimit + 1);
}

// A unit that streams without end at the page: the console keeps its newest text within its bound,
// tells how much it dropped, and every answer's end is counted, one cut in two by the link included.
TEST_F(InputPageTest, UnderALongStreamTheConsoleStaysBoundedAndAnswersAreCounted) {
  std::string chatter;
  while (chatter.size() < CSetupInputSub::kPieceLimit) chatter += "hdmi rx 3 lock 1F link up\r\n";
  chatter.resize(CSetupInputSub::kPieceLimit);
  constexpr int kFloodPieces = 256;  // 2.5 MB: many times the console's scroll-back
  std::size_t held = Item(res::kIdcInputConsole).Text().size();  // everything the console ever held
  const auto take = [&](const std::string& piece) {
    Piece(piece);
    held += piece.size();
  };
  const struct {
    const char* Name;
    std::vector<std::string> Pieces;  // then the flood
    int Answers;
  } rows[] = {
      {"an answer's end whole", {"STMC\r\nOK\r\n</user>\r\n"}, 1},
      {"an answer's end cut in two", {"STMC\r\nOK\r\n</us", "er>\r\n"}, 1},
      {"two ends in one piece", {"</user>\r\n</user>"}, 2},
      {"no end", {"STMC\r\nOK\r\n</use"}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const int answers = Page.AnswersTaken();
    for (const auto& piece : row.Pieces) take(piece);
    for (int i = 0; i < kFloodPieces; ++i) take(chatter);
    EXPECT_EQ(Page.AnswersTaken(), answers + row.Answers);
    const std::string& console = Item(res::kIdcInputConsole).Text();
    EXPECT_LE(console.size(), CSetupInputSub::kConsoleScrollBack);
    EXPECT_GE(console.size(), CSetupInputSub::kConsoleScrollBack / 2);
    // The console inserts at its caret, which stays behind the newest text.
    EXPECT_TRUE(console.substr(0, Item(res::kIdcInputConsole).Caret()).ends_with(chatter)) << "the newest text";
    EXPECT_EQ(Page.ConsoleDropped() + console.size(), held);
  }
}

}  // namespace
}  // namespace vq
