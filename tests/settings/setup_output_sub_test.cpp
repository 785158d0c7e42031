// The output page in virtual time, inside a stand-in setup controller: the commands of its controls,
// their progress and results, the status records it shows and the page's own choices.
#include "settings/setup_output_sub.h"

#include <gtest/gtest.h>

#include "res/settings_templates.h"
#include "settings/settings_texts.h"
#include "settings/stand_in_setup.h"

using namespace std::chrono_literals;

namespace vq {
namespace {

class OutputPageTest : public test::PageTest<CSetupOutputSub> {
 protected:
  OutputPageTest() { Setup.Slots[WM_SETUP_OUTPUT_REGISTER] = Page.Id(); }  // as the output host registers it

  void Piece(const std::string& text) { Post(WM_SETUP_OUTPUT_REPLY, text.size(), text); }
  int PushedButton() {
    int pushed = -1;
    for (int k = 0; k < 8; ++k) {
      if (Item(res::kIdcOutputInput1 + k).IsPushed()) pushed = pushed == -1 ? k : -2;
    }
    return pushed;
  }
  // Display, HPD, DDC, link, HDCP of one connector.
  std::string Fields(bool cat) {
    const int hdmi[] = {res::kIdcOutputHdmiDisplay, res::kIdcOutputHdmiHpd, res::kIdcOutputHdmiDdc,
                        res::kIdcOutputHdmiLink, res::kIdcOutputHdmiHdcp};
    const int catIds[] = {res::kIdcOutputCatDisplay, res::kIdcOutputCatHpd, res::kIdcOutputCatDdc,
                          res::kIdcOutputCatLink, res::kIdcOutputCatHdcp};
    std::string out;
    for (int id : cat ? catIds : hdmi) out += Item(id).Text() + "|";
    return out;
  }
  std::string Titles() {
    return Item(res::kIdcOutputInputTitle).Text() + "|" + Item(res::kIdcOutputSettingTitle).Text() + "|" +
           Item(res::kIdcOutputHdmiTitle).Text() + "|" + Item(res::kIdcOutputCatTitle).Text();
  }
};

TEST_F(OutputPageTest, BeforeAnyReplyEveryFieldShowsItsFirstWord) {
  EXPECT_EQ(Fields(false), "NONE|OFF|GOOD|OFF|NONE|");
  EXPECT_EQ(Fields(true), "NONE|OFF|GOOD|OFF|NONE|");
  EXPECT_EQ(Titles(), " Output 01 - Selected Input |Output 01 Setting|HDMI Output 01 Status|CAT5e/6 Output 01 Status");
  EXPECT_EQ(Item(res::kIdcOutputVideoMode).Items(), (std::vector<std::string>{"Auto", "Forced DVI", "Bypass"}));
  EXPECT_EQ(Item(res::kIdcOutputDbg).Items(), (std::vector<std::string>{"OFF", "ON "}));
  EXPECT_EQ(Result(), "");
  EXPECT_TRUE(Setup.Got.empty());
}

TEST_F(OutputPageTest, ATabShowsItsOutputAndAsksForItsStatus) {
  Post(WM_OUTPUT_TAB_SELECT, 2);
  EXPECT_EQ(Titles(), " Output 03 - Selected Input |Output 03 Setting|HDMI Output 03 Status|CAT5e/6 Output 03 Status");
  EXPECT_EQ(Setup.Texts(WM_SETUP_COMMAND), std::vector<std::string>{"STMO03\r"});
  EXPECT_FALSE(Loop.TimerPeriod(Page.Id(), CSetupOutputSub::TIMER_COMMAND));  // a status request shows nothing
  Post(WM_SETUP_OUTPUT_ACTIVATE);
  Press(res::kIdcOutputUpdate);
  EXPECT_EQ(Setup.Texts(WM_SETUP_COMMAND), (std::vector<std::string>{"STMO03\r", "STMO03\r", "STMO03\r"}));
}

TEST_F(OutputPageTest, TheAllTabSendsNothingUntilAControlIsUsed) {
  Post(WM_OUTPUT_TAB_SELECT, 8);
  EXPECT_EQ(Titles(),
            " All Output - Selected Input |All Output Setting|All HDMI Output Status|All CAT5e/6 Output Status");
  EXPECT_EQ(PushedButton(), -1);
  for (int id : {res::kIdcOutputHdmiDisplay, res::kIdcOutputCatHdcp, res::kIdcOutputUpdate}) {
    EXPECT_FALSE(Item(id).IsEnabled()) << id;
  }
  Post(WM_SETUP_OUTPUT_ACTIVATE);
  Press(res::kIdcOutputUpdate);
  EXPECT_TRUE(Setup.Got.empty());
  Press(res::kIdcOutputInput1 + 4);
  EXPECT_EQ(Setup.Texts(WM_SETUP_COMMAND), std::vector<std::string>{"SPOASI05\r"});
  EXPECT_EQ(PushedButton(), 4);
}

TEST_F(OutputPageTest, EachControlSendsItsCommand) {
  struct Row {
    int Tab;
    int Control;  // a list, or an input button
    int Item;
    const char* Want;
  };
  const Row rows[] = {
      {1, res::kIdcOutputInput1 + 4, -1, "SPO 02SI05\r"},
      {0, res::kIdcOutputDbg, 1, "SPO01DBGOFF\r"},  // "ON " sends DBGOFF
      {0, res::kIdcOutputDbg, 0, "SPO01DBGON\r"},
      {0, res::kIdcOutputCatPower, 1, "SPO01CATPWRON\r"},
      {7, res::kIdcOutputCatPower, 0, "SPO08CATPWROFF\r"},
      {3, res::kIdcOutputVideoMode, 0, "SPO04HFMA\r"},
      {3, res::kIdcOutputVideoMode, 1, "SPO04HFMD\r"},
      {3, res::kIdcOutputVideoMode, 2, "SPO04HFMH\r"},
      {8, res::kIdcOutputDbg, 1, "SPOADBGOFF\r"},
      {8, res::kIdcOutputCatPower, 1, "SPOACATPWRON\r"},
      {8, res::kIdcOutputVideoMode, 2, "SPOAHFMH\r"},
  };
  for (const auto& row : rows) {
    Post(WM_OUTPUT_TAB_SELECT, static_cast<std::uintptr_t>(row.Tab));
    Setup.Forget();
    if (row.Item < 0) {
      Press(row.Control);
    } else {
      Pick(row.Control, row.Item);
    }
    EXPECT_EQ(Setup.Texts(WM_SETUP_COMMAND), std::vector<std::string>{row.Want}) << row.Want;
  }
  EXPECT_EQ(std::string("SPO 02SI05\r").size(), 11u);
}

TEST_F(OutputPageTest, ACommandEndsInDoneFailedOrATimeOut) {
  struct Row {
    const char* Name;
    std::vector<std::string> Pieces;
    int Ticks;  // ticks until the result
    const char* Want;
  };
  const Row rows[] = {
      {"confirmed", {"SPO 01SI03\r\nOutput 01 Select Input 03\r\n</us", "er>"}, 1, "Done!"},
      {"refused", {"SPO 01SI03\r\nOut of range\r\n</user>"}, 1, "Failed!"},
      {"silent", {}, 32, "Failed!"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    Press(res::kIdcOutputInput1 + 2);
    for (const auto& piece : row.Pieces) Piece(piece);
    Tick(row.Ticks - 1);
    if (row.Ticks > 1) {
      EXPECT_TRUE(Result().starts_with("Updating")) << Result();
    }
    Tick();
    EXPECT_EQ(Result(), row.Want);
    EXPECT_FALSE(Loop.TimerPeriod(Page.Id(), CSetupOutputSub::TIMER_COMMAND));
    // The choice stays as chosen until a status record says otherwise.
    EXPECT_EQ(PushedButton(), 2);
  }
}

// A unit that streams without end at the page: the answer's words decide the result even when the
// stream pushed them out of the text kept, a word cut in two by the link included, and neither the log
// nor the reply grows past its bound.
TEST_F(OutputPageTest, UnderALongStreamTheResultStaysRightAndTheLogBounded) {
  std::string chatter;
  while (chatter.size() < CSetupOutputSub::kPieceLimit) chatter += "?005I03SLG-TV   M2P1H1L1C1D0V0? dbg hpd 1F\r\n";
  chatter.resize(CSetupOutputSub::kPieceLimit);
  constexpr int kFloodPieces = 2048;  // 2 MB: many times the reply's capacity and the log's scroll-back
  const auto flood = [&] {
    for (int i = 0; i < kFloodPieces; ++i) Piece(chatter);
  };
  struct Row {
    const char* Name;
    std::vector<std::string> Pieces;  // then the flood, all before the page's next tick
    const char* Want;
  };
  const Row rows[] = {
      {"refused, the word cut in two", {"SPO 01SI03\r\nOut of r", "ange\r\n</us", "er>\r\n"}, "Failed!"},
      {"refused, the end first", {"</user>\r\nOut", " of range\r\n"}, "Failed!"},
      {"confirmed, the end cut in two", {"SPO 01SI03\r\nOutput 01 Select Input 03\r\n</", "user>"}, "Done!"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const int answers = Page.AnswersTaken();
    Press(res::kIdcOutputInput1 + 2);
    for (const auto& piece : row.Pieces) Piece(piece);
    flood();
    Tick();
    EXPECT_EQ(Result(), row.Want);
    EXPECT_FALSE(Loop.TimerPeriod(Page.Id(), CSetupOutputSub::TIMER_COMMAND));
    EXPECT_EQ(Page.AnswersTaken(), answers + 1);
    const std::string& log = Item(res::kIdcOutputLog).Text();
    EXPECT_LE(log.size(), CSetupOutputSub::kLogScrollBack);
    EXPECT_GE(log.size(), CSetupOutputSub::kLogScrollBack / 2);
    EXPECT_TRUE(log.ends_with(chatter)) << "the newest text";
  }
  // The stream goes on after the answer: the next command is not taken as answered by what it keeps.
  Press(res::kIdcOutputInput1 + 3);
  flood();
  Tick(31);
  EXPECT_TRUE(Result().starts_with("Updating")) << Result();
  Tick();
  EXPECT_EQ(Result(), "Failed!") << "no answer's end: the time-out";
  EXPECT_GT(Page.RecordsTaken(), kFloodPieces) << "the stream's records are still read";
}

TEST_F(OutputPageTest, ATabChangeStopsTheProgressWhereItIs) {
  Press(res::kIdcOutputInput1 + 1);
  Tick(3);
  const std::string shown = Result();
  EXPECT_EQ(shown, UpdatingFrames[2]);
  Post(WM_OUTPUT_TAB_SELECT, 1);
  Piece("SPO 01SI02\r\nOutput 01 Select Input 02\r\n</user>");
  Tick(40);
  EXPECT_EQ(Result(), shown);
}

TEST_F(OutputPageTest, ARecordForAnotherOutputTakesOverThePage) {
  Post(WM_OUTPUT_TAB_SELECT, 1);
  // A record cut short names output 5 but does not take the page over: the buttons still route output 2.
  Piece("?005I0");
  Piece("x");
  EXPECT_EQ(Titles(), " Output 02 - Selected Input |Output 02 Setting|HDMI Output 02 Status|CAT5e/6 Output 02 Status");
  Setup.Forget();
  Press(res::kIdcOutputInput1 + 2);
  EXPECT_EQ(Setup.Texts(WM_SETUP_COMMAND), std::vector<std::string>{"SPO 02SI03\r"});
  Tick(40);
  Item(res::kIdcOutputLog).SetText("");
  // Both connectors of output 5 in one piece, the HDMI one with video mode digit 2.
  Piece("STMO05\r\n?005I03SLG-TV   M2P1H1L1C1D0V0?\r\n?C05I03SNONE    M2P0H0L0C2D1V1?\r\n</user>");
  EXPECT_EQ(Titles(), " Output 05 - Selected Input |Output 05 Setting|HDMI Output 05 Status|CAT5e/6 Output 05 Status");
  EXPECT_EQ(PushedButton(), 2);
  EXPECT_EQ(Item(res::kIdcOutputVideoMode).Selection(), 0);  // "Auto"
  EXPECT_EQ(Fields(false), "LG-TV   |ON |GOOD|ON |ON |");
  EXPECT_EQ(Fields(true), "NONE    |OFF|BAD |OFF|FAIL|");
  EXPECT_EQ(Item(res::kIdcOutputLog).Text().find("STMO05"), 0u);
  EXPECT_EQ(Page.RecordsTaken(), 2);
  // The digits the page does not show are kept for whoever reads them: the CAT5e/6 record came last.
  EXPECT_EQ(Page.Table().Ports[4].PDigit, 0);
  EXPECT_EQ(Page.Table().Ports[4].VDigit, 1);
  Setup.Forget();
  Press(res::kIdcOutputInput1);
  EXPECT_EQ(Setup.Texts(WM_SETUP_COMMAND), std::vector<std::string>{"SPO 05SI01\r"});
}

TEST_F(OutputPageTest, TheSettingListsShowThePagesOwnChoice) {
  Pick(res::kIdcOutputDbg, 1);
  Pick(res::kIdcOutputCatPower, 1);
  Post(WM_OUTPUT_TAB_SELECT, 1);
  EXPECT_EQ(Item(res::kIdcOutputDbg).Selection(), 0);
  EXPECT_EQ(Item(res::kIdcOutputCatPower).Selection(), 0);
  Post(WM_OUTPUT_TAB_SELECT, 0);
  // A record, whatever its P and V digits, leaves them as chosen.
  Piece("?001I01SNONE    M1P0H0L0C0D0V0?");
  EXPECT_EQ(Item(res::kIdcOutputDbg).Selection(), 1);
  EXPECT_EQ(Item(res::kIdcOutputCatPower).Selection(), 1);
}

TEST_F(OutputPageTest, EnterAndEscMoveTheFocus) {
  test::ExpectEnterAndEscMoveTheFocus(Page, Setup, res::kIdcOutputInput1);
}

}  // namespace
}  // namespace vq
