// The setup wizard's second page with its real settings tabs, on the simulated unit behind a serial
// port: the page on top reads the unit once the link answers, and a routing button changes the unit.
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

}  // namespace
}  // namespace vq::test
