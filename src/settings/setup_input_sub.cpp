/*
 * Runs the input sub page: it shows one input's EDID choice and status, sends EDID commands and
 * echoes replies in a console. Tab choices and reply pieces arrive as posted messages in
 * PreTranslateMessage. Each piece feeds the record parser, which fills Table_ and calls OnRecord,
 * and also Reply_, which the set timer searches for completions. Table_.Current names the slot
 * that the display and the buttons act on. OnSet starts the timer, and OnSetTick stops it through
 * EndSet.
 */
#include "settings/setup_input_sub.h"

#include "res/settings_result_texts.h"
#include "res/settings_templates.h"
#include "settings/matrix_commands.h"
#include "settings/settings_texts.h"
#include "shell/messages.h"

namespace vq {

namespace {

constexpr std::string_view kCompletion = "</status_text>";
constexpr std::string_view kSucceeded = "Succesfully";  // the unit's own spelling
// Both limits count ticks without a completion. The nudge goes out on the 10th; the 32nd finds
// Ticks_ at 31, above the limit of 30, and ends the set as failed.
constexpr int kNudgeTick = 10;
constexpr int kLastSilentTick = 30;
constexpr int kSourceRadios[] = {res::kIdcInputDefault, res::kIdcInputCopyHdmi, res::kIdcInputCopyCat};
constexpr int kStatusFields[] = {res::kIdcInputLink, res::kIdcInputHdcp, res::kIdcInputVideo};

// Index 2 with "EDID" gives "Input 03 EDID"; the ALL tab gives "All Input EDID".
std::string Title(int index, const char* what) {
  return index == CSetupInputSub::kAllTab ? std::string("All Input ") + what
                                          : "Input " + TwoDigits(index + 1) + " " + what;
}

}  // namespace

CSetupInputSub::CSetupInputSub()
    : Dialog(res::SetupInputSubTemplate()), Parser_(Table_, [this](int slot) { OnRecord(slot); }) {}

CSetupInputSub::~CSetupInputSub() { Destroy(); }

bool CSetupInputSub::OnInitDialog() {
  Table_ = {};
  for (int id : kSourceRadios) Item(id).SetCheck(id == res::kIdcInputDefault ? 1 : 0);
  auto& list = Item(res::kIdcInputEdidList);
  list.SetItems({DefaultEdidNames.begin(), DefaultEdidNames.end()});
  list.SetSelection(Table_.Ports[0].Entry);
  Item(res::kIdcInputEdidTitle).SetText(Title(0, "EDID"));
  Item(res::kIdcInputStatusTitle).SetText(Title(0, "Status"));
  Item(res::kIdcInputLink).SetText(std::string(kOnOffWords[0]));
  Item(res::kIdcInputHdcp).SetText(std::string(kInputHdcpWords[0]));
  Item(res::kIdcInputVideo).SetText(std::string(kVideoWords[0]));
  // ChooseSource ignores radio clicks until this is set, so the set-up above cannot alter the
  // table through it.
  Initialised_ = true;
  auto& console = Item(res::kIdcInputConsole);
  console.Show(true);
  console.SetText(" ");
  console.SetTextLimit(kConsoleLimit);
  console.SetScrollBack(kConsoleScrollBack);
  Parser_.Reset();
  Item(res::kIdcSettingsResult).SetText("");
  // Matches no source, so the first SelectPort fills the list through ShowSource.
  ShownList_ = -1;
  ConsoleLine_.clear();
  return true;
}

bool CSetupInputSub::PreTranslateMessage(ui::Message& message) {
  // Keys come from whichever of the page's controls has the focus.
  if (message.Id == ui::WM_KEYDOWN && OnKey(message.WParam)) return true;
  // The page's own messages are handled here and still passed on to Dialog; only an Enter taken by
  // OnKey stops short.
  if (message.Target == Id()) {
    switch (message.Id) {
      case WM_INPUT_TAB_SELECT:
        SelectPort(static_cast<int>(message.WParam));
        break;
      case WM_SETUP_INPUT_ACTIVATE:
        // A status request names a single input, so the ALL tab sends none.
        if (Table_.Current != kAllTab) PostToSetup(WM_SETUP_INPUT_STATUS, static_cast<std::uintptr_t>(Table_.Current));
        break;
      case WM_SETUP_INPUT_REPLY:
        TakePiece(ReplyPieceText(message, kPieceLimit));
        break;
      default:
        break;
    }
  }
  return Dialog::PreTranslateMessage(message);
}

// Refills the list without choosing an entry, so callers set the selection afterwards. The radios
// are matched by position, which ties kSourceRadios to the order of EdidSource.
void CSetupInputSub::ShowSource(EdidSource source) {
  auto& list = Item(res::kIdcInputEdidList);
  list.ClearItems();
  for (int i = 0; i < 3; ++i) Item(kSourceRadios[i]).SetCheck(i == static_cast<int>(source) ? 1 : 0);
  const auto names = EdidNames(source);
  list.SetItems({names.begin(), names.end()});
  ShownList_ = static_cast<int>(source);
}

// The titles, the entry and the status words of the input on show.
void CSetupInputSub::ShowPort() {
  const InputPortStatus& port = Current();
  Item(res::kIdcInputEdidList).SetSelection(port.Entry);
  Item(res::kIdcInputEdidTitle).SetText(Title(Table_.Current, "EDID"));
  Item(res::kIdcInputStatusTitle).SetText(Title(Table_.Current, "Status"));
  Item(res::kIdcInputLink).SetText(std::string(WordOf(kOnOffWords, port.Link)));
  Item(res::kIdcInputHdcp).SetText(std::string(WordOf(kInputHdcpWords, port.Hdcp)));
  Item(res::kIdcInputVideo).SetText(std::string(WordOf(kVideoWords, port.Video)));
}

// The list is refilled only when the slot's source differs from the one shown, and before
// ShowPort, whose selection indexes that list. On the ALL tab the status fields and the Update
// button are disabled and no status is requested.
void CSetupInputSub::SelectPort(int index) {
  if (index < 0 || index > kAllTab) return;
  Table_.Current = index;
  if (static_cast<int>(Current().Source) != ShownList_) ShowSource(Current().Source);
  ShowPort();
  const bool one = index != kAllTab;
  for (int id : kStatusFields) Item(id).Enable(one);
  Item(res::kIdcInputUpdate).Enable(one);
  if (one) RequestStatus();
}

void CSetupInputSub::RequestStatus() {
  // A record left half read must not swallow the start of the new reply.
  Parser_.Reset();
  Reply_.Clear();
  PostToSetup(WM_SETUP_INPUT_STATUS, static_cast<std::uintptr_t>(Table_.Current));
}

void CSetupInputSub::TakePiece(const std::string& piece) {
  // The parser goes first because OnRecord replaces the content of Reply_. Appending before it
  // would lose this piece's text, and with it any completion tag that OnSetTick has yet to count.
  Parser_.Feed(piece);
  Reply_.Append(piece);
  Answers_.Take(piece);
  ConsoleInsert(piece);
}

void CSetupInputSub::OnRecord(int slot) {
  ++RecordsTaken_;
  ShowSource(Table_.Ports[static_cast<std::size_t>(slot)].Source);
  ShowPort();
  const std::string updated = "\r\nInput " + TwoDigits(slot + 1) + ": Updated!\r\n";
  Reply_.Assign(updated);
  ConsoleInsert(updated);
}

void CSetupInputSub::ConsoleInsert(std::string_view text) {
  auto& console = Item(res::kIdcInputConsole);
  const std::size_t before = console.Text().size();
  const std::size_t inserted = console.InsertText(console.Caret(), text);
  // Adds what the console discarded to make room: 1000 characters before, 50 inserted and 1020
  // left afterwards add 30.
  ConsoleDropped_ += before + inserted - console.Text().size();
}

void CSetupInputSub::ChooseSource(EdidSource source) {
  if (!Initialised_) return;
  Current().Source = source;
  ShowSource(source);
  // An entry of the old list may not exist in the new one: index 14 is valid among the built-in
  // names but not among the eight copies. Only the table changes here; nothing is sent before
  // OnSet.
  Current().Entry = 0;
  Item(res::kIdcInputEdidList).SetSelection(0);
}

void CSetupInputSub::OnCommand(int controlId, ui::Notify code) {
  using ui::Notify;
  if (controlId == res::kIdcInputDefault && code == Notify::Clicked) {
    ChooseSource(EdidSource::BuiltIn);
  } else if (controlId == res::kIdcInputCopyHdmi && code == Notify::Clicked) {
    ChooseSource(EdidSource::HdmiOutput);
  } else if (controlId == res::kIdcInputCopyCat && code == Notify::Clicked) {
    ChooseSource(EdidSource::CatOutput);
  } else if (controlId == res::kIdcInputEdidList && code == Notify::SelChange) {
    Current().Entry = Item(res::kIdcInputEdidList).Selection();
  } else if (controlId == res::kIdcInputSet && code == Notify::Clicked) {
    OnSet();
  } else if (controlId == res::kIdcInputUpdate && code == Notify::Clicked) {
    if (Table_.Current != kAllTab) RequestStatus();
  } else {
    Dialog::OnCommand(controlId, code);
  }
}

// Sends the chosen EDID and starts waiting for completions. Slots and entries count from 0 but the
// command counts from 1: slot 2, HdmiOutput, entry 4 becomes "SPCEDID03H05\r". The ALL tab sends
// one command and expects eight completions.
void CSetupInputSub::OnSet() {
  const bool all = Table_.Current == kAllTab;
  const std::string command =
      EdidCommand(all ? kAllPorts : Table_.Current + 1, Current().Source, Current().Entry + 1);
  Expected_ = all ? 8 : 1;
  // Stays disabled until EndSet, so a second click cannot reset the counters in the middle of a
  // run.
  Item(res::kIdcInputSet).Enable(false);
  Frames_.Reset();
  Completed_ = 0;
  Ticks_ = 0;
  // Cleared before the command is posted, so a completion left from earlier text is not counted
  // for this one.
  Reply_.Clear();
  SetTimer(TIMER_SET, kSetPeriodMs);
  PostToSetup(WM_SETUP_INPUT_COMMAND, 0, command);
}

void CSetupInputSub::OnTimer(int timerId) {
  if (timerId == TIMER_SET) OnSetTick();
}

// Both outcomes end here, so the timer stops and the button comes back whether the set succeeded,
// failed or timed out.
void CSetupInputSub::EndSet(const char* result) {
  KillTimer(TIMER_SET);
  Item(res::kIdcInputSet).Enable(true);
  Item(res::kIdcSettingsResult).SetText(result);
}

void CSetupInputSub::OnSetTick() {
  // Every completion that has come in counts, however many arrived since the last tick: the eight of
  // the ALL tab come close together. Each one's word is read from the text since the one before, so
  // the result does not depend on how the link cut the reply into pieces. Text after the last one
  // stays, in case the link cut a tag in two.
  const std::string_view text = Reply_.Text();
  bool found = false;
  std::size_t start = 0;
  for (auto at = text.find(kCompletion, start); at != std::string_view::npos; at = text.find(kCompletion, start)) {
    found = true;
    // Looks only between the previous completion and this one, so an earlier success word cannot
    // count for a later answer.
    const bool succeeded = text.substr(start, at - start).find(kSucceeded) != std::string_view::npos;
    start = at + kCompletion.size();
    if (++Completed_ >= Expected_) {
      Ticks_ = 0;
      // text views the string cleared here, so succeeded has to be worked out before this point.
      Reply_.Clear();
      EndSet(succeeded ? res::kSettingDoneText : res::kSettingFailedText);
      return;
    }
  }
  if (found) {
    // Each completion restarts the silence count, so a slow ALL run is not timed out while answers
    // keep coming.
    Ticks_ = 0;
    // The copy is needed: Assign clears the very string that text points into before it appends.
    Reply_.Assign(std::string(text.substr(start)));
    return;
  }
  Item(res::kIdcSettingsResult).SetText(std::string(Frames_.Next()));
  if (Ticks_ > kLastSilentTick) {
    EndSet(res::kSettingFailedText);
    return;
  }
  // Equality after the increment sends the lone return once per silent stretch, not on every later
  // tick.
  if (++Ticks_ == kNudgeTick) PostToSetup(WM_SETUP_INPUT_NUDGE, 0, std::string(kLoneReturn));
}

// Keeps a copy of the typed line, since the command is sent from ConsoleLine_ and not from the
// console's text. Returning false lets the key travel on to the control; only Enter is consumed.
bool CSetupInputSub::OnKey(std::uintptr_t key) {
  const bool letter = key >= 'A' && key <= 'Z';
  const bool digit = key >= '0' && key <= '9';
  if (letter || digit || key == ' ') {
    if (ConsoleLine_.size() >= kLineLimit) ConsoleLine_.clear();  // full: the line starts over
    // Key codes of letters and digits equal their upper-case ASCII codes, so typed commands come
    // out in upper case whatever the Shift state.
    ConsoleLine_ += static_cast<char>(key);
    return false;
  }
  if (key == 0x08) {
    // An empty line is left alone, as pop_back on an empty string is undefined.
    if (!ConsoleLine_.empty()) ConsoleLine_.pop_back();
    return false;
  }
  if (key != ui::VK_RETURN) return false;
  // The page ends the line in the console itself, so Enter goes no further (it would press the
  // wizard's default button).
  PostToSetup(WM_SETUP_INPUT_COMMAND, 0, ConsoleLine_ + "\r");
  ConsoleInsert("\r\n");
  ConsoleLine_.clear();
  return true;
}

}  // namespace vq
