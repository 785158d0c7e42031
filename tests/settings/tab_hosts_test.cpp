// The settings tabs and the port-tab hosts: which pages exist and where they go, who hears of a tab
// change, and what the sub pages are told.
#include <gtest/gtest.h>

#include "res/settings_templates.h"
#include "settings/main_tab_ctrl.h"
#include "settings/stand_in_setup.h"

using namespace std::chrono_literals;

namespace vq {
namespace {

// Stands in for the wizard's second page: the tab control and the four settings pages.
class StandInPage2 : public ui::Dialog {
 public:
  static inline const ui::DialogTemplate kTemplate{
      .Id = 143, .Width = 300, .Height = 234, .Style = ui::ds::Child,
      .Controls = {{ui::ControlKind::Tab, res::kIdcSettingsTab, "", {7, 7, 286, 220}}}};
  StandInPage2() : Dialog(kTemplate) {}
  // Destroyed here, in the body, because members go after it: the window is taken down while Tabs
  // still exists.
  ~StandInPage2() override { Destroy(); }
  CMainTabCtrl Tabs{*this};

 protected:
  // The order matters: labels, then pages, then the first page shown. ShowPage is called directly
  // and not through OnSelChange, so the controller gets no tab-changed message at start-up. A
  // failed CreatePages makes the dialog's own initialisation fail.
  bool OnInitDialog() override {
    Tabs.InsertTabs();
    if (!Tabs.CreatePages()) return false;
    Tabs.ShowPage(0);
    return true;
  }
  void OnCommand(int controlId, ui::Notify code) override {
    if (controlId == res::kIdcSettingsTab && code == ui::Notify::TabSelChange) return Tabs.OnSelChange();
    Dialog::OnCommand(controlId, code);
  }
};

class TabsTest : public ::testing::Test {
 protected:
  TabsTest() {
    Page2.CreateChild(Setup);
    Page2.Show(true);
    Loop.AdvanceBy(0ms);
  }
  // Works for the main tabs and the port tabs alike, as both use the same control id. The
  // selection is set before the command because OnSelChange gets no index and has to take it from
  // the control.
  void ChooseTab(ui::Dialog& host, int index) {
    host.Item(res::kIdcSettingsTab).SetSelection(index);
    host.Command(res::kIdcSettingsTab, ui::Notify::TabSelChange);
    Loop.AdvanceBy(0ms);
  }
  std::vector<bool> Shown() {
    std::vector<bool> out;
    for (int i = 0; i < CMainTabCtrl::kPages; ++i) out.push_back(Page2.Tabs.Page(i).IsVisible());
    return out;
  }

  // Declared in order of need: Loop holds on to Clock, and Page2 is a child of Setup. Destruction
  // runs the other way, so the page goes first and the clock last.
  ui::ManualClock Clock;
  ui::EventLoop Loop{Clock};
  test::StandInSetup Setup;
  StandInPage2 Page2;
};

TEST_F(TabsTest, TheNetworkPageIsShownFirstAndNobodyIsToldYet) {
  EXPECT_EQ(Page2.Item(res::kIdcSettingsTab).Items(),
            (std::vector<std::string>{"TCP/IP", "Input Control", "Output Control", "System"}));
  EXPECT_EQ(Shown(), (std::vector<bool>{true, false, false, false}));
  // The tab control is {7, 7, 286, 220}; the page sits 2 in from its left and 14 down from its
  // top, and is 4 narrower and 16 lower in height.
  EXPECT_EQ(Page2.Tabs.Page(0).Bounds(), (ui::Rect{9, 21, 282, 204}));
  EXPECT_EQ(Setup.CountOf(WM_SETUP_TAB_CHANGED), 0);
  // Every page that takes replies has registered the window that takes them.
  EXPECT_EQ(Setup.Slots[WM_SETUP_NET_REGISTER], Page2.Tabs.TcpIp().Id());
  EXPECT_EQ(Setup.Slots[WM_SETUP_INPUT_REGISTER], Page2.Tabs.Input().Sub().Id());
  EXPECT_EQ(Setup.Slots[WM_SETUP_OUTPUT_REGISTER], Page2.Tabs.Output().Sub().Id());
  EXPECT_EQ(Setup.Slots[WM_SETUP_SYSTEM_REGISTER], Page2.Tabs.System().Id());
}

TEST_F(TabsTest, ChoosingATabTellsTheControllerThenShowsThePage) {
  ChooseTab(Page2, 3);
  EXPECT_EQ(Setup.Params(WM_SETUP_TAB_CHANGED), std::vector<std::uintptr_t>{3});
  EXPECT_EQ(Shown(), (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(Page2.Tabs.Page(3).Bounds(), Page2.Tabs.Page(0).Bounds());
  ChooseTab(Page2, 1);
  // The recorder keeps earlier messages, so the first choice, 3, still stands before the 1.
  EXPECT_EQ(Setup.Params(WM_SETUP_TAB_CHANGED), (std::vector<std::uintptr_t>{3, 1}));
  EXPECT_EQ(Shown(), (std::vector<bool>{false, true, false, false}));
}

TEST_F(TabsTest, PortTabsRunAlongTheBottomUnderTheirSubPage) {
  ui::Dialog* hosts[] = {&Page2.Tabs.Input(), &Page2.Tabs.Output()};
  for (ui::Dialog* host : hosts) {
    const auto& tab = host->Item(res::kIdcSettingsTab);
    EXPECT_EQ(tab.Items(), (std::vector<std::string>{" 01 ", " 02 ", " 03 ", " 04 ", " 05 ", " 06 ", " 07 ", " 08 ",
                                                      " ALL "}));
    EXPECT_TRUE(tab.Style() & ui::cs::TabsBottom);
    EXPECT_EQ(tab.Selection(), 0);
  }
  // In a host of 282 by 204, the sub page ends at 2 + 188 = 190, which leaves 14 below it for the
  // tabs.
  EXPECT_EQ(Page2.Tabs.Input().Sub().Bounds(), (ui::Rect{2, 2, 279, 188}));
  // Visible in its own right, even though the input page that hosts it is still hidden behind the
  // network page.
  EXPECT_TRUE(Page2.Tabs.Input().Sub().IsVisible());
  EXPECT_EQ(Page2.Tabs.Output().Sub().Bounds(), (ui::Rect{2, 2, 279, 188}));
}

TEST_F(TabsTest, APortTabTellsOnlyItsSubPage) {
  // Indexes count from 0, so 8 is the ninth tab, " ALL ".
  ChooseTab(Page2.Tabs.Input(), 8);
  auto& sub = Page2.Tabs.Input().Sub();
  EXPECT_EQ(sub.Item(res::kIdcInputEdidTitle).Text(), "All Input EDID");
  EXPECT_FALSE(sub.Item(res::kIdcInputUpdate).IsEnabled());
  ChooseTab(Page2.Tabs.Output(), 4);
  // Index 4 is port 05. The list holds this text alone, so the input choice before it added no
  // WM_SETUP_COMMAND.
  EXPECT_EQ(Setup.Texts(WM_SETUP_COMMAND), std::vector<std::string>{"STMO05\r"});
  EXPECT_EQ(Setup.CountOf(WM_SETUP_TAB_CHANGED), 0);
  EXPECT_TRUE(Page2.Tabs.Output().Sub().IsVisible());
}

}  // namespace
}  // namespace vq
