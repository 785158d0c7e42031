// vqmanager on a real X server with a window manager, read and driven as a technician meets it: the
// title bars show the templates' captions, the dialogs cannot be resized, a new window has the keyboard
// without a click, Esc and Enter do what the templates say, and the main menu ignores the user while a
// dialog of it is open. A screenshot of the whole screen for each window goes to the screenshot folder.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "manager_fixture.h"
#include "res/download_templates.h"
#include "res/setup_templates.h"
#include "res/shell_templates.h"
#include "ui/message.h"

namespace x11test {
namespace {

namespace res = vq::res;

// Fixed in size: the program asks the window manager for one size only, and the window has it.
void ExpectFixedSize(const XDesktop& desktop, XWindow w, const std::string& what) {
  const SizeHints hints = desktop.Hints(w);
  const auto at = desktop.Geometry(w);
  ASSERT_TRUE(hints.Min && hints.Max && at) << what << ": no size hints or no geometry";
  EXPECT_EQ(*hints.Min, *hints.Max) << what << " can be resized";
  EXPECT_EQ(*hints.Max, std::make_pair(at->W, at->H)) << what << " is not at its fixed size";
}

class DesktopTest : public ManagerFixture {};

TEST_F(DesktopTest, MainMenuShowsItsCaptionHasTheKeyboardAtOnceAndEndsWithEsc) {
  ASSERT_TRUE(StartManager()) << "vqmanager showed no window";
  const std::string caption = res::MainMenuTemplate().Caption;
  EXPECT_EQ(Desktop.Title(Menu), caption);
  EXPECT_EQ(Desktop.LegacyTitle(Menu), caption);
  ExpectFixedSize(Desktop, Menu, "the main menu");
  ASSERT_TRUE(Desktop.WaitUntilFocused(Menu)) << "the main menu never got the keyboard";
  EXPECT_TRUE(Desktop.Screenshot("main_menu"));
  EXPECT_TRUE(EndWithEsc()) << "Esc on a freshly started main menu did not end the program";
}

// A window the main menu opens: how the technician opens it, the keys that must leave it open (a
// field of it is read back afterwards, which also shows the keys were handled), and how it closes.
struct OpenedWindow {
  const char* Name;
  const char* Screenshot;
  const ui::DialogTemplate& (*Template)();
  std::function<bool(const XDesktop&, XWindow menu)> Open;
  std::vector<std::string> KeysThatKeepItOpen;
  const ui::DialogTemplate& (*Page)();  // where the field read back is, or null
  int Field;
  std::function<bool(const XDesktop&, XWindow w)> Close;
};

bool PressKey(const XDesktop& desktop, const char* key) {
  desktop.Key(key);
  return true;
}

const OpenedWindow kOpenedWindows[] = {
    // The first picture button has the focus on start, so Enter presses it.
    {"FirmwareWizardByEnter", "firmware_wizard", res::DownloadMainTemplate,
     [](const XDesktop& d, XWindow) { return PressKey(d, "Return"); },
     {"Escape", "Return"}, res::DownloadSub1Template, res::kIdcDownloadBootVersion,
     [](const XDesktop& d, XWindow w) { return d.ClickControl(w, res::DownloadMainTemplate(), ui::IDCANCEL); }},
    {"SetupWizardByClick", "setup_wizard", res::SetupMainTemplate,
     [](const XDesktop& d, XWindow menu) { return d.ClickControl(menu, res::MainMenuTemplate(), 1001); },
     {"Escape", "Return"}, res::SetupSub1Template, res::kIdcSetupDeviceName,
     [](const XDesktop& d, XWindow w) { return d.ClickControl(w, res::SetupMainTemplate(), ui::IDCANCEL); }},
    // The About box is the system menu's item; F1 asks for it too.
    {"AboutBoxByF1", "about", res::AboutBoxTemplate,
     [](const XDesktop& d, XWindow) { return PressKey(d, "F1"); }, {}, nullptr, 0,
     [](const XDesktop& d, XWindow) { return PressKey(d, "Escape"); }},
    {"SupportByClick", "support", res::SupportTemplate,
     [](const XDesktop& d, XWindow menu) { return d.ClickControl(menu, res::MainMenuTemplate(), 1002); }, {},
     nullptr, 0, [](const XDesktop& d, XWindow) { return PressKey(d, "Return"); }},
};

void PrintTo(const OpenedWindow& c, std::ostream* os) { *os << c.Name; }

class OpenedWindowTest : public ManagerFixture, public ::testing::WithParamInterface<OpenedWindow> {};

TEST_P(OpenedWindowTest, ShowsItsCaptionTakesTheKeyboardAndGivesItBackWhenClosed) {
  const OpenedWindow& c = GetParam();
  ASSERT_TRUE(StartManager()) << "vqmanager showed no window";
  ASSERT_TRUE(Desktop.WaitUntilFocused(Menu)) << "the main menu never got the keyboard";

  ASSERT_TRUE(c.Open(Desktop, Menu));
  const std::string caption = c.Template().Caption;
  const XWindow w = Desktop.WaitForWindow(Manager->Pid(), caption);
  ASSERT_NE(w, 0u) << "no window titled \"" << caption << "\"; there are " << Desktop.TitlesOf(Manager->Pid());
  EXPECT_EQ(Desktop.LegacyTitle(w), caption);
  ExpectFixedSize(Desktop, w, caption);
  EXPECT_EQ(Desktop.TransientFor(w), Menu) << caption << " is not kept above the main menu";
  ASSERT_TRUE(Desktop.WaitUntilFocused(w)) << caption << " does not have the keyboard";
  EXPECT_TRUE(Desktop.Screenshot(c.Screenshot));

  for (const std::string& key : c.KeysThatKeepItOpen) Desktop.Key(key);
  if (c.Page) {
    std::string text;
    EXPECT_TRUE(Desktop.WaitForText(w, c.Template(), c.Field, &c.Page(),
                                    [](const std::string& t) { return !t.empty(); }, kPatience, &text))
        << "a field of " << caption << " could not be read after the keys";
    EXPECT_TRUE(Desktop.Viewable(w)) << "a key closed " << caption;
  }

  ASSERT_TRUE(c.Close(Desktop, w));
  EXPECT_TRUE(Desktop.WaitUntilGone(w)) << caption << " did not close";
  EXPECT_TRUE(Desktop.WaitUntilFocused(Menu)) << "the main menu did not get the keyboard back";
  EXPECT_TRUE(EndWithEsc()) << "Esc on the main menu did not end the program";
}

INSTANTIATE_TEST_SUITE_P(FromTheMainMenu, OpenedWindowTest, ::testing::ValuesIn(kOpenedWindows),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(DesktopTest, MainMenuIgnoresClicksAndKeysWhileSupportIsOpen) {
  ASSERT_TRUE(StartManager()) << "vqmanager showed no window";
  ASSERT_TRUE(Desktop.WaitUntilFocused(Menu));
  ASSERT_TRUE(Desktop.ClickControl(Menu, res::MainMenuTemplate(), 1002));
  const XWindow support = Desktop.WaitForWindow(Manager->Pid(), res::SupportTemplate().Caption);
  ASSERT_NE(support, 0u) << Desktop.TitlesOf(Manager->Pid());

  // Support covers the menu: the two are dragged apart, so the menu's buttons can be clicked.
  ASSERT_TRUE(Desktop.Move(support, 10, 30));
  ASSERT_TRUE(Desktop.Move(Menu, 600, 450));
  ASSERT_TRUE(Desktop.ClickControl(Menu, res::MainMenuTemplate(), 1001));
  ASSERT_TRUE(Desktop.ClickControl(Menu, res::MainMenuTemplate(), 1000));
  // The clicks bring Support forward with the keyboard; F1, the menu's key for About, does nothing
  // there, and Enter presses Support's own button.
  EXPECT_TRUE(Desktop.WaitUntilFocused(support)) << "a click on the waiting main menu kept the keyboard there";
  EXPECT_TRUE(Desktop.Screenshot("support_over_disabled_main_menu"));
  Desktop.Key("F1");
  Desktop.Key("Return");

  // Support ends after the clicks and keys in the program's queue: once it is gone, any window they
  // were going to open exists.
  ASSERT_TRUE(Desktop.WaitUntilGone(support));
  ASSERT_TRUE(Manager->Running());
  for (XWindow w : Desktop.WindowsOf(Manager->Pid(), false)) {
    const std::string title = Desktop.Title(w);
    for (const auto* t : {&res::DownloadMainTemplate(), &res::SetupMainTemplate(), &res::AboutBoxTemplate()}) {
      EXPECT_NE(title, t->Caption) << "the main menu opened a window while Support was open";
    }
  }
  EXPECT_TRUE(Desktop.WaitUntilFocused(Menu));
  EXPECT_TRUE(EndWithEsc());
}

// With no window manager nobody hands out the focus: the pointer is parked on the bare root window,
// so only the program's own request gives the new main menu the keyboard.
class BareXTest : public ManagerFixture {};

TEST_F(BareXTest, MainMenuAsksForTheKeyboardItself) {
  Desktop.MovePointer(0, 0);
  ASSERT_TRUE(StartManager()) << "vqmanager showed no window";
  ASSERT_TRUE(Desktop.WaitUntilFocused(Menu)) << "the main menu did not ask for the keyboard";
  EXPECT_TRUE(EndWithEsc());
}

}  // namespace
}  // namespace x11test
