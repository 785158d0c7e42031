// The setup wizard's second page with its real settings tabs, on the simulated unit behind a serial
// port: the page on top reads the unit once the link answers, and each page's settings change the unit
// and show its records and confirmations as they come through the controller.
#include "res/settings_templates.h"
#include "setup/setup_test_fixture.h"

namespace vq::test {
namespace {

class SetupPage2Test : public ::testing::Test {
 private:
  WorkingFolder Folder_;

 protected:
  void OpenOnPage2() {
    Env.AddSerialUnit("/dev/ttyUSB0");
    auto wizard = std::make_unique<CSetupMain>([this] { return Env.MakeSerialDevice(); }, Env.Sockets());
    auto page2 = std::make_unique<CSetupSub2>();
    Page2 = page2.get();
    wizard->AddPage(std::make_unique<CSetupSub1>(), res::kIddSetupSub1);
    wizard->AddPage(std::move(page2), res::kIddSetupSub2);
    Wizard = wizard.get();
    ui::OpenModal(nullptr, std::move(wizard));
    Env.RunUntilIdle();
    ASSERT_TRUE(AdvanceUntil([&] { return Wizard->SetupState() == CSetupMain::kIdle; }));
    Wizard->Command(kWizardNextId);
    Env.RunUntilIdle();
  }
  bool AdvanceUntil(const std::function<bool()>& done, int limitMs = 20000) {
    for (int i = 0; i < limitMs && !done(); ++i) Env.AdvanceBy(std::chrono::milliseconds(1));
    return done();
  }
  void ChooseTab(ui::Dialog& host, int index) {
    host.Item(res::kIdcSettingsTab).SetSelection(index);
    host.Command(res::kIdcSettingsTab, ui::Notify::TabSelChange);
    Env.RunUntilIdle();
  }
  const std::string& Written() { return Env.Port("/dev/ttyUSB0").Written(); }
  std::string Result(ui::Dialog& page) { return page.Item(res::kIdcSettingsResult).Text(); }
  void Press(ui::Dialog& page, int id) {
    page.Command(id, ui::Notify::Clicked);
    Env.RunUntilIdle();
  }
  void Pick(ui::Dialog& page, int list, int item) {
    page.Item(list).SetSelection(item);
    page.Command(list, ui::Notify::SelChange);
    Env.RunUntilIdle();
  }
  // Ticks of the pages' 100 ms timers.
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) Env.AdvanceBy(std::chrono::milliseconds(100));
  }

  LinkEnvironment Env;
  CSetupMain* Wizard = nullptr;
  CSetupSub2* Page2 = nullptr;
};

TEST_F(SetupPage2Test, TheNetworkTabComesFirstAndIsReadOnceTheLinkAnswers) {
  OpenOnPage2();
  EXPECT_EQ(Page2->Item(res::kIdcSettingsTab).Items(),
            (std::vector<std::string>{"TCP/IP", "Input Control", "Output Control", "System"}));
  EXPECT_TRUE(Page2->Tabs().TcpIp().IsVisible());
  EXPECT_FALSE(Page2->Tabs().System().IsVisible());
  EXPECT_EQ(Written().find("(ReadMC)"), std::string::npos);
  // The first answer after page 2 came up refreshes the page on top, as if it had just been chosen.
  ASSERT_TRUE(AdvanceUntil([&] { return Page2->Tabs().TcpIp().Item(res::kIdcNetPort).Text() == "23"; }));
  EXPECT_EQ(Page2->Tabs().TcpIp().Item(res::kIdcNetMac[5]).Text(), "5E");
}

// After the link is chosen again, the unit's first answer refreshes the tab on show, not the first tab.
TEST_F(SetupPage2Test, AfterAReconnectTheTabOnShowIsReadAgain) {
  OpenOnPage2();
  ChooseTab(*Page2, 2);
  ASSERT_TRUE(AdvanceUntil([&] { return Written().find("STMO01\r") != std::string::npos; }));
  const std::size_t mark = Written().size();
  Wizard->Post(WM_SET_LINK, 0);  // as page 1 does when USB is chosen again
  Env.RunUntilIdle();
  ASSERT_TRUE(AdvanceUntil([&] { return Written().find("STMO01\r", mark) != std::string::npos; }, 5000))
      << Written().substr(mark);
  EXPECT_EQ(Written().find("(ReadMC)", mark), std::string::npos) << Written().substr(mark);
}

TEST_F(SetupPage2Test, ARoutingButtonChangesTheUnitAndThePageSaysDone) {
  OpenOnPage2();
  ChooseTab(*Page2, 2);
  EXPECT_TRUE(Page2->Tabs().Output().IsVisible());
  EXPECT_FALSE(Page2->Tabs().TcpIp().IsVisible());
  CSetupOutputSub& output = Page2->Tabs().Output().Sub();
  ChooseTab(Page2->Tabs().Output(), 1);  // output 02
  ASSERT_TRUE(AdvanceUntil([&] { return output.Table().Ports[1].Hdmi.Display == "LG-TV   "; }));
  EXPECT_EQ(output.Table().Ports[1].RoutedInput, 1);  // the unit starts with each output on its own input

  output.Command(res::kIdcOutputInput1 + 4, ui::Notify::Clicked);  // input 5
  Env.RunUntilIdle();
  ASSERT_TRUE(AdvanceUntil([&] { return Result(output) == "Done!"; }, 4000));
  EXPECT_NE(Written().find("SPO 02SI05\r"), std::string::npos);

  // The unit's next status record says the same.
  output.Command(res::kIdcOutputUpdate, ui::Notify::Clicked);
  Env.RunUntilIdle();
  const std::size_t records = Written().find("STMO02\r");
  ASSERT_TRUE(AdvanceUntil([&] { return Written().rfind("STMO02\r") != records; }, 2000));
  Env.AdvanceBy(std::chrono::milliseconds(500));
  EXPECT_EQ(output.Table().Ports[1].RoutedInput, 4);
  EXPECT_TRUE(output.Item(res::kIdcOutputInput1 + 4).IsPushed());
}

TEST_F(SetupPage2Test, AnInputTabShowsTheUnitsRecordOfItsInput) {
  OpenOnPage2();
  ChooseTab(*Page2, 1);
  CSetupInputSub& input = Page2->Tabs().Input().Sub();
  ChooseTab(Page2->Tabs().Input(), 1);  // input 02
  ASSERT_TRUE(AdvanceUntil(
      [&] { return input.Item(res::kIdcInputConsole).Text().find("Input 02: Updated!") != std::string::npos; },
      2000));
  // The unit's input 2 has a source with HDCP.
  EXPECT_EQ(input.Item(res::kIdcInputLink).Text(), "ON ");
  EXPECT_EQ(input.Item(res::kIdcInputHdcp).Text(), "ON  ");
  EXPECT_EQ(input.Item(res::kIdcInputVideo).Text(), "HDMI");
}

TEST_F(SetupPage2Test, TheAllInputTabCopiesAnEdidToEveryInputAndEndsInDone) {
  OpenOnPage2();
  ChooseTab(*Page2, 1);
  CSetupInputSub& input = Page2->Tabs().Input().Sub();
  Env.AdvanceBy(std::chrono::milliseconds(500));  // input 1's record, which would take the page over
  ChooseTab(Page2->Tabs().Input(), 8);            // all inputs
  EXPECT_EQ(input.Item(res::kIdcInputEdidTitle).Text(), "All Input EDID");
  const std::size_t mark = Written().size();
  Press(input, res::kIdcInputCopyHdmi);
  Pick(input, res::kIdcInputEdidList, 1);
  Press(input, res::kIdcInputSet);
  ASSERT_TRUE(AdvanceUntil([&] { return Result(input) == "Done!"; }, 4000)) << Result(input);
  // Each completion starts the count of silent ticks again, so no lone carriage return was needed.
  EXPECT_EQ(Written().substr(mark), "SPCEDIDAH02\r");
}

TEST_F(SetupPage2Test, AnOutputTabShowsBothConnectorsAndARoutingShowsItsHdcp) {
  OpenOnPage2();
  ChooseTab(*Page2, 2);
  CSetupOutputSub& output = Page2->Tabs().Output().Sub();
  const auto fields = [&](bool cat) {
    const int hdmi[] = {res::kIdcOutputHdmiDisplay, res::kIdcOutputHdmiHpd, res::kIdcOutputHdmiDdc,
                        res::kIdcOutputHdmiLink, res::kIdcOutputHdmiHdcp};
    const int catIds[] = {res::kIdcOutputCatDisplay, res::kIdcOutputCatHpd, res::kIdcOutputCatDdc,
                          res::kIdcOutputCatLink, res::kIdcOutputCatHdcp};
    std::string out;
    for (int id : cat ? catIds : hdmi) out += output.Item(id).Text() + "|";
    return out;
  };
  ASSERT_TRUE(AdvanceUntil([&] { return output.Table().Ports[0].Hdmi.Display == "LG-TV   "; }));
  EXPECT_EQ(fields(false), "LG-TV   |ON |GOOD|ON |NONE|");
  EXPECT_EQ(fields(true), "NONE    |OFF|GOOD|OFF|NONE|");
  Press(output, res::kIdcOutputInput1 + 1);  // input 2 to output 1
  ASSERT_TRUE(AdvanceUntil([&] { return Result(output) == "Done!"; }, 4000)) << Result(output);
  Press(output, res::kIdcOutputUpdate);
  ASSERT_TRUE(AdvanceUntil([&] { return output.Table().Ports[0].RoutedInput == 1; }, 2000));
  Env.AdvanceBy(std::chrono::milliseconds(500));
  EXPECT_EQ(fields(false), "LG-TV   |ON |GOOD|ON |ON |");  // input 2 carries HDCP
}

// The unit confirms the eight inputs 300 ms apart; each shows in turn, then "Finish!" a tick later.
// A second factory default on the same page counts its inputs from the first again.
TEST_F(SetupPage2Test, AFactoryDefaultWithAnEdidConfirmsTheInputsInOrder) {
  OpenOnPage2();
  ChooseTab(*Page2, 3);
  CSetupSystemMain& system = Page2->Tabs().System();
  Env.AdvanceBy(std::chrono::milliseconds(500));
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const std::size_t mark = Written().size();
    Pick(system, res::kIdcSystemDefaultEdid, 14);
    Press(system, res::kIdcSystemSet);
    std::vector<std::string> shown;
    for (int i = 0; i < 40 && !system.Item(res::kIdcSystemSet).IsEnabled(); ++i) {
      Tick();
      if (!Result(system).starts_with("Updating") && (shown.empty() || shown.back() != Result(system))) {
        shown.push_back(Result(system));
      }
    }
    EXPECT_EQ(Written().substr(mark), "SPCDF14\r");
    EXPECT_EQ(shown, (std::vector<std::string>{"Input 01:Done!", "Input 02:Done!", "Input 03:Done!",
                                               "Input 04:Done!", "Input 05:Done!", "Input 06:Done!",
                                               "Input 07:Done!", "Input 08:Done!", "Finish!"}));
    EXPECT_FALSE(Env.Loop().TimerPeriod(system.Id(), CSetupSystemMain::TIMER_DEFAULT_EDID).has_value());
  }
}

TEST_F(SetupPage2Test, TheSystemTabChangesTheUnitAndReadsItBack) {
  OpenOnPage2();
  ChooseTab(*Page2, 3);
  CSetupSystemMain& system = Page2->Tabs().System();
  Env.AdvanceBy(std::chrono::milliseconds(500));
  Pick(system, res::kIdcSystemIrSource, 0);
  ASSERT_TRUE(AdvanceUntil([&] { return Result(system) == "Done!"; }, 4000)) << Result(system);
  // Shown again, the page reads what the unit now has.
  const std::size_t mark = Written().size();
  ChooseTab(*Page2, 2);
  ChooseTab(*Page2, 3);
  Env.AdvanceBy(std::chrono::milliseconds(500));
  EXPECT_NE(Written().find("STMC\r", mark), std::string::npos) << Written().substr(mark);
  EXPECT_EQ(system.Item(res::kIdcSystemPower).Selection(), 1);
  EXPECT_EQ(system.Item(res::kIdcSystemFrontPanel).Selection(), 1);
  EXPECT_EQ(system.Item(res::kIdcSystemIrSource).Selection(), 0);
  Pick(system, res::kIdcSystemDefaultEdid, 0);
  Press(system, res::kIdcSystemSet);
  ASSERT_TRUE(AdvanceUntil([&] { return Result(system) == "Done!"; }, 4000)) << Result(system);
}

}  // namespace
}  // namespace vq::test
