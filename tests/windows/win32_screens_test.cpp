// The program's dialogs on the Win32 front as Windows draws them (Wine on Xvfb), each saved as a PNG
// file in the screenshot folder (VQ_SCREENSHOT_DIR): the main menu with its pictures 1:1, About,
// Support, the download wizard's three pages, the setup wizard's first page, every settings tab with
// the simulated unit's status, the TCP/IP dialog and a message box.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "firmware/download_main.h"
#include "link/tcp_client.h"
#include "link/tcpip_connection_dlg.h"
#include "res/settings_templates.h"
#include "res/setup_templates.h"
#include "res/shell_templates.h"
#include "res/tcpip_template.h"
#include "settings/setup_tcp_ip.h"
#include "setup/setup_main.h"
#include "setup/setup_pages.h"
#include "shell/messages.h"
#include "shell/notify_windows.h"
#include "shell/reduvov_app.h"
#include "shell/wizard_dialog.h"
#include "support/host_window.h"
#include "support/link_environment.h"
#include "support/working_folder.h"
#include "ui/services.h"
#include "ui/wide_text.h"
#include "ui/win32/front_win32.h"
#include "windows/pump_windows.h"

namespace {

using namespace std::chrono_literals;
namespace res = vq::res;

// An unset or empty VQ_SCREENSHOT_DIR falls back to "screenshots", which is relative and so
// resolved against the current directory at each call. The folder is created on demand, and an
// existing one is fine.
std::filesystem::path ScreenshotFolder() {
  const char* dir = std::getenv("VQ_SCREENSHOT_DIR");
  std::filesystem::path path = dir && *dir ? dir : "screenshots";
  std::filesystem::create_directories(path);
  return path;
}

using vq::test::PumpWindows;

// Saves what the window shows now; the picture is as large as its client area.
void Screenshot(ui::win32::Win32Front& front, ui::WindowId window, const char* file) {
  // Pending window messages are handled first, so the grab shows the state after the last command
  // rather than a half-painted one.
  PumpWindows(front);
  const ui::win32::Image shot = front.Grab(window);
  // A failed ASSERT returns from this helper only; the calling test goes on to its next step.
  ASSERT_FALSE(shot.Empty()) << file;
  // A client rectangle starts at 0,0, so its right and bottom are the width and height the picture
  // must have.
  RECT client;
  GetClientRect(front.WindowOf(window), &client);
  EXPECT_EQ(shot.Width, client.right);
  EXPECT_EQ(shot.Height, client.bottom);
  EXPECT_TRUE(ui::win32::SavePng(shot, (ScreenshotFolder() / file).wstring())) << file;
}

// The picture of a bitmap id over the dialog's white, as 0xAARRGGBB.
std::uint32_t OnWhite(std::uint32_t premultiplied) {
  // Premultiplied colour over white is the channel plus 255 minus alpha. For 0x80400000 alpha is
  // 128, so keep is 127: red 64 + 127 = 191, green and blue 0 + 127, giving 0xFFBF7F7F. A
  // premultiplied channel never exceeds its alpha, so the sum stays within 255.
  const std::uint32_t keep = 255 - (premultiplied >> 24);
  std::uint32_t out = 0xFF000000u;
  for (int shift : {0, 8, 16}) out |= ((((premultiplied >> shift) & 0xFF) + keep) & 0xFF) << shift;
  return out;
}

// Runs the whole application on a manual clock and a real Win32 front. Each test starts with the
// main menu open, opens dialogs by sending the menu commands, finds them with Over() and ends them
// before the next. Members are destroyed in reverse order, so App goes before the front, the loop
// and the clock it runs on.
class ShellScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The two factories supply the wizards that the tests open with menu commands 1000 and 1001.
    App = std::make_unique<vq::CVAReduvovApp>(
        vq::MainMenuActions{[] { return vq::CDownloadMain::Make(); }, [] { return vq::CSetupMain::Make(); }});
    ASSERT_TRUE(App->InitInstance([] {}));
    // The cast gives null both when the window is missing and when it is no dialog, so the next
    // assertion covers both cases.
    Menu = dynamic_cast<ui::Dialog*>(Loop.Find(App->MainWindow()));
    ASSERT_NE(Menu, nullptr);
    Front.AddSystemMenuItem(Menu->Id(), vq::kIdmAbout, App->AboutItemText());
    PumpWindows(Front);
  }
  void TearDown() override {
    // Menu is tested first because a failed SetUp may leave it null. The lookup then makes sure
    // the loop still knows this same dialog before it is touched.
    if (Menu && Loop.Find(App->MainWindow()) == Menu) Menu->EndDialog(IDCANCEL);
    Loop.RunPending();
    PumpWindows(Front);
  }
  // Finds the open dialog owned by the main menu by trying the 99 window ids above the menu's own.
  // Dialogs that have ended but can still be looked up are skipped, so a closed one is not
  // mistaken for its successor. Returns null when nothing is open over the menu.
  ui::Dialog* Over() {
    for (ui::WindowId id = Menu->Id() + 1; id < Menu->Id() + 100; ++id) {
      auto* d = dynamic_cast<ui::Dialog*>(Loop.Find(id));
      if (d && d->OwnerId() == Menu->Id() && !d->IsEnded()) return d;
    }
    return nullptr;
  }

  vq::test::WorkingFolder Folder;
  ui::ManualClock Clock;
  ui::EventLoop Loop{Clock};
  ui::win32::Win32Front Front;
  std::unique_ptr<vq::CVAReduvovApp> App;
  ui::Dialog* Menu = nullptr;
};

TEST_F(ShellScreensTest, MainMenuIsTitledAsOnLinuxAndDrawsItsButtonPicturesOneToOne) {
  HWND menu = Front.WindowOf(Menu->Id());
  ASSERT_NE(menu, nullptr);
  wchar_t title[64] = {};
  GetWindowTextW(menu, title, 64);
  EXPECT_STREQ(title, L"VQ-VELKOR9 Device Manager Ver1.02");
  const ui::win32::Image shot = Front.Grab(Menu->Id());
  ASSERT_FALSE(shot.Empty());
  // Each pair is a button's control id and the picture resource it must show, so button 1000 is
  // compared with picture 136.
  for (const auto& [id, up] : {std::pair{1000, 136}, std::pair{1001, 147}, std::pair{1002, 159}}) {
    SCOPED_TRACE(id);
    HWND button = Front.ControlWindow(Menu->Id(), id);
    ASSERT_NE(button, nullptr);
    RECT r;
    GetWindowRect(button, &r);
    // The rectangle is converted as two points from screen to menu client coordinates, the ones
    // the grabbed picture uses.
    MapWindowPoints(nullptr, menu, reinterpret_cast<POINT*>(&r), 2);
    const ui::win32::Image picture = ui::win32::LoadPictureResource(up);
    ASSERT_FALSE(picture.Empty());
    // Pixels across the picture's shown part, unscaled from the button's corner.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{40, 30}, std::pair{200, 33}, std::pair{358, 60}}) {
      // Sample points beyond the button's edge are skipped; on a button 300 pixels wide, x = 358
      // would not be compared.
      if (x >= r.right - r.left || y >= r.bottom - r.top) continue;
      // A scaled or shifted picture would put other source pixels at these points, so equality
      // here shows that it is drawn 1:1 from the corner.
      EXPECT_EQ(shot.At(r.left + x, r.top + y), OnWhite(picture.At(x, y))) << x << "," << y;
    }
  }
  Screenshot(Front, Menu->Id(), "main_menu.png");
}

TEST_F(ShellScreensTest, AboutFromTheSystemMenuAndSupport) {
  // SendMessageW returns only after the window has handled the command, so the dialog can be
  // looked up straight away.
  SendMessageW(Front.WindowOf(Menu->Id()), WM_SYSCOMMAND, vq::kIdmAbout, 0);
  ui::Dialog* about = Over();
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->Template().Id, res::kIddAboutBox);
  Screenshot(Front, about->Id(), "about.png");
  about->Command(IDOK);
  // The loop has to run after the command so that the closing is finished before the next dialog
  // is opened.
  Loop.RunPending();
  EXPECT_EQ(Over(), nullptr);

  Menu->Command(1002);
  ui::Dialog* support = Over();
  ASSERT_NE(support, nullptr);
  EXPECT_EQ(support->Template().Id, res::kIddSupport);
  Screenshot(Front, support->Id(), "support.png");
  support->Command(IDOK);
  Loop.RunPending();
}

TEST_F(ShellScreensTest, TheDownloadWizardsThreePagesAndTheSetupWizardsFirst) {
  Menu->Command(1000);
  // A null result from Over() stays null through the cast, so the assertion catches both no dialog
  // and one of the wrong kind.
  auto* download = dynamic_cast<vq::CWizardDialog*>(Over());
  ASSERT_NE(download, nullptr);
  for (int page = 0; page < download->PageCount(); ++page) {
    // The wizard opens on page 0, so Next is pressed only before the later pages. File names count
    // from one: page 0 is saved as download_page1.png.
    if (page > 0) download->Command(vq::kWizardNextId);
    ASSERT_EQ(download->CurrentPageIndex(), page);
    EXPECT_TRUE(IsWindowVisible(Front.WindowOf(download->PageAt(page)->Id())));
    const std::string file = "download_page" + std::to_string(page + 1) + ".png";
    Screenshot(Front, download->Id(), file.c_str());
  }
  download->Command(IDCANCEL);
  Loop.RunPending();

  // The download wizard has been ended by now; otherwise Over() could return it instead of the
  // setup wizard.
  Menu->Command(1001);
  auto* setup = dynamic_cast<vq::CWizardDialog*>(Over());
  ASSERT_NE(setup, nullptr);
  Screenshot(Front, setup->Id(), "setup_page1.png");
  setup->Command(IDCANCEL);
  Loop.RunPending();
}

TEST_F(ShellScreensTest, AMessageBoxIsTheSystemsOwnAndOpensAfterTheRunThatAskedForIt) {
  Front.SetMessageBoxCaption("VQ-VELKOR9 Device Manager");
  ui::ShowMessageBox(Menu, "The unit did not answer.");
  // Nothing opens inside the framework's run: the box waits for the message loop.
  EXPECT_EQ(FindWindowW(L"#32770", L"VQ-VELKOR9 Device Manager"), nullptr);
  // Inside the box's own loop: photograph it and press its button.
  static bool shot = false;
  // The flag is static because a timer callback is a plain function pointer and cannot capture. It
  // is reset here since a static is initialised only once, even if the test is repeated in one
  // process.
  shot = false;
  // A timer without a window is dispatched by whichever message loop runs on this thread,
  // including the box's own modal loop. It fires every 50 ms until the box is found.
  SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), [](HWND h, LPARAM found) {
      wchar_t cls[16] = {};
      GetClassNameW(h, cls, 16);
      // Dialogs share the class #32770, so the box is recognised by being visible and owned,
      // having an OK button and lacking control 1000, which the main menu has.
      if (IsWindowVisible(h) && wcscmp(cls, L"#32770") == 0 && GetWindow(h, GW_OWNER) != nullptr &&
          GetDlgItem(h, IDOK) && !GetDlgItem(h, 1000)) {
        *reinterpret_cast<HWND*>(found) = h;
        // FALSE stops the enumeration at the first match; the handle has been passed out through
        // the LPARAM.
        return FALSE;
      }
      return TRUE;
    }, reinterpret_cast<LPARAM>(&box));
    // The box is not up yet, so the timer is left running for another try.
    if (!box) return;
    KillTimer(nullptr, timer);
    // RDW_UPDATENOW paints the box and its children before the call returns, so the pixels read
    // next are complete.
    RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT client;
    GetClientRect(box, &client);
    HDC dc = GetDC(box);
    const ui::win32::Image image = ui::win32::ReadPixels(dc, client);
    ReleaseDC(box, dc);
    shot = ui::win32::SavePng(image, (ScreenshotFolder() / "message_box.png").wstring());
    wchar_t caption[64] = {};
    GetWindowTextW(box, caption, 64);
    EXPECT_STREQ(caption, L"VQ-VELKOR9 Device Manager");
    // The command is posted, not sent, so this callback returns before the box handles it and
    // closes.
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  // The queued box opens here and holds the call until the timer callback has pressed OK, so the
  // flag can be checked right after.
  Front.RunRequests();
  EXPECT_TRUE(shot);
}

TEST_F(ShellScreensTest, TheFileDialogIsTheSystemsOwnWithTheFirmwareFilter) {
  // A firmware image to choose, in the test's working folder.
  const std::filesystem::path image = std::filesystem::absolute("unit.vqf");
  { std::FILE* f = std::fopen("unit.vqf", "wb"); ASSERT_NE(f, nullptr); std::fclose(f); }
  // Static for the same reason as in the message box test: the timer callback cannot capture.
  static std::wstring typed, filter;
  typed = image.wstring();
  filter.clear();
  // The outer optional tells whether the callback ran at all, the inner one whether it brought a
  // path.
  std::optional<std::optional<std::string>> chosen;
  ui::OpenFileDialog(Menu, "Open firmware image", "Firmware image (*.vqf)",
                     [&](std::optional<std::string> path) { chosen = path; });
  EXPECT_FALSE(chosen.has_value());  // it opens from the message loop, not inside the run
  // Inside the dialog's own loop: type the file's name and press Open.
  SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = FindWindowW(L"#32770", L"Open firmware image");
    if (!box || !IsWindowVisible(box)) return;
    KillTimer(nullptr, timer);
    wchar_t types[64] = {};
    GetWindowTextW(GetDlgItem(box, 0x470), types, 64);  // the file type box
    filter = types;
    HWND name = GetDlgItem(box, 0x47C);  // the file name box
    // The name box may wrap an Edit control, which is then the one to fill. Without one the box
    // itself is used, and if control 0x47C does not exist, 0x480 is tried.
    if (HWND edit = name ? FindWindowExW(name, nullptr, L"Edit", nullptr) : nullptr) name = edit;
    if (!name) name = GetDlgItem(box, 0x480);
    // The full path is typed, so the folder the dialog happens to open in does not matter.
    SetWindowTextW(name, typed.c_str());
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  Front.RunRequests();
  EXPECT_EQ(filter, L"Firmware image (*.vqf)");
  ASSERT_TRUE(chosen.has_value());
  ASSERT_TRUE(chosen->has_value());
  // Only the file name is compared, so the test does not depend on how the folder part is written.
  EXPECT_EQ(std::filesystem::path(ui::Widen(**chosen)).filename(), "unit.vqf");
}

// ---- the settings pages on the simulated unit, in virtual time ----

class SettingsScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Env.AddSerialUnit("/dev/ttyUSB0");
    auto wizard = std::make_unique<vq::CSetupMain>([this] { return Env.MakeSerialDevice(); }, Env.Sockets());
    auto page2 = std::make_unique<vq::CSetupSub2>();
    // Raw pointers to the page and the wizard are kept before ownership moves away, since the
    // tests reach both through them.
    Page2 = page2.get();
    wizard->AddPage(std::make_unique<vq::CSetupSub1>(), res::kIddSetupSub1);
    wizard->AddPage(std::move(page2), res::kIddSetupSub2);
    Wizard = wizard.get();
    ui::OpenModal(nullptr, std::move(wizard));
    Env.RunUntilIdle();
    // Next is pressed only once the wizard is idle. The port text "23" then shows that the unit's
    // settings have reached the TCP/IP page, so no test photographs unfilled fields.
    ASSERT_TRUE(AdvanceUntil([&] { return Wizard->SetupState() == vq::CSetupMain::kIdle; }));
    Wizard->Command(vq::kWizardNextId);
    ASSERT_TRUE(AdvanceUntil([&] { return Page2->Tabs().TcpIp().Item(res::kIdcNetPort).Text() == "23"; }));
  }
  void TearDown() override {
    if (Wizard && !Wizard->IsEnded()) Wizard->EndDialog(IDCANCEL);
    Env.RunUntilIdle();
    PumpWindows(Front);
  }
  // Moves virtual time in 1 ms steps, checking before each, so it stops at the first millisecond
  // that satisfies the condition. The default limit is 20 simulated seconds, and the last check
  // counts a condition met on the final step.
  bool AdvanceUntil(const std::function<bool()>& done, int limitMs = 20000) {
    for (int i = 0; i < limitMs && !done(); ++i) Env.AdvanceBy(1ms);
    return done();
  }
  void ChooseTab(ui::Dialog& host, int index) {
    // As a click on the tab does: the native control tells its dialog.
    HWND tab = Front.ControlWindow(host.Id(), res::kIdcSettingsTab);
    ASSERT_NE(tab, nullptr);
    // TCM_SETCURSEL changes the tab without sending TCN_SELCHANGE, so the notification a click
    // would cause is built and sent by hand.
    SendMessageW(tab, TCM_SETCURSEL, index, 0);
    NMHDR header{tab, static_cast<UINT_PTR>(res::kIdcSettingsTab), static_cast<UINT>(TCN_SELCHANGE)};
    SendMessageW(GetParent(tab), WM_NOTIFY, res::kIdcSettingsTab, reinterpret_cast<LPARAM>(&header));
    EXPECT_EQ(host.Item(res::kIdcSettingsTab).Selection(), index);
    // Half a simulated second lets the work started by the tab change run before a picture is
    // taken.
    Env.AdvanceBy(500ms);
  }

  vq::test::WorkingFolder Folder;
  vq::test::LinkEnvironment Env;
  ui::win32::Win32Front Front;
  vq::CSetupMain* Wizard = nullptr;
  vq::CSetupSub2* Page2 = nullptr;
};

TEST_F(SettingsScreensTest, EveryTabWithTheUnitsStatus) {
  Screenshot(Front, Wizard->Id(), "settings_tcpip.png");
  // The first call picks the settings tab on the page, the second a tab inside the input page,
  // which has a tab control with the same id.
  ChooseTab(*Page2, 1);
  ChooseTab(Page2->Tabs().Input(), 1);  // input 02, which has a source
  Screenshot(Front, Wizard->Id(), "settings_input.png");
  ChooseTab(*Page2, 2);
  ChooseTab(Page2->Tabs().Output(), 0);
  vq::CSetupOutputSub& output = Page2->Tabs().Output().Sub();
  // A routing button pressed by the user ends in "Done!".
  SendMessageW(Front.ControlWindow(output.Id(), res::kIdcOutputInput1 + 2), BM_CLICK, 0, 0);
  // The result is polled for up to four simulated seconds, and the picture is taken as soon as it
  // appears.
  ASSERT_TRUE(AdvanceUntil([&] { return output.Item(res::kIdcSettingsResult).Text() == "Done!"; }, 4000));
  Screenshot(Front, Wizard->Id(), "settings_output.png");
  ChooseTab(*Page2, 3);
  Screenshot(Front, Wizard->Id(), "settings_system.png");
}

// ---- the TCP/IP dialog, as a wizard opens it ----

// Plays the wizard: lends its TCP client when the dialog is ready.
class WizardStandIn : public ui::Dialog {
 public:
  explicit WizardStandIn(vq::SocketApi& sockets) : Dialog(vq::test::kHostTemplate), Client(sockets) {
    CreateTopLevel(nullptr);
  }
  ~WizardStandIn() override { Destroy(); }
  bool PreTranslateMessage(ui::Message& m) override {
    if (m.Id == vq::WM_TCPDLG_READY) {
      DialogWindow = static_cast<ui::WindowId>(m.WParam);
      PostTo(DialogWindow, vq::WM_TCPDLG_CLIENT, reinterpret_cast<std::uintptr_t>(&Client));
    }
    return Dialog::PreTranslateMessage(m);
  }
  vq::CTcpClient Client;
  ui::WindowId DialogWindow = 0;
};

TEST(TcpIpScreensTest, TheConnectionDialogAtRest) {
  vq::test::WorkingFolder folder;
  vq::test::LinkEnvironment env;
  ui::win32::Win32Front front;
  WizardStandIn wizard(env.Sockets());
  vq::test::NotifyTo notify(vq::g_hTcpNotifyWnd, wizard);
  auto dialog = std::make_unique<vq::CTcpIpConnectionDlg>();
  vq::CTcpIpConnectionDlg* dlg = dialog.get();
  ui::OpenModal(&wizard, std::move(dialog), [](int) {});
  // The id is taken before the loop runs; afterwards the dialog is looked up by id, so a dialog
  // that is already gone is not touched.
  const ui::WindowId id = dlg->Id();
  env.RunUntilIdle();
  ASSERT_EQ(wizard.DialogWindow, id);
  EXPECT_NE(front.ControlWindow(id, res::kIdcTcpIpConnect), nullptr);
  Screenshot(front, id, "tcpip.png");
  if (auto* d = dynamic_cast<ui::Dialog*>(env.Loop().Find(id)); d && !d->IsEnded()) d->EndDialog(IDCANCEL);
  env.RunUntilIdle();
}

}  // namespace
