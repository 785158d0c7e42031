/*
 * Sends the system page's choices to the unit and reports how each attempt ended. A list change or
 * a click on Set posts a matrix command and starts a timer; reply pieces return through
 * PreTranslateMessage into Parser_, which updates Status_ and the lists, and into Reply_, where
 * the timer's handler looks for the outcome. A setting and the plain default wait for one answer,
 * while a default with an EDID waits for eight confirmations in turn.
 */
#include "settings/setup_system_main.h"

#include <algorithm>

#include "res/settings_result_texts.h"
#include "res/settings_templates.h"
#include "settings/matrix_commands.h"
#include "settings/settings_texts.h"
#include "shell/messages.h"

namespace vq {

namespace {

// Must appear in the reply to a plain default for it to count as done.
constexpr std::string_view kFactoryDone = "Factory";
constexpr int kLastSilentTick = 30;
// Applies to one input's wait, not the whole run: the 52nd silent tick fails, about 5.2 seconds
// after the last confirmation.
constexpr int kLastSilentEdidTick = 50;
constexpr int kEdidNudgeTick = 20;

}  // namespace

// Parser_ keeps a reference to Status_, so ShowChoices finds the record's values there when the
// callback runs.
CSetupSystemMain::CSetupSystemMain()
    : Dialog(res::SetupSystemMainTemplate()), Parser_(Status_, [this] {
        ++RecordsTaken_;
        ShowChoices();
      }) {}

CSetupSystemMain::~CSetupSystemMain() { Destroy(); }

bool CSetupSystemMain::OnInitDialog() {
  Item(res::kIdcSettingsResult).SetText("");
  Frames_.Reset();
  Ticks_ = 0;
  // The defaults are 1 in all three fields, so the lists open at their second items until a record
  // or the user changes them.
  Status_ = {};
  Item(res::kIdcSystemPower).SetItems({std::string(kOnOffWords[0]), std::string(kOnOffWords[1])});
  Item(res::kIdcSystemFrontPanel).SetItems({"Disabled", "Enabled"});
  Item(res::kIdcSystemIrSource).SetItems({"Wired", "Sensor"});
  ShowChoices();
  auto& edids = Item(res::kIdcSystemDefaultEdid);
  edids.SetItems({DefaultEdidNames.begin(), DefaultEdidNames.end()});
  edids.SetSelection(0);
  // The controller stores this id as SystemSlot_, the window it sends activations and replies to.
  Post(WM_SETUP_SYSTEM_REGISTER, Id());
  return true;
}

bool CSetupSystemMain::PreTranslateMessage(ui::Message& message) {
  EnterEscToTab(message);
  if (message.Target == Id() && message.Id == WM_SETUP_SYSTEM_ACTIVATE) {
    // A setting still waiting ends without a result; the timers of a factory default are left
    // running.
    KillTimer(TIMER_SETTING);
    Parser_.Reset();
    Reply_.Clear();
    PostToSetup(WM_SETUP_SYSTEM_COMMAND, 0, SystemStatusCommand());
  } else if (message.Target == Id() && message.Id == WM_SETUP_SYSTEM_REPLY) {
    const std::string piece = ReplyPieceText(message, kPieceLimit);
    Parser_.Feed(piece);
    Reply_.Append(piece);
  }
  return Dialog::PreTranslateMessage(message);
}

// The lists show the page's choices: the unit's state only after a status record.
void CSetupSystemMain::ShowChoices() {
  Item(res::kIdcSystemPower).SetSelection(Status_.Power);
  Item(res::kIdcSystemFrontPanel).SetSelection(Status_.FrontPanel);
  Item(res::kIdcSystemIrSource).SetSelection(Status_.IrSource);
}

void CSetupSystemMain::OnCommand(int controlId, ui::Notify code) {
  using ui::Notify;
  const ui::Control* control = FindItem(controlId);
  // An unknown control gives -1, which fails the range test below and falls through to the base
  // class.
  const int item = control ? control->Selection() : -1;
  if (code == Notify::SelChange && item >= 0 && item <= 1) {
    if (controlId == res::kIdcSystemPower) return ChangeSetting(Status_.Power, item, PowerCommand(item == 1));
    if (controlId == res::kIdcSystemFrontPanel) {
      return ChangeSetting(Status_.FrontPanel, item, FrontPanelCommand(item == 1));
    }
    // The command counts from 1: "Sensor" is item 1 and is sent as 2, the digit the status record
    // also uses.
    if (controlId == res::kIdcSystemIrSource) return ChangeSetting(Status_.IrSource, item, IrSourceCommand(item + 1));
  }
  if (controlId == res::kIdcSystemSet && code == Notify::Clicked) return OnSet();
  Dialog::OnCommand(controlId, code);
}

// The choice parameter refers to a field of Status_. It is stored without waiting for the answer,
// and OnSettingTick does not restore it after a refusal or a time-out.
void CSetupSystemMain::ChangeSetting(int& choice, int item, const std::string& command) {
  KillTimer(TIMER_SETTING);
  SetTimer(TIMER_SETTING, kTickPeriodMs);
  Ticks_ = 0;
  Parser_.Reset();
  Reply_.Clear();
  choice = item;
  PostToSetup(WM_SETUP_SYSTEM_COMMAND, 0, command);
}

// OnDefaultEdidTick searches the reply for this exact text, such as "Input 03 Succesfully" for 3,
// so its spelling is part of the match.
void CSetupSystemMain::ExpectInput(int input) { ExpectedText_ = "Input " + TwoDigits(input) + " Succesfully"; }

void CSetupSystemMain::OnSet() {
  Ticks_ = 0;
  Reply_.Clear();
  // Stays disabled while the default runs; each way out of the two default handlers enables it
  // again.
  Item(res::kIdcSystemSet).Enable(false);
  // The first name restores the plain default; the others send their own position in the list, not
  // position + 1 as the input page's EDID numbers do.
  const int n = std::max(0, Item(res::kIdcSystemDefaultEdid).Selection());
  // A list without a selection counts as 0 here and so restores the plain default.
  if (n == 0) {
    KillTimer(TIMER_DEFAULT);
    SetTimer(TIMER_DEFAULT, kTickPeriodMs);
  } else {
    KillTimer(TIMER_DEFAULT_EDID);
    SetTimer(TIMER_DEFAULT_EDID, kTickPeriodMs);
    Completed_ = 0;
    Expected_ = 8;
  }
  ExpectInput(Completed_ + 1);
  // The third name is item 2 and sends 2.
  PostToSetup(WM_SETUP_SYSTEM_COMMAND, 0, FactoryDefaultCommand(n));
}

void CSetupSystemMain::OnTimer(int timerId) {
  switch (timerId) {
    case TIMER_SETTING:
      return OnSettingTick();
    case TIMER_DEFAULT:
      return OnDefaultTick();
    case TIMER_DEFAULT_EDID:
      return OnDefaultEdidTick();
    default:
      return;
  }
}

// Draws the frame even on the tick that returns false; the caller then replaces it with its
// failure text.
bool CSetupSystemMain::CountSilentTick(int lastTick) {
  Item(res::kIdcSettingsResult).SetText(std::string(Frames_.Next()));
  if (Ticks_ > lastTick) return false;
  ++Ticks_;
  return true;
}

void CSetupSystemMain::OnSettingTick() {
  auto& result = Item(res::kIdcSettingsResult);
  if (Reply_.Contains(kReplyEnd)) {
    KillTimer(TIMER_SETTING);
    // An ended reply without a refusal counts as done, the reverse of OnDefaultTick, which needs a
    // word of success.
    result.SetText(Reply_.Contains(kRefused) ? res::kSettingFailedText : res::kSettingDoneText);
    Reply_.Clear();
    return;
  }
  if (!CountSilentTick(kLastSilentTick)) {
    KillTimer(TIMER_SETTING);
    result.SetText(res::kSettingFailedText);
  }
}

void CSetupSystemMain::OnDefaultTick() {
  auto& result = Item(res::kIdcSettingsResult);
  if (Reply_.Contains(kReplyEnd)) {
    KillTimer(TIMER_DEFAULT);
    result.SetText(Reply_.Contains(kFactoryDone) ? res::kSettingDoneText : res::kSettingFailedText);
    Item(res::kIdcSystemSet).Enable(true);
    Reply_.Clear();
    return;
  }
  if (!CountSilentTick(kLastSilentTick)) {
    KillTimer(TIMER_DEFAULT);
    result.SetText(res::kSettingFailedText);
    Item(res::kIdcSystemSet).Enable(true);
  }
}

// One input is confirmed per tick at most, in the order 01 to 08; the reply text is kept whole, so a
// confirmation that came early is found on a later tick.
void CSetupSystemMain::OnDefaultEdidTick() {
  auto& result = Item(res::kIdcSettingsResult);
  // Tested a tick after the eighth confirmation, so the result for input 08 stays visible for one
  // tick before the finished text.
  if (Completed_ == Expected_) {
    KillTimer(TIMER_DEFAULT_EDID);
    result.SetText(res::kSettingFinishedText);
    Item(res::kIdcSystemSet).Enable(true);
    return;
  }
  if (Reply_.Contains(ExpectedText_)) {
    ++Completed_;
    // Gives the next input its full waiting time and a nudge of its own.
    Ticks_ = 0;
    result.SetText("Input " + TwoDigits(Completed_) + ":" + std::string(res::kSettingDoneText));
    // After input 08 this names input 09, which is never searched for because the test at the top
    // ends the run first.
    ExpectInput(Completed_ + 1);
    return;
  }
  if (!CountSilentTick(kLastSilentEdidTick)) {
    KillTimer(TIMER_DEFAULT_EDID);
    Item(res::kIdcSystemSet).Enable(true);
    result.SetText("Factory Default Failed!");
    return;
  }
  // CountSilentTick has just raised Ticks_, so the test holds on the 20th silent tick, about 2
  // seconds in, and not again during the same wait.
  if (Ticks_ == kEdidNudgeTick) PostToSetup(WM_SETUP_SYSTEM_COMMAND, 0, std::string(kLoneReturn));
}

}  // namespace vq
