// The System page in virtual time, inside a stand-in setup controller: its settings, the two factory
// defaults, and the three timers that share one tick count, one progress frame and one reply text.
#include "settings/setup_system_main.h"

#include <gtest/gtest.h>

#include "res/settings_templates.h"
#include "settings/settings_texts.h"
#include "settings/stand_in_setup.h"

using namespace std::chrono_literals;

namespace vq {
namespace {

// Drives the System page through posted reply pieces, simulated picks and presses, and a manual
// clock, then checks the commands that reach the controller and the text on the result line. A
// pick or "Set" sends its command at once, with no tick needed; the verdict on a reply appears at
// a later 100 ms tick. So the tests post the pieces first, then advance the clock, and count ticks
// exactly to fix the time-outs. Setup keeps the commands it got until Forget() is called, which is
// why table rows clear it before comparing.
class SystemPageTest : public test::PageTest<CSetupSystemMain> {
 protected:
  void Piece(const std::string& text) { Post(WM_SETUP_SYSTEM_REPLY, text.size(), text); }
  void FactoryDefault(int item) {
    Pick(res::kIdcSystemDefaultEdid, item);  // does nothing by itself
    Press(res::kIdcSystemSet);
  }
  bool Running(int timer) { return Loop.TimerPeriod(Page.Id(), timer).has_value(); }
  std::vector<int> Choices() {
    return {Item(res::kIdcSystemPower).Selection(), Item(res::kIdcSystemFrontPanel).Selection(),
            Item(res::kIdcSystemIrSource).Selection()};
  }
};

TEST_F(SystemPageTest, StartsWithItsOwnChoicesAndRegisters) {
  EXPECT_EQ(Choices(), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(Item(res::kIdcSystemIrSource).Items(), (std::vector<std::string>{"Wired", "Sensor"}));
  EXPECT_EQ(Item(res::kIdcSystemDefaultEdid).Items().size(), 15u);
  EXPECT_EQ(Item(res::kIdcSystemDefaultEdid).Selection(), 0);
  EXPECT_EQ(Result(), "");
  EXPECT_EQ(Setup.Slots[WM_SETUP_SYSTEM_REGISTER], Page.Id());
}

TEST_F(SystemPageTest, ActivationReadsTheUnitsSettings) {
  Post(WM_SETUP_SYSTEM_ACTIVATE);
  EXPECT_EQ(Setup.Texts(WM_SETUP_SYSTEM_COMMAND), std::vector<std::string>{"STMC\r"});
  // The record is cut after its front panel field. R1 arrives in the next piece and selects item 0
  // of the IR list, so P0F1R1 ends up as 0, 1, 0.
  Piece("STMC\r\n?P0F1");
  EXPECT_EQ(Choices(), (std::vector<int>{1, 1, 1}));  // shown at the closing "?"
  EXPECT_EQ(Page.RecordsTaken(), 0);
  Piece("R1?\r\n</user>");
  EXPECT_EQ(Choices(), (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(Page.RecordsTaken(), 1);
  // Reading the settings must not leave the timer of a changed setting running.
  EXPECT_FALSE(Running(CSetupSystemMain::TIMER_SETTING));
}

TEST_F(SystemPageTest, EachSettingSendsItsCommand) {
  struct Row {
    int List, Item;
    const char* Want;
  };
  const Row rows[] = {
      {res::kIdcSystemPower, 0, "PF\r"},          {res::kIdcSystemPower, 1, "PN\r"},
      {res::kIdcSystemFrontPanel, 0, "SPCFBD\r"}, {res::kIdcSystemFrontPanel, 1, "SPCFBE\r"},
      {res::kIdcSystemIrSource, 0, "SPCBIRS1\r"}, {res::kIdcSystemIrSource, 1, "SPCBIRS2\r"},
  };
  for (const auto& row : rows) {
    Setup.Forget();
    Pick(row.List, row.Item);
    EXPECT_EQ(Setup.Texts(WM_SETUP_SYSTEM_COMMAND), std::vector<std::string>{row.Want});
  }
}

// Pick() raises the selection change even when item 0 is already chosen, so every row sends "PF"
// again and starts a new wait.
TEST_F(SystemPageTest, ASettingEndsInDoneFailedOrATimeOut) {
  struct Row {
    const char* Name;
    std::string Reply;
    int Ticks;
    const char* Want;
  };
  const Row rows[] = {
      {"confirmed", "PF\r\nPower OFF\r\n</user>", 1, "Done!"},
      {"refused", "SPCBIRS3\r\nOut of range\r\n</user>", 1, "Failed!"},
      {"silent", "", 32, "Failed!"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    Pick(res::kIdcSystemPower, 0);
    if (!row.Reply.empty()) Piece(row.Reply);
    // For a one-tick row this advances nothing: the reply alone must not show the verdict yet. The
    // silent row passes 31 ticks here and fails on the 32nd, after 3.2 seconds.
    Tick(row.Ticks - 1);
    EXPECT_NE(Result(), row.Want);
    Tick();
    EXPECT_EQ(Result(), row.Want);
    EXPECT_FALSE(Running(CSetupSystemMain::TIMER_SETTING));
    EXPECT_EQ(Item(res::kIdcSystemPower).Selection(), 0);  // the choice stays as chosen
  }
}

// "Done" in the second piece is not enough; the page keeps updating until "</user>" arrives. That
// end without the word "Factory" before it counts as a failure.
TEST_F(SystemPageTest, PlainFactoryDefaultNeedsFactoryAndTheEnd) {
  struct Row {
    const char* Name;
    std::vector<std::string> Pieces;
    int Ticks;
    const char* Want;
  };
  const Row rows[] = {
      {"done", {"SPCDF\r\nFactory Default ", "Done\r\n", "</user>"}, 1, "Done!"},
      {"no factory word", {"SPCDF\r\nUnknown Command\r\n</user>"}, 1, "Failed!"},
      {"silent", {}, 32, "Failed!"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    Setup.Forget();
    FactoryDefault(0);
    EXPECT_EQ(Setup.Texts(WM_SETUP_SYSTEM_COMMAND), std::vector<std::string>{"SPCDF\r"});
    // "Set" stays disabled during the run and comes back with either verdict, which also lets the
    // next row press it.
    EXPECT_FALSE(Item(res::kIdcSystemSet).IsEnabled());
    for (std::size_t i = 0; i < row.Pieces.size(); ++i) {
      Piece(row.Pieces[i]);
      // The last piece gets no tick here, so the checks below can see the verdict arrive on
      // exactly the next one.
      if (i + 1 < row.Pieces.size()) {
        Tick();
        EXPECT_TRUE(Result().starts_with("Updating")) << Result();
      }
    }
    Tick(row.Ticks - 1);
    EXPECT_NE(Result(), row.Want);
    Tick();
    EXPECT_EQ(Result(), row.Want);
    EXPECT_TRUE(Item(res::kIdcSystemSet).IsEnabled());
  }
}

TEST_F(SystemPageTest, ConfirmationsCountInOrderOnePerTick) {
  FactoryDefault(1);
  EXPECT_EQ(Setup.Texts(WM_SETUP_SYSTEM_COMMAND), std::vector<std::string>{"SPCDF01\r"});
  Piece("SPCDF01\r\nInput 02 Succesfully\r\n");
  Tick();
  EXPECT_EQ(Result(), UpdatingFrames[0]);  // input 02 waits for input 01
  Piece("Input 01 Succesfully\r\n");
  Tick();
  EXPECT_EQ(Result(), "Input 01:Done!");
  Tick();
  EXPECT_EQ(Result(), "Input 02:Done!");  // found in the text kept since "Set"
  Tick();
  // Frame 1 follows frame 0 although two ticks lie between them: a tick that shows a confirmation
  // does not advance the progress frame.
  EXPECT_EQ(Result(), UpdatingFrames[1]);
}

TEST_F(SystemPageTest, FactoryDefaultWithAnEdidNudgesOnTheTwentiethTickAndFailsOnTheFiftySecond) {
  FactoryDefault(5);
  Tick(19);
  EXPECT_EQ(Setup.CountOf(WM_SETUP_SYSTEM_COMMAND), 1);
  Tick();
  EXPECT_EQ(Setup.Texts(WM_SETUP_SYSTEM_COMMAND), (std::vector<std::string>{"SPCDF05\r", "\r"}));
  // 20 ticks and these 31 make 51, so the run is still alive; the next tick ends it.
  Tick(31);
  EXPECT_TRUE(Result().starts_with("Updating"));
  Tick();
  EXPECT_EQ(Result(), "Factory Default Failed!");
  EXPECT_TRUE(Item(res::kIdcSystemSet).IsEnabled());
  // The carriage return is sent once, not every 20 ticks: the command and one nudge make two.
  EXPECT_EQ(Setup.CountOf(WM_SETUP_SYSTEM_COMMAND), 2);
}

// A setting changed while a factory default runs starts its own timer beside it; both count the same
// ticks, and the setting's reply ends only the setting.
TEST_F(SystemPageTest, TheTimersShareTheirCountAndNoneStopsTheOthers) {
  FactoryDefault(3);
  Tick(15);
  Pick(res::kIdcSystemFrontPanel, 0);  // the shared tick count starts again
  EXPECT_TRUE(Running(CSetupSystemMain::TIMER_DEFAULT_EDID));
  EXPECT_TRUE(Running(CSetupSystemMain::TIMER_SETTING));
  Piece("SPCFBD\r\nFront Panel Buttons Disabled\r\n</user>");
  Tick();
  // The "</user>" that closes the setting's reply must not be taken as the end of the factory
  // default.
  EXPECT_FALSE(Running(CSetupSystemMain::TIMER_SETTING));
  EXPECT_TRUE(Running(CSetupSystemMain::TIMER_DEFAULT_EDID));
  // The factory default counts on from 0: its lone carriage return 20 ticks after the change...
  Setup.Forget();
  // With the tick that ended the setting this makes 19, one short of the nudge.
  Tick(18);
  EXPECT_EQ(Setup.CountOf(WM_SETUP_SYSTEM_COMMAND), 0);
  Tick();
  EXPECT_EQ(Setup.Texts(WM_SETUP_SYSTEM_COMMAND), std::vector<std::string>{"\r"});
  // ... and its failure on the 52nd tick after it.
  Tick(31);
  // Tick 51 since the change, but 66 since "Set": without the restarted count the run would have
  // failed already.
  EXPECT_TRUE(Running(CSetupSystemMain::TIMER_DEFAULT_EDID));
  Tick();
  EXPECT_EQ(Result(), "Factory Default Failed!");
}

TEST_F(SystemPageTest, EnterAndEscMoveTheFocus) {
  test::ExpectEnterAndEscMoveTheFocus(Page, Setup, res::kIdcSystemSet);
}

}  // namespace
}  // namespace vq
