/*
 * Turns clicks on the output page into matrix commands for the setup controller and shows what
 * comes back. Table_ is the shared state: the controls write the user's choice into it at once,
 * Parser_ fills it from status replies, and Refresh draws the selected tab from it. Incoming
 * pieces also collect in Reply_, which a timer polls after a setting to show progress and then the
 * result. Status requests and settings both empty Reply_ before they post, so text already
 * received cannot end the next wait.
 */
#include "settings/setup_output_sub.h"

#include <algorithm>

#include "res/settings_result_texts.h"
#include "res/settings_templates.h"
#include "settings/matrix_commands.h"
#include "settings/settings_texts.h"
#include "shell/messages.h"

namespace vq {

namespace {

// Ticks_ is compared before it is raised, so the 32nd tick without an answer is the one that
// fails: about 3.2 seconds at 100 ms a tick.
constexpr int kLastSilentTick = 30;
// Indexed by the selection of the video mode list, so the order must match the items set in
// OnInitDialog.
constexpr VideoMode kVideoModes[] = {VideoMode::Auto, VideoMode::ForcedDvi, VideoMode::Bypass};
// The fields SelectPort disables on the ALL tab, where no single port's status is requested.
constexpr int kStatusFields[] = {
    res::kIdcOutputHdmiDisplay, res::kIdcOutputHdmiHpd, res::kIdcOutputHdmiDdc, res::kIdcOutputHdmiLink,
    res::kIdcOutputHdmiHdcp,    res::kIdcOutputCatDisplay, res::kIdcOutputCatHpd, res::kIdcOutputCatDdc,
    res::kIdcOutputCatLink,     res::kIdcOutputCatHdcp};

// The four group titles of a port (0 to 7) or of the ALL tab.
std::string InputTitle(int index) {
  return index == CSetupOutputSub::kAllTab ? " All Output - Selected Input "
                                           : " Output " + TwoDigits(index + 1) + " - Selected Input ";
}
std::string SettingTitle(int index) {
  return index == CSetupOutputSub::kAllTab ? "All Output Setting" : "Output " + TwoDigits(index + 1) + " Setting";
}
std::string StatusTitle(int index, const char* connector) {
  return index == CSetupOutputSub::kAllTab ? std::string("All ") + connector + " Output Status"
                                           : std::string(connector) + " Output " + TwoDigits(index + 1) + " Status";
}

}  // namespace

// The callback ignores its argument and redraws the tab in view from Table_.
CSetupOutputSub::CSetupOutputSub()
    : Dialog(res::SetupOutputSubTemplate()), Parser_(Table_, [this](int) {
        ++RecordsTaken_;
        Refresh();
      }) {}

CSetupOutputSub::~CSetupOutputSub() { Destroy(); }

bool CSetupOutputSub::OnInitDialog() {
  Table_ = {};
  Item(res::kIdcOutputDbg).SetItems({std::string(kOnOffWords[0]), std::string(kOnOffWords[1])});
  Item(res::kIdcOutputCatPower).SetItems({std::string(kOnOffWords[0]), std::string(kOnOffWords[1])});
  Item(res::kIdcOutputVideoMode).SetItems({"Auto", "Forced DVI", "Bypass"});
  for (int id : {res::kIdcOutputDbg, res::kIdcOutputCatPower, res::kIdcOutputVideoMode}) Item(id).SetSelection(0);
  Frames_.Reset();
  Ticks_ = 0;
  Item(res::kIdcSettingsResult).SetText("");
  Item(res::kIdcOutputLog).SetScrollBack(kLogScrollBack);
  Parser_.Reset();
  // Comes after SetItems, so that the selections Refresh makes find their items in the lists.
  Refresh();
  return true;
}

// The page's own messages are acted on here and still passed to the base class, whose result is
// returned.
bool CSetupOutputSub::PreTranslateMessage(ui::Message& message) {
  EnterEscToTab(message);
  if (message.Target == Id()) {
    switch (message.Id) {
      case WM_OUTPUT_TAB_SELECT:
        SelectPort(static_cast<int>(message.WParam));
        break;
      case WM_SETUP_OUTPUT_ACTIVATE:
        RequestStatus();
        break;
      case WM_SETUP_OUTPUT_REPLY:
        TakePiece(ReplyPieceText(message, kPieceLimit));
        break;
      default:
        break;
    }
  }
  return Dialog::PreTranslateMessage(message);
}

void CSetupOutputSub::SelectPort(int index) {
  // Current() indexes Ports with this value unchecked, so an index outside 0 to 8 must not be
  // stored.
  if (index < 0 || index > kAllTab) return;
  Table_.Current = index;
  // Shows what Table_ already holds for the tab; the reply to the request below redraws it later.
  Refresh();
  KillTimer(TIMER_COMMAND);
  const bool one = index != kAllTab;
  for (int id : kStatusFields) Item(id).Enable(one);
  Item(res::kIdcOutputUpdate).Enable(one);
  if (!one) return;
  // Drops a half-read record and old reply text, so that neither runs into the new port's answer.
  Parser_.Reset();
  Reply_.Clear();
  PostToSetup(WM_SETUP_COMMAND, 0, OutputStatusCommand(index + 1));
}

// A status request starts no timer: nothing is shown for it and it has no time-out. It stops the
// progress of a command still waiting, which then shows no result.
void CSetupOutputSub::RequestStatus() {
  // Comes before the ALL test, so a waiting command's progress stops there too, although no
  // request follows.
  KillTimer(TIMER_COMMAND);
  if (Table_.Current == kAllTab) return;
  Parser_.Reset();
  Reply_.Clear();
  PostToSetup(WM_SETUP_COMMAND, 0, OutputStatusCommand(Table_.Current + 1));
}

// Each piece costs what it holds: the reply and the log keep the newest text, in chunks.
void CSetupOutputSub::TakePiece(const std::string& piece) {
  // The same piece serves four readers: Parser_ for status records, Reply_ for OnCommandTick, the
  // log, and Answers_ for the count of ends.
  Parser_.Feed(piece);
  Reply_.Append(piece);
  Item(res::kIdcOutputLog).AppendText(piece);
  Answers_.Take(piece);
}

void CSetupOutputSub::ShowInputButtons(int pushed) {
  // Relies on the eight button ids being consecutive; a pushed value of -1 matches no button and
  // releases them all.
  for (int k = 0; k < 8; ++k) Item(res::kIdcOutputInput1 + k).SetPushed(k == pushed);
}

void CSetupOutputSub::Refresh() {
  const int index = Table_.Current;
  const OutputPortStatus& port = Current();
  // The ALL tab shows no routed input, so a button pushed by a click there stays down until the
  // next Refresh.
  ShowInputButtons(index == kAllTab ? -1 : port.RoutedInput);
  Item(res::kIdcOutputInputTitle).SetText(InputTitle(index));
  Item(res::kIdcOutputSettingTitle).SetText(SettingTitle(index));
  Item(res::kIdcOutputHdmiTitle).SetText(StatusTitle(index, "HDMI"));
  Item(res::kIdcOutputCatTitle).SetText(StatusTitle(index, "CAT5e/6"));
  Item(res::kIdcOutputDbg).SetSelection(port.Dbg);
  Item(res::kIdcOutputCatPower).SetSelection(port.CatPower);
  Item(res::kIdcOutputVideoMode).SetSelection(port.VideoMode);
  const auto show = [this](const OutputConnectorStatus& c, int link, int hdcp, int ddc, int display, int hpd) {
    Item(link).SetText(std::string(WordOf(kOnOffWords, c.Link)));
    Item(hdcp).SetText(std::string(WordOf(kOutputHdcpWords, c.Hdcp)));
    Item(ddc).SetText(std::string(WordOf(kDdcWords, c.Ddc)));
    Item(display).SetText(c.Display);
    Item(hpd).SetText(std::string(WordOf(kOnOffWords, c.Hpd)));
  };
  show(port.Hdmi, res::kIdcOutputHdmiLink, res::kIdcOutputHdmiHdcp, res::kIdcOutputHdmiDdc,
       res::kIdcOutputHdmiDisplay, res::kIdcOutputHdmiHpd);
  show(port.Cat, res::kIdcOutputCatLink, res::kIdcOutputCatHdcp, res::kIdcOutputCatDdc, res::kIdcOutputCatDisplay,
       res::kIdcOutputCatHpd);
}

void CSetupOutputSub::OnCommand(int controlId, ui::Notify code) {
  using ui::Notify;
  // The button's offset is the zero-based input: the third button gives k = 2, which is stored as
  // 2 and sent as input 3.
  const int k = controlId - res::kIdcOutputInput1;
  if (k >= 0 && k < 8 && code == Notify::Clicked) {
    Current().RoutedInput = k;
    ShowInputButtons(k);
    SendSetting(RouteCommand(CommandPort(), k + 1));
    return;
  }
  // Reads the selection afresh at each call; the tests for >= 0 below keep a list without a
  // selection from storing or sending anything.
  const auto chosen = [this, controlId] { return Item(controlId).Selection(); };
  if (controlId == res::kIdcOutputDbg && code == Notify::SelChange && chosen() >= 0) {
    // The list reads the other way round from CATPWR: its "OFF" sends DBGON.
    Current().Dbg = chosen();
    SendSetting(DbgCommand(CommandPort(), chosen() == 0));
  } else if (controlId == res::kIdcOutputCatPower && code == Notify::SelChange && chosen() >= 0) {
    Current().CatPower = chosen();
    SendSetting(CatPowerCommand(CommandPort(), chosen() == 1));
  } else if (controlId == res::kIdcOutputVideoMode && code == Notify::SelChange && chosen() >= 0 && chosen() < 3) {
    Current().VideoMode = chosen();
    // The test for < 3 above keeps this index inside kVideoModes.
    SendSetting(VideoModeCommand(CommandPort(), kVideoModes[chosen()]));
  } else if (controlId == res::kIdcOutputUpdate && code == Notify::Clicked) {
    RequestStatus();
  } else {
    Dialog::OnCommand(controlId, code);
  }
}

// The choice is already stored; a refusal does not take it back.
void CSetupOutputSub::SendSetting(const std::string& command) {
  // Must come before the command is posted: an end mark left from an earlier answer would
  // otherwise count as this command's result on the first tick.
  Reply_.Clear();
  Frames_.Reset();
  Ticks_ = 0;
  // A new setting takes over the wait of an earlier one, with the tick count back at 0.
  SetTimer(TIMER_COMMAND, kCommandPeriodMs);
  // The controller holds one command text, so another command posted before its next link tick
  // replaces this one.
  PostToSetup(WM_SETUP_COMMAND, 0, command);
}

void CSetupOutputSub::OnTimer(int timerId) {
  if (timerId == TIMER_COMMAND) OnCommandTick();
}

void CSetupOutputSub::OnCommandTick() {
  auto& result = Item(res::kIdcSettingsResult);
  // The refusal is looked for once the end mark is in, so a reply still arriving in pieces is not
  // judged early.
  if (Reply_.Contains(kReplyEnd)) {
    KillTimer(TIMER_COMMAND);
    result.SetText(Reply_.Contains(kRefused) ? res::kSettingFailedText : res::kSettingDoneText);
    Reply_.Clear();
    return;
  }
  result.SetText(std::string(Frames_.Next()));
  // The frame set just above is overwritten by the failure text on the tick that gives up.
  if (Ticks_ > kLastSilentTick) {
    KillTimer(TIMER_COMMAND);
    result.SetText(res::kSettingFailedText);
    return;
  }
  ++Ticks_;
}

}  // namespace vq
