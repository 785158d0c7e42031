// The Win32 front on a real display (Wine on Xvfb): every dialog and page of the program built from its
// template as native controls of the right class, style and place; controls bound to their models both
// ways; keys through the framework first; the system menu; the event pump on the message loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "res/download_templates.h"
#include "res/settings_templates.h"
#include "res/setup_templates.h"
#include "res/shell_templates.h"
#include "res/tcpip_template.h"
#include "ui/clock.h"
#include "ui/wide_text.h"
#include "ui/win32/dialog_template_win32.h"
#include "ui/win32/event_pump_win32.h"
#include "ui/win32/front_win32.h"
#include "windows/pump_windows.h"

namespace {

using ui::ControlKind;
namespace cs = ui::cs;

using vq::test::PumpWindows;

std::wstring ClassOf(HWND h) {
  wchar_t name[64] = {};
  GetClassNameW(h, name, 64);
  return name;
}

// A control's rectangle in its dialog's client area, in pixels.
RECT PlaceOf(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Where the dialog manager puts a rectangle in dialog units: its corner and its size are converted
// each on its own (so the far edge is not the converted far edge).
RECT Pixels(HWND dialog, const ui::Rect& du) {
  RECT r{du.X, du.Y, du.W, du.H};
  MapDialogRect(dialog, &r);
  return RECT{r.left, r.top, r.left + r.right, r.top + r.bottom};
}

// The style bits that tell a control's kind and options apart, per class.
DWORD KindBits(const std::wstring& cls, DWORD style) {
  if (_wcsicmp(cls.c_str(), L"Button") == 0) return style & BS_TYPEMASK;
  if (_wcsicmp(cls.c_str(), L"Static") == 0) return style & SS_TYPEMASK;
  if (_wcsicmp(cls.c_str(), L"Edit") == 0) {
    return style & (ES_MULTILINE | ES_READONLY | ES_NUMBER | ES_CENTER | ES_RIGHT | WS_VSCROLL);
  }
  if (_wcsicmp(cls.c_str(), L"ComboBox") == 0) return style & (CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED);
  if (_wcsicmp(cls.c_str(), WC_TABCONTROLW) == 0) return style & TCS_BOTTOM;
  return 0;
}

// The Windows control each kind of control must be, and the type bits of the kinds that have one.
struct NativeKind {
  const wchar_t* Class;
  std::optional<DWORD> Bits;  // none: the options of the kind, as the front's table gives them
};
NativeKind KindOf(const ui::ControlTemplate& c) {
  switch (c.Kind) {
    case ControlKind::Static: return {L"Static", std::nullopt};
    case ControlKind::GroupBox: return {L"Button", BS_GROUPBOX};
    case ControlKind::Frame: return {L"Static", (c.Style & cs::BlackFrame) ? SS_BLACKFRAME : SS_ETCHEDFRAME};
    case ControlKind::PushButton: return {L"Button", (c.Style & cs::Default) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON};
    case ControlKind::PictureButton: return {L"Button", BS_OWNERDRAW};
    case ControlKind::Edit: return {L"Edit", std::nullopt};
    case ControlKind::MultiEdit: return {L"Edit", std::nullopt};
    case ControlKind::ComboBox: return {L"ComboBox", CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED};
    case ControlKind::CheckBox: return {L"Button", BS_CHECKBOX};
    case ControlKind::RadioButton: return {L"Button", BS_RADIOBUTTON};
    case ControlKind::Tab: return {L"SysTabControl32", (c.Style & cs::TabsBottom) ? TCS_BOTTOM : 0};
    case ControlKind::IpAddress: return {L"SysIPAddress32", 0};
    case ControlKind::Progress: return {L"msctls_progress32", 0};
    case ControlKind::Picture: return {L"Static", SS_OWNERDRAW};
  }
  return {L"", std::nullopt};
}

class Plain : public ui::Dialog {
 public:
  using Dialog::Dialog;
  ~Plain() override { Destroy(); }
};

const ui::DialogTemplate kHost{.Id = 900, .Caption = "host", .Width = 340, .Height = 300,
                               .Style = ui::ds::Caption | ui::ds::SysMenu};

struct TemplateCase {
  const char* Name;
  const ui::DialogTemplate& (*Template)();
};
void PrintTo(const TemplateCase& c, std::ostream* os) { *os << c.Name; }

class EveryTemplateTest : public ::testing::TestWithParam<TemplateCase> {
 protected:
  ui::ManualClock Clock;
  ui::EventLoop Loop{Clock};
  ui::win32::Win32Front Front;
};

TEST_P(EveryTemplateTest, IsANativeDialogWithEachControlOfItsClassStyleAndPlace) {
  const ui::DialogTemplate& t = GetParam().Template();
  Plain host(kHost);
  Plain dialog(t);
  const bool page = (t.Style & ui::ds::Child) != 0;
  if (page) {
    ASSERT_TRUE(host.CreateTopLevel(nullptr));
    ASSERT_TRUE(dialog.CreateChild(host));
    dialog.Show(true);
  } else {
    ASSERT_TRUE(dialog.CreateTopLevel(nullptr));
  }
  PumpWindows(Front);
  HWND hwnd = Front.WindowOf(dialog.Id());
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(ClassOf(hwnd), L"#32770");  // the dialog manager's own window

  // The size is the template's in this font's dialog units; a page stands where the framework put it.
  RECT client;
  GetClientRect(hwnd, &client);
  const RECT size = Pixels(hwnd, {0, 0, t.Width, t.Height});
  EXPECT_EQ(client.right, size.right);
  EXPECT_EQ(client.bottom, size.bottom);
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  if (page) {
    EXPECT_TRUE(style & WS_CHILD);
    const RECT place = PlaceOf(hwnd);
    const RECT expected = Pixels(hwnd, dialog.Bounds());
    EXPECT_EQ(place.left, expected.left);
    EXPECT_EQ(place.top, expected.top);
  } else {
    std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    title.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, title.data(), static_cast<int>(title.size()))));
    EXPECT_EQ(ui::Narrow(title), t.Caption);
    EXPECT_EQ((style & WS_CAPTION) == WS_CAPTION, (t.Style & ui::ds::Caption) != 0);
    EXPECT_EQ((style & WS_SYSMENU) != 0, (t.Style & ui::ds::SysMenu) != 0);
    EXPECT_EQ((style & WS_MINIMIZEBOX) != 0, (t.Style & ui::ds::MinimizeBox) != 0);
  }

  ASSERT_EQ(dialog.Controls().size(), t.Controls.size());
  for (std::size_t i = 0; i < t.Controls.size(); ++i) {
    const ui::ControlTemplate& c = t.Controls[i];
    SCOPED_TRACE(testing::Message() << "control " << i << " id " << c.Id << " '" << c.Text << "'");
    HWND h = c.Id != -1 ? Front.ControlWindow(dialog.Id(), c.Id) : nullptr;
    if (c.Id == -1) {
      // Labels nobody addresses: the i-th child the dialog manager made.
      h = GetWindow(hwnd, GW_CHILD);
      for (std::size_t k = 0; h && k < i; ++k) h = GetWindow(h, GW_HWNDNEXT);
    }
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetParent(h), hwnd);
    const NativeKind kind = KindOf(c);
    const std::wstring cls = ClassOf(h);
    EXPECT_EQ(_wcsicmp(cls.c_str(), kind.Class), 0) << ui::Narrow(cls);
    const auto native = static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE));
    EXPECT_EQ(KindBits(cls, native),
              kind.Bits ? *kind.Bits : KindBits(cls, ui::win32::NativeControlOf(c.Kind, c.Style).Style));
    EXPECT_EQ((native & WS_VISIBLE) != 0, !(c.Style & cs::Hidden));
    EXPECT_EQ((native & WS_DISABLED) != 0, (c.Style & cs::Disabled) != 0);
    if (c.Kind == ControlKind::Edit && c.TextLimit > 0) {
      EXPECT_EQ(SendMessageW(h, EM_GETLIMITTEXT, 0, 0), c.TextLimit);
    }
    // A label or picture without a size takes its text's or picture's; a drop-down list is one line
    // high, the template's height being that of its open list.
    if (c.Bounds.W == 0 || c.Bounds.H == 0) continue;
    const RECT place = PlaceOf(h);
    const RECT want = Pixels(hwnd, c.Bounds);
    EXPECT_EQ(place.left, want.left);
    EXPECT_EQ(place.top, want.top);
    EXPECT_EQ(place.right, want.right);
    if (c.Kind == ControlKind::ComboBox) {
      EXPECT_LE(place.bottom, want.bottom);
    } else {
      EXPECT_EQ(place.bottom, want.bottom);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Program, EveryTemplateTest,
    ::testing::Values(TemplateCase{"MainMenu", vq::res::MainMenuTemplate},
                      TemplateCase{"AboutBox", vq::res::AboutBoxTemplate},
                      TemplateCase{"Support", vq::res::SupportTemplate},
                      TemplateCase{"DownloadMain", vq::res::DownloadMainTemplate},
                      TemplateCase{"DownloadSub1", vq::res::DownloadSub1Template},
                      TemplateCase{"DownloadSub2", vq::res::DownloadSub2Template},
                      TemplateCase{"DownloadSub3", vq::res::DownloadSub3Template},
                      TemplateCase{"SetupMain", vq::res::SetupMainTemplate},
                      TemplateCase{"SetupSub1", vq::res::SetupSub1Template},
                      TemplateCase{"SetupSub2", vq::res::SetupSub2Template},
                      TemplateCase{"SetupTcpIp", vq::res::SetupTcpIpTemplate},
                      TemplateCase{"SetupInputMain", vq::res::SetupInputMainTemplate},
                      TemplateCase{"SetupOutputMain", vq::res::SetupOutputMainTemplate},
                      TemplateCase{"SetupSystemMain", vq::res::SetupSystemMainTemplate},
                      TemplateCase{"SetupInputSub", vq::res::SetupInputSubTemplate},
                      TemplateCase{"SetupOutputSub", vq::res::SetupOutputSubTemplate},
                      TemplateCase{"TcpIpConnection", vq::res::TcpIpConnectionTemplate}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- one dialog with every kind of control ----

enum : int {
  kLabel = 1100, kTitle, kPictureButton, kNumberEdit, kMultiEdit, kCombo, kCheck, kRadioOne, kRadioTwo,
  kRadioAlone, kTab, kIp, kProgress, kPicture, kPush
};

const ui::DialogTemplate kAll{
    .Id = 500, .Caption = "Every control", .Width = 300, .Height = 200,
    .Style = ui::ds::Caption | ui::ds::SysMenu | ui::ds::MinimizeBox | ui::ds::ModalFrame,
    .Controls = {
        {ControlKind::Static, kLabel, "&Label", {7, 7, 80, 8}},
        {ControlKind::Static, kTitle, "Title line", {95, 5, 120, 12}, cs::Bold},
        {ControlKind::ComboBox, kCombo, "", {14, 32, 120, 60}},
        {ControlKind::CheckBox, kCheck, "Check", {14, 50, 60, 10}},
        {ControlKind::RadioButton, kRadioOne, "One", {14, 64, 40, 10}, cs::Group},
        {ControlKind::RadioButton, kRadioTwo, "Two", {56, 64, 40, 10}},
        {ControlKind::RadioButton, kRadioAlone, "Alone", {14, 76, 50, 10}, cs::Group},
        {ControlKind::Edit, kNumberEdit, "", {155, 45, 40, 12}, cs::Number, 0, 0, 5},
        {ControlKind::MultiEdit, kMultiEdit, "", {155, 62, 130, 28}, cs::VScroll},
        {ControlKind::IpAddress, kIp, "", {155, 95, 100, 12}},
        {ControlKind::PictureButton, kPictureButton, "Firmware Download", {7, 95, 140, 30}, 0, 136, 146},
        {ControlKind::Tab, kTab, "", {7, 130, 140, 45}},
        {ControlKind::Progress, kProgress, "", {155, 112, 130, 10}},
        {ControlKind::Picture, kPicture, "", {155, 127, 0, 0}, 0, 173},
        {ControlKind::PushButton, kPush, "Push", {120, 180, 50, 14}},
        {ControlKind::PushButton, IDOK, "OK", {175, 180, 50, 14}, cs::Default},
        {ControlKind::PushButton, IDCANCEL, "Cancel", {235, 180, 50, 14}},
    }};

struct Cmd {
  int Id;
  ui::Notify Code;
  bool operator==(const Cmd&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Cmd& c) { return os << c.Id << "/" << static_cast<int>(c.Code); }

class Logged : public ui::Dialog {
 public:
  Logged() : Dialog(kAll) {}
  ~Logged() override { Destroy(); }
  std::vector<Cmd> Commands;
  std::vector<std::uintptr_t> SysCommands;

 protected:
  void OnCommand(int id, ui::Notify code) override {
    Commands.push_back({id, code});
    Dialog::OnCommand(id, code);
  }
  void OnSysCommand(std::uintptr_t id) override {
    SysCommands.push_back(id);
    Dialog::OnSysCommand(id);
  }
};

class Win32FrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Dlg.CreateTopLevel(nullptr));
    Pump();
    Top = Front.WindowOf(Dlg.Id());
    ASSERT_NE(Top, nullptr);
  }
  void Pump() {
    PumpWindows(Front);
    Loop.RunPending();
  }
  HWND Native(int id) const { return Front.ControlWindow(Dlg.Id(), id); }
  std::string TextOf(int id) const {
    HWND h = Native(id);
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(h, text.data(), static_cast<int>(text.size()))));
    return ui::Narrow(text);
  }
  Cmd Last() const { return Dlg.Commands.empty() ? Cmd{0, ui::Notify::Clicked} : Dlg.Commands.back(); }
  // What a control tells its dialog, as the control itself would.
  void Notify(int id, UINT code) {
    SendMessageW(Top, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(Native(id)));
  }

  ui::ManualClock Clock;
  ui::EventLoop Loop{Clock};
  ui::win32::Win32Front Front;
  Logged Dlg;
  HWND Top = nullptr;
};

TEST_F(Win32FrontTest, ControlsFollowTheirModels) {
  Dlg.Item(kLabel).SetText("Ünïcode & more");
  EXPECT_EQ(TextOf(kLabel), "Ünïcode & more");

  Dlg.Item(kCheck).SetCheck(1);
  EXPECT_EQ(SendMessageW(Native(kCheck), BM_GETCHECK, 0, 0), BST_CHECKED);
  Dlg.Item(kRadioTwo).SetCheck(1);
  EXPECT_EQ(SendMessageW(Native(kRadioTwo), BM_GETCHECK, 0, 0), BST_CHECKED);

  Dlg.Item(kCombo).SetItems({"COM1", "COM7", "usb:A1"});
  Dlg.Item(kCombo).SetSelection(1);
  EXPECT_EQ(SendMessageW(Native(kCombo), CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageW(Native(kCombo), CB_GETCURSEL, 0, 0), 1);

  Dlg.Item(kTab).SetItems({"TCP/IP", "Input", "Output"});
  Dlg.Item(kTab).SetSelection(2);
  EXPECT_EQ(SendMessageW(Native(kTab), TCM_GETITEMCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageW(Native(kTab), TCM_GETCURSEL, 0, 0), 2);

  Dlg.Item(kProgress).SetRange(0, 200);
  Dlg.Item(kProgress).SetPosition(150);
  EXPECT_EQ(SendMessageW(Native(kProgress), PBM_GETPOS, 0, 0), 150);
  Dlg.Item(kProgress).SetPosition(500);  // past the end: shown full, not wrapped
  EXPECT_EQ(SendMessageW(Native(kProgress), PBM_GETPOS, 0, 0), 200);

  Dlg.Item(kIp).SetAddress({192, 168, 1, 254});
  DWORD address = 0;
  SendMessageW(Native(kIp), IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
  EXPECT_EQ(address, MAKEIPADDRESS(192, 168, 1, 254));

  // The limit binds typing only: a longer text from the program is shown whole.
  EXPECT_EQ(SendMessageW(Native(kNumberEdit), EM_GETLIMITTEXT, 0, 0), 5);
  Dlg.Item(kNumberEdit).SetText("1234567");
  EXPECT_EQ(TextOf(kNumberEdit), "1234567");

  Dlg.Item(kPush).Enable(false);
  EXPECT_FALSE(IsWindowEnabled(Native(kPush)));
  Dlg.Item(kPush).Show(false);
  EXPECT_FALSE(IsWindowVisible(Native(kPush)));

  // The setting of a model is no user action: no command comes back.
  EXPECT_TRUE(Dlg.Commands.empty());
}

TEST_F(Win32FrontTest, AMultiLineEditTakesInsertionsAndHeadDropsPieceByPiece) {
  ui::Control& log = Dlg.Item(kMultiEdit);
  log.SetText("first\r\n");
  log.AppendText("second\r\n");
  log.InsertText(0, "zero\r\n");
  EXPECT_EQ(TextOf(kMultiEdit), "zero\r\nfirst\r\nsecond\r\n");
  // A drop from the head leaves the widget with the model's text.
  log.SetScrollBack(24);
  log.AppendText("a long third line\r\n");
  EXPECT_EQ(TextOf(kMultiEdit), log.Text());
  EXPECT_LT(log.Text().size(), std::string("zero\r\nfirst\r\nsecond\r\na long third line\r\n").size());
  // Characters outside ASCII count as the model counts them (bytes) and the edit does (UTF-16 units).
  log.SetScrollBack(0);
  log.SetText("ä€\r\n");
  log.InsertText(2, "x");
  EXPECT_EQ(TextOf(kMultiEdit), "äx€\r\n");
}

TEST_F(Win32FrontTest, UserActionsChangeTheModelAndComeBackAsTheFrameworksCommands) {
  SendMessageW(Native(kPush), BM_CLICK, 0, 0);
  EXPECT_EQ(Last(), (Cmd{kPush, ui::Notify::Clicked}));

  SendMessageW(Native(kCheck), BM_CLICK, 0, 0);
  EXPECT_EQ(Dlg.Item(kCheck).Check(), 1);
  EXPECT_EQ(SendMessageW(Native(kCheck), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(Last(), (Cmd{kCheck, ui::Notify::Clicked}));

  // Radio groups are the template's: a click checks one and clears the others of its group only.
  Dlg.Item(kRadioAlone).SetCheck(1);
  SendMessageW(Native(kRadioOne), BM_CLICK, 0, 0);
  SendMessageW(Native(kRadioTwo), BM_CLICK, 0, 0);
  EXPECT_EQ(Dlg.Item(kRadioOne).Check(), 0);
  EXPECT_EQ(Dlg.Item(kRadioTwo).Check(), 1);
  EXPECT_EQ(Dlg.Item(kRadioAlone).Check(), 1);
  EXPECT_EQ(SendMessageW(Native(kRadioOne), BM_GETCHECK, 0, 0), BST_UNCHECKED);

  Dlg.Item(kCombo).SetItems({"COM1", "COM7"});
  SendMessageW(Native(kCombo), CB_SETCURSEL, 1, 0);
  Notify(kCombo, CBN_SELCHANGE);
  EXPECT_EQ(Dlg.Item(kCombo).Selection(), 1);
  EXPECT_EQ(Last(), (Cmd{kCombo, ui::Notify::SelChange}));
  // Moving through the open list only looks; picking an item (Enter, a click) chooses it, and the list
  // closed without a pick leaves the choice as it was.
  std::size_t count = Dlg.Commands.size();
  SendMessageW(Native(kCombo), CB_SHOWDROPDOWN, TRUE, 0);
  SendMessageW(Native(kCombo), CB_SETCURSEL, 0, 0);
  Notify(kCombo, CBN_SELCHANGE);
  EXPECT_EQ(Dlg.Commands.size(), count);
  EXPECT_EQ(Dlg.Item(kCombo).Selection(), 1);
  Notify(kCombo, CBN_SELENDOK);
  EXPECT_EQ(Dlg.Item(kCombo).Selection(), 0);
  EXPECT_EQ(Last(), (Cmd{kCombo, ui::Notify::SelChange}));
  SendMessageW(Native(kCombo), CB_SHOWDROPDOWN, FALSE, 0);
  count = Dlg.Commands.size();
  Notify(kCombo, CBN_SELCHANGE);  // the closed box, its choice unchanged: nothing new
  EXPECT_EQ(Dlg.Commands.size(), count);

  // Typing: the edit tells of its change itself.
  SetWindowTextW(Native(kNumberEdit), L"4001");
  EXPECT_EQ(Dlg.Item(kNumberEdit).Text(), "4001");
  EXPECT_EQ(Last(), (Cmd{kNumberEdit, ui::Notify::EditChange}));

  Dlg.Item(kTab).SetItems({"A", "B"});
  SendMessageW(Native(kTab), TCM_SETCURSEL, 1, 0);
  NMHDR header{Native(kTab), static_cast<UINT_PTR>(kTab), static_cast<UINT>(TCN_SELCHANGE)};
  SendMessageW(Top, WM_NOTIFY, kTab, reinterpret_cast<LPARAM>(&header));
  EXPECT_EQ(Dlg.Item(kTab).Selection(), 1);
  EXPECT_EQ(Last(), (Cmd{kTab, ui::Notify::TabSelChange}));

  const std::size_t before = Dlg.Commands.size();
  SendMessageW(Native(kIp), IPM_SETADDRESS, 0, MAKEIPADDRESS(10, 0, 0, 7));
  Notify(kIp, EN_CHANGE);
  EXPECT_EQ(Dlg.Item(kIp).Address(), (std::array<std::uint8_t, 4>{10, 0, 0, 7}));
  EXPECT_EQ(Dlg.Commands.size(), before);  // an address field sends no command, as in the framework

  SendMessageW(Native(kPictureButton), BM_CLICK, 0, 0);
  EXPECT_EQ(Last(), (Cmd{kPictureButton, ui::Notify::Clicked}));
}

TEST_F(Win32FrontTest, AUserChangeTheDialogRefusesIsUndoneOnTheControl) {
  // A dialog that keeps its check box as it is: the control shows the model again after the click.
  class Stubborn : public Logged {
   protected:
    void OnCommand(int id, ui::Notify code) override {
      if (id == kCheck) Item(kCheck).SetCheck(0);
      Logged::OnCommand(id, code);
    }
  } stubborn;
  ASSERT_TRUE(stubborn.CreateTopLevel(nullptr));
  HWND check = Front.ControlWindow(stubborn.Id(), kCheck);
  SendMessageW(check, BM_CLICK, 0, 0);
  EXPECT_EQ(stubborn.Item(kCheck).Check(), 0);
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

// A key as the message loop gets it, for the control that has the keyboard.
MSG KeyDown(HWND to, WPARAM key) { return MSG{to, WM_KEYDOWN, key, 1}; }

TEST_F(Win32FrontTest, KeysGoThroughTheFrameworkFirstAndTheFocusFollowsItBothWays) {
  Dlg.SetFocus(Dlg.Id(), kNumberEdit);
  Pump();
  EXPECT_EQ(GetFocus(), Native(kNumberEdit));

  // Tab moves the framework's focus, and Windows' with it.
  EXPECT_TRUE(Front.TranslateKey(KeyDown(Native(kNumberEdit), VK_TAB)));
  EXPECT_NE(Dlg.Focus().ControlId, kNumberEdit);
  EXPECT_EQ(GetFocus(), Native(Dlg.Focus().ControlId));

  // A click that gives a control the keyboard tells the framework.
  SetFocus(Native(kCheck));
  Front.AfterMessage();
  EXPECT_EQ(Dlg.Focus().ControlId, kCheck);

  // Enter presses the default button; any other key goes on to the control.
  EXPECT_TRUE(Front.TranslateKey(KeyDown(Native(kCheck), VK_RETURN)));
  EXPECT_EQ(Last(), (Cmd{IDOK, ui::Notify::Clicked}));
  EXPECT_FALSE(Front.TranslateKey(KeyDown(Native(kNumberEdit), '7')));
}

TEST_F(Win32FrontTest, EscapeIsCommandTwo) {
  EXPECT_TRUE(Front.TranslateKey(KeyDown(Native(kNumberEdit), VK_ESCAPE)));
  EXPECT_EQ(Last(), (Cmd{IDCANCEL, ui::Notify::Clicked}));
}

TEST_F(Win32FrontTest, TheCloseBoxAndTheProgramsSystemMenuItemsAreSystemCommands) {
  Front.AddSystemMenuItem(Dlg.Id(), 16, "&About ...");
  HMENU menu = GetSystemMenu(Top, FALSE);
  wchar_t text[32] = {};
  ASSERT_GT(GetMenuStringW(menu, 16, text, 32, MF_BYCOMMAND), 0);
  EXPECT_STREQ(text, L"&About ...");
  SendMessageW(Top, WM_SYSCOMMAND, 16, 0);
  SendMessageW(Top, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(Dlg.SysCommands, (std::vector<std::uintptr_t>{16, SC_CLOSE}));
}

TEST_F(Win32FrontTest, PagesAndModalDialogs) {
  const ui::DialogTemplate page{.Id = 501, .Width = 60, .Height = 40, .Style = ui::ds::Child,
                                .Controls = {{ControlKind::Edit, 300, "page", {5, 5, 50, 12}}}};
  Plain child(page);
  ASSERT_TRUE(child.CreateChild(Dlg));
  child.MoveTo(150, 130);
  child.Show(true);
  HWND pageWindow = Front.WindowOf(child.Id());
  ASSERT_NE(pageWindow, nullptr);
  EXPECT_EQ(GetParent(pageWindow), Top);
  EXPECT_TRUE(IsWindowVisible(pageWindow));
  const RECT place = PlaceOf(pageWindow);
  EXPECT_EQ(place.left, Pixels(Top, {150, 130, 0, 0}).left);
  EXPECT_EQ(place.top, Pixels(Top, {150, 130, 0, 0}).top);

  // A modal dialog disables its owner while it is open, natively too, and is owned by it.
  auto modal = std::make_unique<Plain>(kHost);
  Plain* shown = modal.get();
  int result = -1;
  ui::OpenModal(&Dlg, std::move(modal), [&](int r) { result = r; });
  HWND modalWindow = Front.WindowOf(shown->Id());
  ASSERT_NE(modalWindow, nullptr);
  EXPECT_EQ(GetWindow(modalWindow, GW_OWNER), Top);
  EXPECT_FALSE(IsWindowEnabled(Top));
  EXPECT_TRUE(IsWindowVisible(modalWindow));
  shown->EndDialog(IDOK);
  Pump();
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(IsWindowEnabled(Top));
  EXPECT_FALSE(IsWindow(modalWindow));
}

TEST_F(Win32FrontTest, AButtonThatClosesItsOwnDialogLeavesNoWindowBehind) {
  auto modal = std::make_unique<Logged>();
  Logged* shown = modal.get();
  ui::OpenModal(&Dlg, std::move(modal));
  HWND window = Front.WindowOf(shown->Id());
  // OK ends the dialog from inside the button's own notification.
  SendMessageW(Front.ControlWindow(shown->Id(), IDOK), BM_CLICK, 0, 0);
  Pump();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(IsWindowEnabled(Top));
}

// ---- the event pump ----

class Counter : public ui::Dialog {
 public:
  Counter() : Dialog(kHost) {}
  ~Counter() override { Destroy(); }
  std::atomic<int> Messages{0};
  int Ticks = 0;
  void OnMessage(const ui::Message& m) override {
    if (m.Id == WM_USER + 1) {
      ++Messages;
      if (Messages == 3) Loop().Quit(7);
    }
    Dialog::OnMessage(m);
  }
  void OnTimer(int id) override {
    ++Ticks;
    if (Ticks == 2) KillTimer(id);
    if (Ticks == 2) Post(WM_USER + 1);
  }
};

TEST(Win32EventPumpTest, PostsFromOtherThreadsAndTimersRunOnTheMessageLoopUntilQuit) {
  ui::SteadyClock clock;
  ui::EventLoop loop(clock);
  ui::win32::Win32EventPump pump(loop);
  ui::win32::Win32Front front;
  Counter counter;
  ASSERT_TRUE(counter.CreateTopLevel(nullptr));
  const ui::WindowId id = counter.Id();
  // Two posts from a worker thread, then two timer ticks that post the third, which quits.
  std::thread worker([id] {
    ui::PostTo(id, WM_USER + 1);
    ui::PostTo(id, WM_USER + 1);
  });
  counter.SetTimer(5, 10);
  const int code = ui::win32::RunMessageLoop(&front);
  worker.join();
  EXPECT_EQ(code, 7);
  EXPECT_EQ(counter.Messages, 3);
  EXPECT_EQ(counter.Ticks, 2);
  EXPECT_GE(pump.Runs(), 2);
}

TEST(Win32EventPumpTest, AQuitEventEndsTheLoop) {
  ui::SteadyClock clock;
  ui::EventLoop loop(clock);
  ui::win32::Win32EventPump pump(loop);
  HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread asker([quit] { SetEvent(quit); });
  EXPECT_EQ(ui::win32::RunMessageLoop(nullptr, quit), 0);
  asker.join();
  CloseHandle(quit);
}

}  // namespace
