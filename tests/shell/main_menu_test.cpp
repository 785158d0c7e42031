// The main menu and the application's start-up: the About item, the three buttons, Esc, sockets.
#include <signal.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "res/shell_templates.h"
#include "shell/main_menu_dlg.h"
#include "shell/reduvov_app.h"
#include "ui/front.h"
#include "ui/services.h"

namespace {

// Notes which dialogs come up, by template id.
class OpenedDialogs : public ui::Front {
 public:
  // Registering in the constructor and clearing in the destructor ties the front to this object's
  // life, so it must exist before the first window a case wants to see in Ids.
  OpenedDialogs() { ui::SetFront(this); }
  ~OpenedDialogs() override { ui::SetFront(nullptr); }
  void WindowCreated(ui::Window& w) override {
    if (auto* d = dynamic_cast<ui::Dialog*>(&w)) Ids.push_back(d->Template().Id);
  }
  std::vector<int> Ids;
};

const ui::DialogTemplate kFakeWizard{.Id = 900, .Caption = "Fake", .Width = 50, .Height = 50};

class MainMenuTest : public ::testing::Test {
 protected:
  // The first action counts its calls in Built and makes a new dialog; the second is left empty,
  // which is how a case gets a menu without a setup wizard. The lambda holds this, so a menu must
  // not outlive the fixture.
  vq::MainMenuActions Actions() {
    return {[this] {
              ++Built;
              return std::make_unique<ui::Dialog>(kFakeWizard);
            },
            {}};
  }
  // The dialog that is open over the menu, if any.
  ui::Dialog* Top(ui::Dialog& menu) {
    // The search counts on windows opened later getting higher ids, and covers the 49 ids after
    // the menu's. An ended dialog may still be found in the loop until pending work has run, hence
    // the IsEnded test.
    for (ui::WindowId id = menu.Id() + 1; id < menu.Id() + 50; ++id) {
      auto* d = dynamic_cast<ui::Dialog*>(Loop.Find(id));
      if (d && d->OwnerId() == menu.Id() && !d->IsEnded()) return d;
    }
    return nullptr;
  }

  ui::ManualClock Clock;
  // Loop is built on Clock, so Clock has to stay declared above it: members are constructed in
  // this order and destroyed in reverse.
  ui::EventLoop Loop{Clock};
  OpenedDialogs Opened;
  int Built = 0;
};

struct SysCase {
  const char* Name;
  std::uintptr_t Command;
  bool About;
};

void PrintTo(const SysCase& c, std::ostream* os) { *os << c.Name; }

class MainMenuSysCommandTest : public MainMenuTest, public ::testing::WithParamInterface<SysCase> {};

TEST_P(MainMenuSysCommandTest, OnlyTheAboutCommandsOpenTheAboutBox) {
  vq::CVAReduvovDlg menu(Actions());
  ASSERT_TRUE(menu.CreateTopLevel(nullptr));
  menu.SysCommand(GetParam().Command);
  Loop.RunPending();
  // The menu is itself a dialog and comes up first, so its id heads the list in either outcome.
  std::vector<int> expected{vq::res::kIddMainMenu};
  if (GetParam().About) expected.push_back(vq::res::kIddAboutBox);
  EXPECT_EQ(Opened.Ids, expected);
}

// The cases fix that the low four bits of a command do not count: 31 without them is 16, the About
// command, while 32 keeps its value and is something else.
INSTANTIATE_TEST_SUITE_P(Cases, MainMenuSysCommandTest,
                         ::testing::Values(SysCase{"Exactly16", 16, true}, SysCase{"LowBitsIgnored", 31, true},
                                           SysCase{"Next16Block", 32, false}, SysCase{"Zero", 0, false},
                                           SysCase{"Minimise", 0xF020, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MainMenuTest, NoAboutTextMeansNoAboutItem) {
  vq::CVAReduvovDlg menu(Actions(), "");
  ASSERT_TRUE(menu.CreateTopLevel(nullptr));
  EXPECT_EQ(menu.AboutItemText(), "");
  // The command is sent although the menu has no such item; without a text it must open nothing.
  menu.SysCommand(vq::kIdmAbout);
  EXPECT_EQ(Opened.Ids, std::vector<int>{vq::res::kIddMainMenu});
  EXPECT_EQ(vq::CVAReduvovDlg(Actions()).AboutItemText(), "&About VQ-VELKOR9 Device Manager");
}

TEST_F(MainMenuTest, F1OnTheMenuIsAboutButNotWhileAWindowIsOpenOverIt) {
  vq::CVAReduvovDlg menu(Actions());
  ASSERT_TRUE(menu.CreateTopLevel(nullptr));
  ui::HandleKeyDown(menu, ui::VK_F1, false);
  ui::Dialog* about = Top(menu);
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->Template().Id, vq::res::kIddAboutBox);
  ui::HandleKeyDown(*about, ui::VK_F1, false);  // reaches the menu as the owner: not for it
  about->Command(ui::IDOK);
  Loop.RunPending();
  // An About box opened by the second F1 would show here as a third id.
  EXPECT_EQ(Opened.Ids, (std::vector<int>{vq::res::kIddMainMenu, vq::res::kIddAboutBox}));
  EXPECT_TRUE(menu.IsEnabled());
}

TEST_F(MainMenuTest, EachPressBuildsAFreshWindowAndTheMenuStays) {
  vq::CVAReduvovDlg menu(Actions());
  ASSERT_TRUE(menu.CreateTopLevel(nullptr));
  // Two rounds tell a fresh window from a kept one: with a kept one Built would still be 1 in
  // round 2.
  for (int round = 1; round <= 2; ++round) {
    menu.Command(1000);
    ui::Dialog* wizard = Top(menu);
    ASSERT_NE(wizard, nullptr);
    EXPECT_FALSE(menu.IsEnabled());
    wizard->Command(ui::IDCANCEL);
    // The menu is checked as enabled only after the pending work has run, since that is what
    // completes the closing.
    Loop.RunPending();
    EXPECT_EQ(Built, round);
    EXPECT_TRUE(menu.IsEnabled());
  }
  menu.Command(1001);  // no setup wizard handed in: nothing happens
  EXPECT_EQ(Top(menu), nullptr);
  menu.Command(1002);
  ui::Dialog* support = Top(menu);
  ASSERT_NE(support, nullptr);
  EXPECT_EQ(support->Template().Id, vq::res::kIddSupport);
  ui::HandleKeyDown(*support, ui::VK_RETURN, false);  // "Thank You!" is the default button
  Loop.RunPending();
  EXPECT_EQ(Top(menu), nullptr);
  EXPECT_FALSE(menu.IsEnded());
}

TEST_F(MainMenuTest, EscEndsTheMenuAndWithItTheProgram) {
  // The second argument stands in for the socket start and reports success, so this case touches
  // no real sockets.
  vq::CVAReduvovApp app(Actions(), [] { return true; });
  bool ended = false;
  ASSERT_TRUE(app.InitInstance([&] { ended = true; }));
  auto* menu = dynamic_cast<ui::Dialog*>(Loop.Find(app.MainWindow()));
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->IsVisible());
  EXPECT_EQ(app.AboutItemText(), "&About VQ-VELKOR9 Device Manager");
  ui::HandleKeyDown(*menu, ui::VK_ESCAPE, false);
  Loop.RunPending();
  EXPECT_TRUE(ended);
  EXPECT_EQ(app.MainWindow(), 0u);
}

TEST_F(MainMenuTest, SocketStartFailureShowsItsMessageAndOpensNothing) {
  // Nothing below is handed this object, so it has to be constructed before InitInstance to catch
  // the message.
  ui::RecordingMessageBoxService boxes;
  vq::CVAReduvovApp app(Actions(), [] { return false; });
  bool ended = false;
  EXPECT_FALSE(app.InitInstance([&] { ended = true; }));
  Loop.RunPending();
  EXPECT_EQ(boxes.Texts, std::vector<std::string>{"Windows sockets initialization failed."});
  EXPECT_TRUE(Opened.Ids.empty());
  // The end callback belongs to a menu that was open; a failed start reports through the return
  // value alone.
  EXPECT_FALSE(ended);
}

TEST_F(MainMenuTest, SocketStartUpIgnoresBrokenPipes) {
  ASSERT_TRUE(vq::StartSockets());
  struct sigaction now {};
  // With a null new action sigaction only reports the current one. Ignoring SIGPIPE makes a write
  // to a closed connection return an error, where the default action would end the process.
  ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

}  // namespace
