// Windows and dialogs: the pre-translation chain, modal dialogs and their pages, the keyboard.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "ui/front.h"
#include "ui/misuse.h"
#include "ui/window.h"

using namespace std::chrono_literals;

namespace ui {
void PrintTo(const Rect& r, std::ostream* os) { *os << "{" << r.X << ", " << r.Y << ", " << r.W << ", " << r.H << "}"; }
}  // namespace ui

namespace {

// In these tests a lifetime report is a failure, unless a test collects the reports itself.
const bool kReportsFail = [] {
  ui::SetMisuseHandler([](const std::string& line) { ADD_FAILURE() << line; });
  return true;
}();

std::vector<std::string> g_log;

const ui::DialogTemplate kTop{
    .Id = 10, .Caption = "Top", .Width = 200, .Height = 120, .Style = ui::ds::Caption,
    .Controls = {{ui::ControlKind::Edit, 100, "", {5, 5, 50, 12}},
                 {ui::ControlKind::Static, -1, "label", {5, 20, 50, 8}},
                 {ui::ControlKind::PushButton, 101, "Go", {5, 30, 50, 14}, ui::cs::Default},
                 {ui::ControlKind::PushButton, ui::IDCANCEL, "Cancel", {60, 30, 50, 14}},
                 {ui::ControlKind::Frame, 1003, "", {5, 50, 150, 60}, ui::cs::Hidden}}};
const ui::DialogTemplate kPage{
    .Id = 11, .Width = 150, .Height = 60, .Style = ui::ds::Child | ui::ds::Disabled,
    .Controls = {{ui::ControlKind::Edit, 200, "", {5, 5, 50, 12}},
                 {ui::ControlKind::CheckBox, 201, "Tick", {5, 20, 50, 10}}}};

// Logs what reaches it and can swallow or rewrite messages on their way.
class Logged : public ui::Dialog {
 public:
  Logged(std::string name, const ui::DialogTemplate& t = kTop) : Dialog(t), Name(std::move(name)) {}
  ~Logged() override { Destroy(); }
  std::string Name;
  bool Swallow = false;
  bool EnterToTab = false;

  bool PreTranslateMessage(ui::Message& m) override {
    if (m.Id == ui::WM_KEYDOWN) {
      g_log.push_back(Name + ":key");
      if (EnterToTab && m.WParam == ui::VK_RETURN) m.WParam = ui::VK_TAB;
      return false;
    }
    g_log.push_back(Name + ":pre" + std::to_string(m.WParam));
    if (m.Id == ui::WM_USER + 1) m.WParam += 1;  // each step may change it
    return Swallow;
  }
  void OnMessage(const ui::Message& m) override {
    if (m.Id >= ui::WM_USER) g_log.push_back(Name + ":handle" + std::to_string(m.WParam));
    Dialog::OnMessage(m);
  }

 protected:
  void OnCommand(int id, ui::Notify code) override {
    g_log.push_back(Name + ":cmd" + std::to_string(id));
    Dialog::OnCommand(id, code);
  }
  void OnDestroy() override { g_log.push_back(Name + ":destroy"); }
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { g_log.clear(); }
  ui::ManualClock Clock;
  ui::EventLoop Loop{Clock};
};

TEST_F(WindowTest, PreTranslationWalksTargetParentsThenOwnerChain) {
  Logged menu("menu");
  ASSERT_TRUE(menu.CreateTopLevel(nullptr));
  Logged wizard("wizard");
  ASSERT_TRUE(wizard.CreateTopLevel(&menu));
  Logged page("page", kPage);
  ASSERT_TRUE(page.CreateChild(wizard));
  Logged dialog("dialog");
  ASSERT_TRUE(dialog.CreateTopLevel(&page));  // owned by the page's top-level window
  EXPECT_EQ(dialog.OwnerId(), wizard.Id());

  dialog.Post(ui::WM_USER + 1, 0);
  page.Post(ui::WM_USER + 1, 10);
  Loop.RunPending();
  EXPECT_EQ(g_log, (std::vector<std::string>{"dialog:pre0", "wizard:pre1", "menu:pre2", "dialog:handle3",
                                             "page:pre10", "wizard:pre11", "menu:pre12", "page:handle13"}));
}

TEST_F(WindowTest, SwallowedMessageStopsTheChainAndNeverReachesItsTarget) {
  Logged wizard("wizard");
  ASSERT_TRUE(wizard.CreateTopLevel(nullptr));
  Logged page("page", kPage);
  ASSERT_TRUE(page.CreateChild(wizard));
  wizard.Swallow = true;
  page.Post(ui::WM_USER, 5);
  Loop.RunPending();
  EXPECT_EQ(g_log, (std::vector<std::string>{"page:pre5", "wizard:pre5"}));
}

TEST_F(WindowTest, ModalDialogDisablesOwnerAndIsDestroyedWithItsPagesLastFirst) {
  Logged menu("menu");
  ASSERT_TRUE(menu.CreateTopLevel(nullptr));
  auto wizard = std::make_unique<Logged>("wizard");
  Logged* w = wizard.get();
  int result = 0;
  ui::OpenModal(&menu, std::move(wizard), [&](int r) {
    result = r;
    g_log.push_back("ended");
  });
  ASSERT_TRUE(w->IsCreated());
  EXPECT_TRUE(w->IsVisible());
  EXPECT_FALSE(menu.IsEnabled());
  auto* p1 = new Logged("page1", kPage);
  auto* p2 = new Logged("page2", kPage);
  ASSERT_TRUE(p1->CreateChild(*w));
  ASSERT_TRUE(p2->CreateChild(*w));
  EXPECT_FALSE(p1->IsVisible());  // pages start hidden and disabled
  EXPECT_FALSE(p1->IsEnabled());
  const ui::WindowId id = w->Id();

  w->Command(ui::IDCANCEL);  // ends it; destruction waits until the handler has returned
  EXPECT_TRUE(menu.IsEnabled());
  EXPECT_NE(Loop.Find(id), nullptr);
  Loop.RunPending();
  EXPECT_EQ(Loop.Find(id), nullptr);
  EXPECT_EQ(result, ui::IDCANCEL);
  EXPECT_EQ(g_log, (std::vector<std::string>{"wizard:cmd2", "wizard:destroy", "page2:destroy",
                                             "page1:destroy", "ended"}));
  delete p2;  // page objects outlive their windows
  delete p1;
}

TEST_F(WindowTest, DialogRefusingInitialisationEndsWithoutAResult) {
  struct Refuses : ui::Dialog {
    Refuses() : Dialog(kTop) {}
    bool OnInitDialog() override { return false; }
  };
  Logged menu("menu");
  ASSERT_TRUE(menu.CreateTopLevel(nullptr));
  int result = 0;
  ui::OpenModal(&menu, std::make_unique<Refuses>(), [&](int r) { result = r; });
  Loop.RunPending();
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(menu.IsEnabled());
}

TEST_F(WindowTest, DialogEndingInsideItsRefusedInitialisationStillReportsItsEnd) {
  struct EndsAndRefuses : ui::Dialog {
    EndsAndRefuses() : Dialog(kTop) {}
    bool OnInitDialog() override {
      EndDialog(7);
      return false;
    }
  };
  Logged menu("menu");
  ASSERT_TRUE(menu.CreateTopLevel(nullptr));
  std::vector<int> results;
  ui::OpenModal(&menu, std::make_unique<EndsAndRefuses>(), [&](int r) { results.push_back(r); });
  Loop.RunPending();
  EXPECT_EQ(results, std::vector<int>{7});
  EXPECT_TRUE(menu.IsEnabled());
}

struct KeyCase {
  const char* Name;
  std::uintptr_t Key;
  bool Shift;
  bool EnterToTab;
  bool Consumed;
  std::vector<std::string> Log;
  int FocusControl;  // expected focus afterwards (0: unchanged from the edit 100)
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.Name; }

class KeyboardTest : public WindowTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyboardTest, DefaultKeyHandlingAfterPreTranslation) {
  const KeyCase& c = GetParam();
  Logged top("top");
  ASSERT_TRUE(top.CreateTopLevel(nullptr));
  Logged page("page", kPage);
  ASSERT_TRUE(page.CreateChild(top));
  page.Enable(true);
  page.Show(true);
  page.EnterToTab = c.EnterToTab;
  top.SetFocus(top.Id(), 100);
  g_log.clear();
  EXPECT_EQ(ui::HandleKeyDown(page, c.Key, c.Shift), c.Consumed);
  EXPECT_EQ(g_log, c.Log);
  EXPECT_EQ(top.Focus().ControlId, c.FocusControl ? c.FocusControl : 100);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyboardTest,
    ::testing::Values(
        // Tab walks the top's controls, then the shown page's; labels and hidden frames are skipped.
        KeyCase{"Tab", ui::VK_TAB, false, false, true, {"page:key", "top:key"}, 101},
        KeyCase{"ShiftTabWraps", ui::VK_TAB, true, false, true, {"page:key", "top:key"}, 201},
        KeyCase{"EnterPressesDefault", ui::VK_RETURN, false, false, true, {"page:key", "top:key", "top:cmd101"}, 0},
        KeyCase{"EnterBecomesTab", ui::VK_RETURN, false, true, true, {"page:key", "top:key"}, 101},
        KeyCase{"EscIsCommand2", ui::VK_ESCAPE, false, false, true, {"page:key", "top:key", "top:cmd2"}, 0},
        KeyCase{"OtherKeysGoToTheControl", 'A', false, false, false, {"page:key", "top:key"}, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(WindowTest, TabOrderSkipsHiddenAndDisabledPages) {
  Logged top("top");
  ASSERT_TRUE(top.CreateTopLevel(nullptr));
  Logged page("page", kPage);
  ASSERT_TRUE(page.CreateChild(top));
  auto ids = [&] {
    std::vector<int> out;
    for (const auto& f : ui::TabOrder(top)) out.push_back(f.ControlId);
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<int>{100, 101, ui::IDCANCEL}));
  page.Enable(true);
  page.Show(true);
  EXPECT_EQ(ids(), (std::vector<int>{100, 101, ui::IDCANCEL, 200, 201}));
  top.Item(101).Enable(false);
  EXPECT_EQ(ids(), (std::vector<int>{100, ui::IDCANCEL, 200, 201}));
}

TEST_F(WindowTest, EnterOnADisabledDefaultButtonDoesNothing) {
  Logged top("top");
  ASSERT_TRUE(top.CreateTopLevel(nullptr));
  top.Item(101).Enable(false);
  top.SetFocus(top.Id(), 100);
  g_log.clear();
  EXPECT_TRUE(ui::HandleKeyDown(top, ui::VK_RETURN, false));
  EXPECT_EQ(g_log, (std::vector<std::string>{"top:key"}));
}

// Enter belongs to the focused button only while it can be pressed; a button that was disabled or
// hidden after it got the focus, or whose page is no longer on show, leaves Enter to the default button.
struct EnterCase {
  const char* Name;
  bool OnPage;  // the focus is on the page's button 202, else on the top's Cancel button
  bool ButtonEnabled, ButtonVisible, PageShown, PageEnabled;
  std::string Pressed;
};

void PrintTo(const EnterCase& c, std::ostream* os) { *os << c.Name; }

class EnterTest : public WindowTest, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterTest, FocusedButtonTakesEnterOnlyWhileItCanBePressed) {
  static const ui::DialogTemplate kButtonPage{
      .Id = 12, .Width = 150, .Height = 60, .Style = ui::ds::Child | ui::ds::Disabled,
      .Controls = {{ui::ControlKind::PushButton, 202, "Connect", {5, 5, 50, 14}}}};
  const EnterCase& c = GetParam();
  Logged top("top");
  ASSERT_TRUE(top.CreateTopLevel(nullptr));
  Logged page("page", kButtonPage);
  ASSERT_TRUE(page.CreateChild(top));
  page.Show(c.PageShown);
  page.Enable(c.PageEnabled);
  Logged& owner = c.OnPage ? page : top;
  const int button = c.OnPage ? 202 : ui::IDCANCEL;
  top.SetFocus(owner.Id(), button);
  owner.Item(button).Enable(c.ButtonEnabled);
  owner.Item(button).Show(c.ButtonVisible);
  g_log.clear();
  EXPECT_TRUE(ui::HandleKeyDown(top, ui::VK_RETURN, false));
  ASSERT_FALSE(g_log.empty());
  EXPECT_EQ(g_log.back(), c.Pressed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnterTest,
    ::testing::Values(EnterCase{"FocusedButton", false, true, true, true, true, "top:cmd2"},
                      EnterCase{"FocusedButtonDisabled", false, false, true, true, true, "top:cmd101"},
                      EnterCase{"FocusedButtonHidden", false, true, false, true, true, "top:cmd101"},
                      EnterCase{"ButtonOnShownPage", true, true, true, true, true, "page:cmd202"},
                      EnterCase{"ButtonOnHiddenPage", true, true, true, false, true, "top:cmd101"},
                      EnterCase{"ButtonOnDisabledPage", true, true, true, true, false, "top:cmd101"}),
    [](const auto& info) { return std::string(info.param.Name); });

// An id the window lacks is a mistake in the program: a debug build stops on it and names it; a
// release build hands out a stand-in of that window's own, so the write lands on no real control.
TEST_F(WindowTest, MissingControlFailsLoudlyOrIsADetachedStandIn) {
  Logged top("top");
  ASSERT_TRUE(top.CreateTopLevel(nullptr));
  EXPECT_EQ(top.FindItem(4242), nullptr);
  if (ui::kCheckMisuse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(top.Item(4242), "template 10, .*Logged\\) has no control 4242");
    return;
  }
  top.Item(4242).SetText("nowhere");  // must not crash or land on a real control
  for (const auto& c : top.Controls()) EXPECT_NE(c->Text(), "nowhere");
}

// The dialog keeps a reference to its template, so a temporary one is refused when it is compiled.
static_assert(std::is_constructible_v<ui::Dialog, const ui::DialogTemplate&>);
static_assert(!std::is_constructible_v<ui::Dialog, ui::DialogTemplate&&>);
static_assert(!std::is_constructible_v<ui::Dialog, ui::DialogTemplate>);

// Hears the front's window events.
class MovesFront : public ui::Front {
 public:
  MovesFront() { ui::SetFront(this); }
  ~MovesFront() override { ui::SetFront(nullptr); }
  void WindowMoved(ui::Window& w) override { Moves.push_back(w.Bounds()); }
  std::vector<ui::Rect> Moves;
};

// A page placed over a tab control's display area: the control less its tab strip (on top, or along
// the bottom) and the pane's border, in the parent's client coordinates; the page takes that rectangle.
struct TabCase {
  const char* Name;
  ui::Rect Tab;
  std::uint32_t Style;
  ui::Rect Area;
};

void PrintTo(const TabCase& c, std::ostream* os) { *os << c.Name; }

class TabAreaTest : public WindowTest, public ::testing::WithParamInterface<TabCase> {};

TEST_P(TabAreaTest, PagePlacedOverTheDisplayArea) {
  const auto& c = GetParam();
  const ui::DialogTemplate host{
      .Id = 143, .Width = 300, .Height = 235, .Style = ui::ds::Child,
      .Controls = {{ui::ControlKind::Tab, 1034, "", c.Tab, c.Style}}};
  const ui::DialogTemplate page{.Id = 145, .Width = 100, .Height = 50, .Style = ui::ds::Child};
  Logged top("top");
  ASSERT_TRUE(top.CreateTopLevel(nullptr));
  Logged hostPage("host", host);
  ASSERT_TRUE(hostPage.CreateChild(top));
  Logged child("page", page);
  ASSERT_TRUE(child.CreateChild(hostPage));
  MovesFront front;

  const ui::Rect area = ui::TabDisplayArea(hostPage.Item(1034));
  EXPECT_EQ(area, c.Area);
  child.SetBounds(area);
  EXPECT_EQ(child.Bounds(), c.Area);
  child.MoveWindow(c.Area.X, c.Area.Y, c.Area.W, c.Area.H);  // already there: nothing to tell
  EXPECT_EQ(front.Moves, std::vector<ui::Rect>{c.Area});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TabAreaTest,
    ::testing::Values(
        TabCase{"TabsOnTop", {7, 7, 286, 220}, 0, {9, 21, 282, 204}},
        TabCase{"TabsAlongTheBottom", {0, 0, 283, 204}, ui::cs::TabsBottom, {2, 2, 279, 188}},
        TabCase{"TooSmallForItsStrip", {10, 10, 3, 15}, 0, {12, 24, 0, 0}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(WindowTest, ResizingAndMovingTellTheFrontOncePerChange) {
  Logged top("top");
  ASSERT_TRUE(top.CreateTopLevel(nullptr));
  MovesFront front;
  top.MoveTo(10, 20);
  top.MoveWindow(10, 20, 150, 90);
  top.SetBounds(ui::Rect{10, 20, 150, 90});
  top.MoveTo(10, 20);
  EXPECT_EQ(front.Moves, (std::vector<ui::Rect>{{10, 20, 200, 120}, {10, 20, 150, 90}}));
}

// Lifetime mistakes a debug build reports: a window that outlives its loop, and a window left for a
// base class's destructor (its own OnDestroy never runs). Each report names the window.
class LifetimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    Previous_ = ui::SetMisuseHandler([this](const std::string& line) { Reports.push_back(line); });
  }
  void TearDown() override { ui::SetMisuseHandler(std::move(Previous_)); }
  std::vector<std::string> Reports;

 private:
  ui::MisuseHandler Previous_;
};

// A page class that forgot to destroy itself in its own destructor.
struct Forgetful : ui::Dialog {
  Forgetful() : Dialog(kPage) {}
  void OnDestroy() override { g_log.push_back("forgetful:destroy"); }
};

TEST_F(LifetimeTest, WindowLeftToABaseClassDestructorIsReported) {
  if (!ui::kCheckMisuse) GTEST_SKIP() << "reported in debug builds only";
  ui::ManualClock clock;
  ui::EventLoop loop(clock);
  Logged top("top");
  ASSERT_TRUE(top.CreateTopLevel(nullptr));
  {
    ui::Dialog plain(kPage);  // its own class is the one whose destructor destroys it
    ASSERT_TRUE(plain.CreateChild(top));
    Logged careful("careful", kPage);
    ASSERT_TRUE(careful.CreateChild(top));
    Forgetful forgetful;
    ASSERT_TRUE(forgetful.CreateChild(top));
  }
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_NE(Reports[0].find("(template 11, (anonymous namespace)::Forgetful) is destroyed by a base"),
            std::string::npos)
      << Reports[0];
  EXPECT_EQ(g_log, std::vector<std::string>{"careful:destroy"});
  EXPECT_TRUE(top.Children().empty());
}

TEST_F(LifetimeTest, WindowThatOutlivesItsLoopIsReportedAndCutLoose) {
  if (!ui::kCheckMisuse) GTEST_SKIP() << "reported in debug builds only";
  auto top = std::make_unique<Logged>("top");
  auto page = std::make_unique<Logged>("page", kPage);
  {
    ui::ManualClock clock;
    ui::EventLoop loop(clock);
    ASSERT_TRUE(top->CreateTopLevel(nullptr));
    ASSERT_TRUE(page->CreateChild(*top));
    top->SetTimer(1, 10);
  }
  ASSERT_EQ(Reports.size(), 2u);
  EXPECT_NE(Reports[0].find("(template 11, (anonymous namespace)::Logged) still exists when its event loop ends"),
            std::string::npos)
      << Reports[0];
  EXPECT_NE(Reports[1].find("(template 10, "), std::string::npos) << Reports[1];
  // Cut loose: going away later touches no loop, and no handler runs on a window that no longer exists.
  EXPECT_FALSE(top->IsCreated());
  page.reset();
  top.reset();
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(Reports.size(), 2u);
}

TEST_F(LifetimeTest, ModalDialogsAndWindowsDestroyedInTimeAreNotReported) {
  {
    ui::ManualClock clock;
    ui::EventLoop loop(clock);
    Logged menu("menu");
    ASSERT_TRUE(menu.CreateTopLevel(nullptr));
    // Modal dialogs are taken down whole, also of a class without a Destroy of its own, and also
    // when one is still open as the loop ends.
    auto plain = std::make_unique<ui::Dialog>(kTop);
    ui::Dialog* modal = plain.get();
    ui::OpenModal(&menu, std::move(plain), [](int) {});
    modal->Command(ui::IDCANCEL);
    loop.RunPending();
    ui::OpenModal(&menu, std::make_unique<Forgetful>(), [](int) {});
    Forgetful page;
    ASSERT_TRUE(page.CreateChild(menu));
    page.Destroy();
  }
  EXPECT_TRUE(Reports.empty());
  EXPECT_EQ(g_log, (std::vector<std::string>{"forgetful:destroy", "menu:destroy", "forgetful:destroy"}));
}

}  // namespace
