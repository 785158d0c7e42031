// The driver that plays the user, on a small dialog of its own, in virtual time: what it may and may
// not do to controls, and its waits, which end on the exact tick their condition holds or at their limit.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "cli/terminal_front.h"
#include "cli/user_driver.h"

using namespace std::chrono_literals;

namespace {

// Plays a user against UnitDialog, whose 150 ms timer enables Start and then changes the status,
// and compares error texts, recorded commands and the time on the manual clock. Calls name a
// window by its template id and a control by its own. Waits run the loop and so move the clock;
// actions such as Press and Type act at the current time. UnitDialog keeps the commands it gets in
// Commands, which tells a user-like action from a silent change. Expected times follow from the
// timer's period, so changing it shifts them.
constexpr int kUnitId = 500, kPageId = 501, kPopupId = 502;
// Some of these numbers stand in the expected errors, as in "control 30 of 'Test Unit'", so
// renumbering breaks those texts.
constexpr int kStart = 3, kStatus = 10, kLink = 20, kName = 30, kPort = 31, kMac = 32, kAddress = 40;
constexpr int kLog = 33, kCheck = 50, kRadioA = 60, kRadioB = 61, kRadioC = 62, kSecret = 70, kTabs = 80;
constexpr int kPageButton = 100, kPopupOk = 200;
// The unit "connects" on its 20th tick of 150 ms: Start becomes usable at 3000 ms, and the status
// says so one tick later.
constexpr int kTickMs = 150;
constexpr int kConnectTick = 20;

using ui::ControlKind;
namespace cs = ui::cs;

// The styles feed the cases below: Start begins disabled, kMac is read-only, kPort takes digits,
// kSecret is hidden, and the final 8 of kName is its length limit. cs::Group on kRadioA and
// kRadioC splits the radio buttons into two groups, A with B and C alone. The & in '&Start' marks
// the access key and is left out of error texts.
const ui::DialogTemplate kUnit{
    .Id = kUnitId, .Caption = "Test Unit", .Width = 200, .Height = 150, .Style = ui::ds::Caption,
    .Controls = {{ControlKind::PushButton, kStart, "&Start", {5, 5, 50, 14}, cs::Disabled | cs::Default},
                 {ControlKind::Static, kStatus, "Waiting", {60, 5, 80, 8}},
                 {ControlKind::ComboBox, kLink, "", {5, 25, 60, 40}},
                 {ControlKind::Edit, kName, "", {5, 45, 60, 12}, 0, 0, 0, 8},
                 {ControlKind::Edit, kPort, "", {70, 45, 30, 12}, cs::Number},
                 {ControlKind::Edit, kMac, "0012AB", {105, 45, 60, 12}, cs::ReadOnly},
                 {ControlKind::MultiEdit, kLog, "", {5, 100, 150, 30}},
                 {ControlKind::IpAddress, kAddress, "", {5, 60, 80, 12}},
                 {ControlKind::CheckBox, kCheck, "Auto update", {5, 75, 60, 10}},
                 {ControlKind::RadioButton, kRadioA, "A", {70, 75, 20, 10}, cs::Group},
                 {ControlKind::RadioButton, kRadioB, "B", {90, 75, 20, 10}},
                 {ControlKind::RadioButton, kRadioC, "C", {110, 75, 20, 10}, cs::Group},
                 {ControlKind::PushButton, kSecret, "Secret", {5, 85, 50, 14}, cs::Hidden},
                 {ControlKind::Tab, kTabs, "", {5, 132, 150, 14}},
                 {ControlKind::PushButton, ui::IDCANCEL, "Cancel", {140, 5, 50, 14}}}};
const ui::DialogTemplate kPage{.Id = kPageId, .Width = 100, .Height = 40, .Style = ui::ds::Child,
                               .Controls = {{ControlKind::PushButton, kPageButton, "Go", {5, 5, 40, 14}}}};
const ui::DialogTemplate kPopup{
    .Id = kPopupId, .Caption = "Popup", .Width = 100, .Height = 40, .Style = ui::ds::Caption,
    .Controls = {{ControlKind::PushButton, kPopupOk, "OK", {5, 5, 40, 14}, cs::Default}}};

struct Seen {
  int Id;
  ui::Notify Code;
  std::string Text;  // the control's text or selected item when the command came
  bool operator==(const Seen&) const = default;
};

// Closes itself after closeAfterMs, as a dialog that finishes its work does.
class Popup : public ui::Dialog {
 public:
  explicit Popup(int closeAfterMs) : Dialog(kPopup), CloseAfterMs_(closeAfterMs) {}
  // Destroyed here, while the object is still a Popup: in the base destructor virtual calls would
  // no longer reach its overrides.
  ~Popup() override { Destroy(); }

 protected:
  bool OnInitDialog() override {
    // With 0 no timer runs, and the popup stays until OK or its close box ends it.
    if (CloseAfterMs_ > 0) SetTimer(1, CloseAfterMs_);
    return true;
  }
  void OnTimer(int) override { EndDialog(ui::IDOK); }
  void OnCommand(int id, ui::Notify code) override {
    if (id == kPopupOk) EndDialog(ui::IDOK);
    Dialog::OnCommand(id, code);
  }

 private:
  int CloseAfterMs_;
};

class UnitDialog : public ui::Dialog {
 public:
  // The members exist before this body runs, so Page is ready to be created; it needs the unit's
  // window as its parent, hence the order of the calls.
  UnitDialog() : Dialog(kUnit) {
    CreateTopLevel(nullptr);
    Page.CreateChild(*this);
    Page.Show(false);  // a page not yet reached
  }
  ~UnitDialog() override { Destroy(); }

  std::vector<Seen> Commands;
  // Read when Start is pressed, so it must be set before that; 0 gives a popup that stays open.
  int PopupCloseAfterMs = 0;
  ui::Dialog Page{kPage};

 protected:
  bool OnInitDialog() override {
    Item(kLink).SetItems({"USB", "TCP/IP", "RS232"});
    Item(kTabs).SetItems({"Inputs", "Outputs"});
    SetTimer(1, kTickMs);
    return true;
  }
  void OnTimer(int) override {
    ++Ticks_;
    // Compared with ==, so each change happens once although the timer runs on: tick 20 comes at
    // 20 * 150 = 3000 ms, tick 21 at 3150 ms.
    if (Ticks_ == kConnectTick) Item(kStart).Enable(true);
    if (Ticks_ == kConnectTick + 1) Item(kStatus).SetText("Connected");
  }
  void OnCommand(int id, ui::Notify code) override {
    const ui::Control& c = Item(id);
    const int sel = c.Selection();
    // A selection of -1 means none, and then the control's own text is kept. Recorded before the
    // popup opens or the base class acts, so it is the state the command arrived in.
    Commands.push_back({id, code, sel >= 0 ? c.Items()[static_cast<std::size_t>(sel)] : c.Text()});
    if (id == kStart) ui::OpenModal(this, std::make_unique<Popup>(PopupCloseAfterMs));
    Dialog::OnCommand(id, code);
  }

 private:
  int Ticks_ = 0;
};

class UserDriverTest : public ::testing::Test {
 protected:
  long long Now() const { return std::chrono::floor<std::chrono::milliseconds>(Clock.Now()).count(); }
  ui::Control& Control(int id) { return Unit->Item(id); }

  ui::ManualClock Clock;
  ui::EventLoop Loop{Clock};
  std::ostringstream Out, Err;
  vq::TerminalFront Front{Out, Err, false};
  vq::UserDriver Driver{Loop, Front};
  // Must stay last: the windows are created when the loop and the front already exist, and are
  // destroyed before them.
  std::unique_ptr<UnitDialog> Unit = std::make_unique<UnitDialog>();
};

// ---- waits, in virtual time ----

struct WaitCase {
  const char* Name;
  long long LimitMs;
  bool Ok;
  long long EndsAtMs;
};

// Adds WithParamInterface alone, as UserDriverTest already brings in ::testing::Test and
// TestWithParam would bring in a second one.
class UserDriverWaitTest : public UserDriverTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(UserDriverWaitTest, UsableWaitEndsOnTheTickTheButtonIsEnabledOrAtItsLimit) {
  const auto& c = GetParam();
  const auto r = Driver.WaitUntilUsable(kUnitId, kStart, std::chrono::milliseconds(c.LimitMs));
  EXPECT_EQ(r.Ok(), c.Ok) << r.Error();
  EXPECT_EQ(Now(), c.EndsAtMs);
  if (!c.Ok) {
    EXPECT_EQ(r.Error(), "timed out after " + vq::FormatSeconds(std::chrono::milliseconds(c.LimitMs)) +
                             " waiting for 'Start' of 'Test Unit' to be usable");
  }
}

// The tick due at 3000 ms is still handled by a wait whose limit ends at 3000 ms, while 2999 ms is
// one too few; a limit of 60000 ms does not delay the return.
INSTANTIATE_TEST_SUITE_P(Limits, UserDriverWaitTest,
                         ::testing::Values(WaitCase{"OneMillisecondShort", 2999, false, 2999},
                                           WaitCase{"ExactlyTheLimit", 3000, true, 3000},
                                           WaitCase{"LongLimitStillEndsOnTheTick", 60000, true, 3000}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(UserDriverTest, TextWaitEndsOnTheTickAfterAndSaysWhatItWaitedFor) {
  // One millisecond short of tick 21, which is due at 21 * 150 = 3150 ms.
  const auto early = Driver.WaitForText(kUnitId, kStatus, "Connected", 3149ms);
  EXPECT_EQ(early.Error(), "timed out after 3.149 s waiting for control 10 of 'Test Unit' to read 'Connected'");
  EXPECT_EQ(Now(), 3149);
  // A limit counts from the current time, not from the start of the test: 3149 + 1 = 3150.
  ASSERT_TRUE(Driver.WaitForText(kUnitId, kStatus, "Connected", 1ms));
  EXPECT_EQ(Now(), 3150);
  // A condition that holds already returns without moving the clock.
  EXPECT_TRUE(Driver.WaitForText(kUnitId, kStatus, "Connected", 0ms));
  EXPECT_EQ(Now(), 3150);
  // The predicate form takes its own description, which the error quotes as given, with no control
  // or window added. The whole limit is spent: 3150 + 12000 = 15150.
  const auto custom = Driver.WaitForText(
      kUnitId, kStatus, [](const std::string& t) { return t.find("Failed") != std::string::npos; }, 12s, "the unit to fail");
  EXPECT_EQ(custom.Error(), "timed out after 12 s waiting for the unit to fail");
  EXPECT_EQ(Now(), 15150);
}

TEST_F(UserDriverTest, DialogWaitsFollowAModalThatOpensAndClosesItself) {
  Unit->PopupCloseAfterMs = 2500;
  // Moves the clock to 3000 ms. The popup's 2500 ms begin there, so it is due to close at 5500 ms.
  ASSERT_TRUE(Driver.WaitUntilUsable(kUnitId, kStart, 5s));
  ASSERT_TRUE(Driver.Press(kUnitId, kStart));
  ASSERT_NE(Driver.FindDialog(kPopupId), nullptr);
  EXPECT_EQ(Driver.ActiveDialog(), Driver.FindDialog(kPopupId));
  // The owner is disabled under its modal: the user cannot reach it.
  EXPECT_EQ(Driver.Press(kUnitId, ui::IDCANCEL).Error(), "cannot press 'Cancel' of 'Test Unit': 'Test Unit' is disabled");

  const auto early = Driver.WaitForDialogGone(kPopupId, 2499ms);
  EXPECT_EQ(early.Error(), "timed out after 2.499 s waiting for 'Popup' to close");
  EXPECT_EQ(Now(), 3000 + 2499);
  ASSERT_TRUE(Driver.WaitForDialogGone(kPopupId, 1ms));
  EXPECT_EQ(Now(), 5500);
  EXPECT_EQ(Driver.ActiveDialog(), Unit.get());
  EXPECT_TRUE(Driver.Press(kUnitId, ui::IDCANCEL));

  EXPECT_EQ(Driver.WaitForDialog(kPopupId, 1500ms).Error(), "timed out after 1.5 s waiting for window 502 to open");
  EXPECT_EQ(Now(), 7000);
}

TEST_F(UserDriverTest, WaitOnAControlEndsAtOnceWhenItsWindowCloses) {
  // The unit goes away at 1200 ms (a time-out of the program's own, say).
  struct Closer : ui::Dialog {
    explicit Closer(UnitDialog& unit) : Dialog(kPopup), Unit(unit) { CreateTopLevel(nullptr); SetTimer(1, 1200); }
    ~Closer() override { Destroy(); }
    // Destroys the window but not the UnitDialog object, which the fixture still owns. The timer
    // is stopped so that this happens once.
    void OnTimer(int) override { Unit.Destroy(); KillTimer(1); }
    UnitDialog& Unit;
  } closer(*Unit);
  // Had the window stayed, the text would have come at 3150 ms, well inside 20 s; the wait gives
  // up at 1200 ms and not at its limit.
  const auto r = Driver.WaitForText(kUnitId, kStatus, "Connected", 20s);
  EXPECT_EQ(r.Error(), "'Test Unit' closed while waiting for control 10 of 'Test Unit' to read 'Connected'");
  EXPECT_EQ(Now(), 1200);
  // The window is gone before this wait starts, so it fails without moving the clock and gives the
  // id, not the caption.
  EXPECT_EQ(Driver.WaitForText(kUnitId, kStatus, "Connected", 1s).Error(),
            "window 500 is not open (waiting for control 10 to read 'Connected')");
  EXPECT_EQ(Now(), 1200);
}

TEST(UserDriverSteadyClockTest, WaitWakesForAMessagePostedByAnotherThread) {
  ui::SteadyClock clock;
  ui::EventLoop loop(clock);
  std::ostringstream out, err;
  vq::TerminalFront front(out, err, false);
  vq::UserDriver driver(loop, front);
  UnitDialog unit;
  loop.KillTimers(unit.Id());  // nothing due: only the post can end the wait
  bool arrived = false;
  std::thread worker([&] {
    std::this_thread::sleep_for(20ms);
    // Only the deferred call writes arrived, and the loop runs it on the waiting thread, so a
    // plain bool is enough.
    loop.Defer([&] { arrived = true; });
  });
  const auto r = driver.WaitUntil([&] { return arrived; }, 30s, "the worker");
  // Joined before the checks: destroying a std::thread that is still joinable ends the program.
  worker.join();
  EXPECT_TRUE(r) << r.Error();

  const auto start = clock.Now();
  EXPECT_EQ(driver.WaitUntil([] { return false; }, 30ms, "nothing").Error(), "timed out after 0.03 s waiting for nothing");
  // A lower bound alone, since on a real clock the system may wake the thread late.
  EXPECT_GE(clock.Now() - start, 30ms);
}

TEST(FormatSecondsTest, WholeSecondsWithoutDecimalsAndTheRestToTheMillisecond) {
  EXPECT_EQ(vq::FormatSeconds(12000ms), "12 s");
  EXPECT_EQ(vq::FormatSeconds(2500ms), "2.5 s");
  EXPECT_EQ(vq::FormatSeconds(2999ms), "2.999 s");
  // The fraction 050 loses its trailing zero but must keep the leading one, or 50 ms would read as
  // 0.5 s.
  EXPECT_EQ(vq::FormatSeconds(50ms), "0.05 s");
  EXPECT_EQ(vq::FormatSeconds(0ms), "0 s");
}

// ---- actions ----

struct RefusedCase {
  const char* Name;
  // Takes the driver as an argument, since the cases are built before a fixture exists; a generic
  // lambda fits because it is called with a vq::UserDriver&.
  std::function<vq::DriveResult(vq::UserDriver&)> Act;
  const char* Error;
};

class UserDriverRefusalTest : public UserDriverTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(UserDriverRefusalTest, RefusesWhatAUserCouldNotDoAndTouchesNothing) {
  const auto r = GetParam().Act(Driver);
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.Error(), GetParam().Error);
  // A refusal must leave no trace: no command sent, and no text, selection or address changed from
  // the unit's starting state.
  EXPECT_TRUE(Unit->Commands.empty());
  EXPECT_EQ(Control(kName).Text(), "");
  EXPECT_EQ(Control(kLink).Selection(), -1);
  EXPECT_EQ(Control(kAddress).Address(), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

// Buttons are named by their caption, the other controls by number. Valid positions in kLink are 0
// to 2, so 3 and -1 are both refused; 'Studio-A1' has 9 characters against a limit of 8. For the
// button on the hidden page the reason given is the window's state, not the button's own.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserDriverRefusalTest,
    ::testing::Values(
        RefusedCase{"DisabledButton", [](auto& d) { return d.Press(kUnitId, kStart); },
                    "cannot press 'Start' of 'Test Unit': it is disabled"},
        RefusedCase{"HiddenButton", [](auto& d) { return d.Press(kUnitId, kSecret); },
                    "cannot press 'Secret' of 'Test Unit': it is hidden"},
        RefusedCase{"ButtonOnHiddenPage", [](auto& d) { return d.Press(kPageId, kPageButton); },
                    "cannot press 'Go' of page 501: page 501 is hidden"},
        RefusedCase{"NotAButton", [](auto& d) { return d.Press(kUnitId, kName); },
                    "control 30 of 'Test Unit' is not a button"},
        RefusedCase{"NoSuchControl", [](auto& d) { return d.Press(kUnitId, 999); }, "no control 999 in 'Test Unit'"},
        RefusedCase{"NoSuchWindow", [](auto& d) { return d.Press(777, 1); }, "window 777 is not open"},
        RefusedCase{"UnknownItem", [](auto& d) { return d.Choose(kUnitId, kLink, "Serial"); },
                    "no item 'Serial' in control 20 of 'Test Unit' (it has 'USB', 'TCP/IP', 'RS232')"},
        RefusedCase{"IndexPastTheEnd", [](auto& d) { return d.Choose(kUnitId, kLink, 3); },
                    "no item 3 in control 20 of 'Test Unit' (it has 3)"},
        RefusedCase{"NegativeIndex", [](auto& d) { return d.Choose(kUnitId, kLink, -1); },
                    "no item -1 in control 20 of 'Test Unit' (it has 3)"},
        RefusedCase{"ChooseFromAnEdit", [](auto& d) { return d.Choose(kUnitId, kName, 0); },
                    "control 30 of 'Test Unit' is not a list or tabs"},
        RefusedCase{"LongerThanTheLimit", [](auto& d) { return d.Type(kUnitId, kName, "Studio-A1"); },
                    "'Studio-A1' is longer than the 8 characters control 30 of 'Test Unit' takes"},
        RefusedCase{"LettersInANumberField", [](auto& d) { return d.Type(kUnitId, kPort, "23a"); },
                    "control 31 of 'Test Unit' takes digits only, not '23a'"},
        RefusedCase{"ReadOnlyField", [](auto& d) { return d.Type(kUnitId, kMac, "x"); },
                    "control 32 of 'Test Unit' is read-only"},
        RefusedCase{"TypeIntoAButton", [](auto& d) { return d.Type(kUnitId, ui::IDCANCEL, "x"); },
                    "'Cancel' of 'Test Unit' is not a text field"},
        RefusedCase{"AddressIntoAnEdit", [](auto& d) { return d.SetAddress(kUnitId, kName, "10.0.0.1"); },
                    "control 30 of 'Test Unit' is not an address field"},
        RefusedCase{"RadioTurnedOff", [](auto& d) { return d.SetChecked(kUnitId, kRadioA, false); },
                    "'A' of 'Test Unit' is a radio button: it goes off when another of its group is chosen"},
        RefusedCase{"CloseAPage", [](auto& d) { return d.Close(kPageId); }, "page 501 is a page: it has no close box"}),
    [](const auto& info) { return std::string(info.param.Name); });

struct AddressCase {
  const char* Text;
  bool Ok;
  // Zeros for a refused text, which is the field's starting value: a refusal leaves the control
  // alone.
  std::array<std::uint8_t, 4> Fields;
};

class UserDriverAddressTest : public UserDriverTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(UserDriverAddressTest, TakesOnlyFourNumbersUpTo255) {
  const auto& c = GetParam();
  const auto r = Driver.SetAddress(kUnitId, kAddress, c.Text);
  EXPECT_EQ(r.Ok(), c.Ok) << c.Text;
  if (!c.Ok) {
    EXPECT_EQ(r.Error(), "'" + std::string(c.Text) + "' is not an IPv4 address (four numbers 0-255, as 192.168.1.10)");
  }
  EXPECT_EQ(Control(kAddress).Address(), c.Fields);
}

// Numbers are decimal with up to three digits, so 010 is 10 and not octal 8, while 0001 is refused
// though its value is 1. Blanks at either end are not trimmed. No name function is given, so
// GoogleTest numbers the cases.
INSTANTIATE_TEST_SUITE_P(
    Texts, UserDriverAddressTest,
    ::testing::Values(AddressCase{"192.168.1.10", true, {192, 168, 1, 10}},
                      AddressCase{"0.0.0.0", true, {0, 0, 0, 0}}, AddressCase{"255.255.255.255", true, {255, 255, 255, 255}},
                      AddressCase{"010.001.0.9", true, {10, 1, 0, 9}}, AddressCase{"256.1.1.1", false, {}},
                      AddressCase{"1.2.3", false, {}}, AddressCase{"1.2.3.4.5", false, {}},
                      AddressCase{"1.2.3.", false, {}}, AddressCase{"1..2.3", false, {}},
                      AddressCase{" 1.2.3.4", false, {}}, AddressCase{"1.2.3.4 ", false, {}},
                      AddressCase{"0001.2.3.4", false, {}}, AddressCase{"a.b.c.d", false, {}},
                      AddressCase{"", false, {}}));

TEST_F(UserDriverTest, ChoosingSetsTheSelectionAndTellsTheDialogLikeAUsersPick) {
  ASSERT_TRUE(Driver.Choose(kUnitId, kLink, "TCP/IP"));
  ASSERT_TRUE(Driver.Choose(kUnitId, kLink, "rs232"));  // the one item equal ignoring case
  ASSERT_TRUE(Driver.Choose(kUnitId, kLink, 2));         // the same item again is still a pick
  ASSERT_TRUE(Driver.Choose(kUnitId, kTabs, "Outputs"));
  // Each command shows the new item, so the selection is set before the dialog is told. Tabs send
  // TabSelChange where the combo box sends SelChange.
  EXPECT_EQ(Unit->Commands, (std::vector<Seen>{{kLink, ui::Notify::SelChange, "TCP/IP"},
                                                  {kLink, ui::Notify::SelChange, "RS232"},
                                                  {kLink, ui::Notify::SelChange, "RS232"},
                                                  {kTabs, ui::Notify::TabSelChange, "Outputs"}}));
}

TEST_F(UserDriverTest, ChoosingByTextRefusesATextThatMatchesSeveralItemsIgnoringCase) {
  // 'USB' equals the first and the last item when case is ignored but neither of them exactly, so
  // the driver refuses to pick one.
  Control(kLink).SetItems({"Usb", "USB2", "usb"});
  EXPECT_FALSE(Driver.Choose(kUnitId, kLink, "USB"));
  ASSERT_TRUE(Driver.Choose(kUnitId, kLink, "usb"));  // an exact match wins
  EXPECT_EQ(Control(kLink).Selection(), 2);
}

TEST_F(UserDriverTest, TypingSetsTheTextThenTellsTheDialog) {
  ASSERT_TRUE(Driver.Type(kUnitId, kName, "Studio-A"));  // exactly the limit
  ASSERT_TRUE(Driver.Type(kUnitId, kPort, "8023"));
  ASSERT_TRUE(Driver.Type(kUnitId, kPort, ""));  // clearing a field
  ASSERT_TRUE(Driver.Type(kUnitId, kLog, "line 1\r\nline 2"));
  // One EditChange for each Type, not one for each character, and sent when the control already
  // holds the new text.
  EXPECT_EQ(Unit->Commands, (std::vector<Seen>{{kName, ui::Notify::EditChange, "Studio-A"},
                                                  {kPort, ui::Notify::EditChange, "8023"},
                                                  {kPort, ui::Notify::EditChange, ""},
                                                  {kLog, ui::Notify::EditChange, "line 1\r\nline 2"}}));
}

TEST_F(UserDriverTest, CheckBoxIsClickedOnlyWhenItIsNotAlreadySoAndARadioClearsItsGroup) {
  ASSERT_TRUE(Driver.SetChecked(kUnitId, kCheck, true));
  // Already checked, so no click: the two kCheck commands recorded below come from the call above
  // and from Press.
  ASSERT_TRUE(Driver.SetChecked(kUnitId, kCheck, true));
  EXPECT_EQ(Control(kCheck).Check(), 1);
  ASSERT_TRUE(Driver.Press(kUnitId, kCheck));  // a plain click toggles
  EXPECT_EQ(Control(kCheck).Check(), 0);

  // Set directly on the control, which adds no command to the list below. It stays on to the end
  // because cs::Group starts a new group at C.
  Control(kRadioC).SetCheck(1);  // another group
  ASSERT_TRUE(Driver.SetChecked(kUnitId, kRadioA, true));
  ASSERT_TRUE(Driver.SetChecked(kUnitId, kRadioB, true));
  EXPECT_EQ(Control(kRadioA).Check(), 0);
  EXPECT_EQ(Control(kRadioB).Check(), 1);
  EXPECT_EQ(Control(kRadioC).Check(), 1);
  EXPECT_EQ(Unit->Commands, (std::vector<Seen>{{kCheck, ui::Notify::Clicked, "Auto update"},
                                                  {kCheck, ui::Notify::Clicked, "Auto update"},
                                                  {kRadioA, ui::Notify::Clicked, "A"},
                                                  {kRadioB, ui::Notify::Clicked, "B"}}));
}

TEST_F(UserDriverTest, CloseBoxEndsTheDialogAsCancelDoes) {
  Unit.reset();
  ui::OpenModal(nullptr, std::make_unique<Popup>(0));
  ASSERT_TRUE(Driver.Close(kPopupId));
  ASSERT_TRUE(Driver.WaitForDialogGone(kPopupId, 0ms));
  EXPECT_EQ(Now(), 0);
  EXPECT_EQ(Driver.Close(kPopupId).Error(), "window 502 is not open");
}

TEST_F(UserDriverTest, FindsTheNewestDialogOfATemplateAndTheOneTheUserWorksIn) {
  // FindDialog goes by the template id, so it returns the page although it is hidden.
  EXPECT_EQ(Driver.FindDialog(kPageId), &Unit->Page);
  EXPECT_EQ(Driver.ActiveDialog(), Unit.get());  // pages never count
  UnitDialog second;
  EXPECT_EQ(Driver.FindDialog(kUnitId), &second);
  EXPECT_EQ(Driver.ActiveDialog(), &second);
  second.Show(false);
  EXPECT_EQ(Driver.ActiveDialog(), Unit.get());
  Unit.reset();
  // The one dialog left is hidden, so the user has none to work in, though FindDialog still
  // returns it.
  EXPECT_EQ(Driver.ActiveDialog(), nullptr);
  EXPECT_EQ(Driver.FindDialog(kUnitId), &second);
}

}  // namespace
