/*
 * Finds a control by template id and control id, checks that it can be used, changes its state,
 * then sends its dialog the command a click or pick would send. Actions on controls go through
 * Find and FindUsable, which hand back a Target holding either the control or the reason there is
 * none to act on; that reason becomes the failed DriveResult. The waits come down to RunUntil,
 * which runs the loop, asks the condition and sleeps, round after round. The sleep is cut short
 * through the Wake record, which the loop's hook sets under its mutex, possibly from a worker
 * thread.
 */
#include "cli/user_driver.h"

#include <algorithm>
#include <cctype>
#include <array>
#include <cstdio>
#include <optional>

#include "cli/terminal_front.h"
#include "cli/terminal_text.h"

namespace vq {

namespace {

using ui::ControlKind;

std::string Quoted(const std::string& text) { return "'" + EscapeControls(text) + "'"; }

// The casts to unsigned char are needed because std::tolower is undefined for negative values,
// which a plain char above 127 can have.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool IsButton(ControlKind kind) {
  return kind == ControlKind::PushButton || kind == ControlKind::PictureButton || kind == ControlKind::CheckBox ||
         kind == ControlKind::RadioButton;
}

// The radio buttons that go together with radio: from the group's first (marked Group) up
// to the next group's first, in template order.
std::vector<ui::Control*> RadioGroupOf(const ui::Window& window, const ui::Control& radio) {
  // radio must be one of window's controls, since the index found for it is read without a bounds
  // check. With R1 (Group), R2, R3, a label and R4 (Group), asking for R3 starts at index 2, steps
  // back to 0 and collects R1, R2 and R3. With no mark before it, the group starts at the window's
  // first control.
  const auto& controls = window.Controls();
  std::size_t index = 0;
  while (index < controls.size() && controls[index].get() != &radio) ++index;
  std::size_t first = index;
  while (first > 0 && !(controls[first]->Kind() == ControlKind::RadioButton && (controls[first]->Style() & ui::cs::Group))) {
    --first;
  }
  std::vector<ui::Control*> group;
  for (std::size_t i = first; i < controls.size(); ++i) {
    ui::Control& c = *controls[i];
    if (c.Kind() != ControlKind::RadioButton) continue;
    // The first button carries the Group mark itself, so only a later mark ends the group. Other
    // kinds of control were skipped above, so a Group mark on one of them ends nothing.
    if (i > first && (c.Style() & ui::cs::Group)) break;
    group.push_back(&c);
  }
  return group;
}

// Dotted IPv4 text, strictly: four decimal fields of 0 to 255.
std::optional<std::array<std::uint8_t, 4>> ParseAddress(const std::string& text) {
  std::array<std::uint8_t, 4> fields{};
  std::size_t pos = 0;
  for (std::size_t f = 0; f < 4; ++f) {
    if (f > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    std::size_t digits = 0;
    int value = 0;
    // Reads up to four digits, one more than is allowed, so that "1234" is refused below for its
    // length while value stays far too small to overflow.
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && digits < 4) {
      value = value * 10 + (text[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return std::nullopt;
    fields[f] = static_cast<std::uint8_t>(value);
  }
  // Anything after the fourth field, even a space or a further ".5", refuses the whole text.
  if (pos != text.size()) return std::nullopt;
  return fields;
}

}  // namespace

// Prints three decimals and then trims: 2500 ms goes from "2.500" to "2.5 s", and 10000 ms from
// "10.000" to "10 s". The decimal point stops the trimming, so the zeros of the whole seconds
// stay.
std::string FormatSeconds(std::chrono::milliseconds duration) {
  const long long ms = duration.count();
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%03lld", ms / 1000, (ms < 0 ? -ms : ms) % 1000);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s + " s";
}

std::string DialogName(const ui::Dialog& dialog) {
  if (!dialog.Caption().empty()) return Quoted(dialog.Caption());
  return (dialog.ParentId() ? "page " : "window ") + std::to_string(dialog.Template().Id);
}

std::string ControlName(const ui::Control& control) {
  std::string text = control.Text();
  text.erase(std::remove(text.begin(), text.end(), '&'), text.end());  // mnemonic marks
  // Only a button's text serves as its name; an edit's text is what was typed into it, so other
  // kinds go by their number.
  if (IsButton(control.Kind()) && !text.empty()) return Quoted(text);
  return "control " + std::to_string(control.Id());
}

UserDriver::UserDriver(ui::EventLoop& loop, const TerminalFront& front)
    : Loop_(loop), Front_(front), Wake_(std::make_shared<Wake>()) {
  // The hook holds its own share of Wake rather than a pointer to the driver, so a call still
  // under way on another thread stays valid after the driver is destroyed. Woken is set under the
  // mutex, so RunUntil can't miss it between testing it and falling asleep.
  Loop_.OnWake([wake = Wake_] {
    {
      std::lock_guard lock(wake->Mutex);
      wake->Woken = true;
    }
    wake->Posted.notify_one();
  });
}

UserDriver::~UserDriver() { Loop_.OnWake({}); }

ui::Dialog* UserDriver::FindDialog(int templateId) const {
  const auto& windows = Front_.Windows();
  // Goes from the back, so the newest match wins when a template is open twice. An id that no
  // longer finds a window, or finds one that is no dialog, gives null from the cast and is passed
  // over.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    auto* dialog = dynamic_cast<ui::Dialog*>(Loop_.Find(*it));
    if (dialog && dialog->Template().Id == templateId) return dialog;
  }
  return nullptr;
}

ui::Dialog* UserDriver::ActiveDialog() const {
  const auto& windows = Front_.Windows();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    auto* dialog = dynamic_cast<ui::Dialog*>(Loop_.Find(*it));
    if (dialog && !dialog->ParentId() && dialog->IsVisible() && dialog->IsEnabled()) return dialog;
  }
  return nullptr;
}

std::string UserDriver::Target::Where() const { return ControlName(*Control) + " of " + DialogName(*Dialog); }

// Falls back to the bare number when the control can't be found, so a wait can word its message
// before it knows whether the dialog is open.
std::string UserDriver::ControlWhat(int templateId, int controlId) const {
  const Target t = Find(templateId, controlId);
  return t.Error.empty() ? t.Where() : "control " + std::to_string(controlId);
}

// Error is empty exactly when both Dialog and Control are set, so callers test Error alone before
// using the pointers. Whether the control is shown or enabled is not looked at here.
UserDriver::Target UserDriver::Find(int templateId, int controlId) const {
  Target target;
  target.Dialog = FindDialog(templateId);
  if (!target.Dialog) {
    target.Error = "window " + std::to_string(templateId) + " is not open";
    return target;
  }
  target.Control = target.Dialog->FindItem(controlId);
  if (!target.Control) target.Error = "no control " + std::to_string(controlId) + " in " + DialogName(*target.Dialog);
  return target;
}

UserDriver::Target UserDriver::FindUsable(int templateId, int controlId, const char* verb) const {
  Target target = Find(templateId, controlId);
  if (!target.Error.empty()) return target;
  const std::string cannot = std::string("cannot ") + verb + " " + target.Where() + ": ";
  if (!target.Control->IsVisible()) {
    target.Error = cannot + "it is hidden";
  } else if (!target.Control->IsEnabled()) {
    target.Error = cannot + "it is disabled";
  } else {
    // Climbs from the dialog through its parents, because a page can be shown and enabled while
    // the window around it is not. The nearest window in the way is the one named.
    for (ui::Window* w = target.Dialog; w; w = w->Parent()) {
      auto* d = dynamic_cast<ui::Dialog*>(w);
      const std::string name = d ? DialogName(*d) : "its window";
      if (!w->IsVisible()) {
        target.Error = cannot + name + " is hidden";
        break;
      }
      if (!w->IsEnabled()) {
        target.Error = cannot + name + " is disabled";
        break;
      }
    }
  }
  return target;
}

DriveResult UserDriver::Press(int templateId, int controlId) {
  const Target t = FindUsable(templateId, controlId, "press");
  if (!t.Error.empty()) return DriveResult::Failed(t.Error);
  ui::Control& c = *t.Control;
  if (!IsButton(c.Kind())) {
    return DriveResult::Failed(t.Where() + " is not a button");
  }
  // The new state is set before the command goes out, so that the handler reads the box or radio
  // button as it is after the click.
  if (c.Kind() == ControlKind::CheckBox) c.SetCheck(c.Check() ? 0 : 1);
  if (c.Kind() == ControlKind::RadioButton) {
    for (ui::Control* other : RadioGroupOf(*t.Dialog, c)) other->SetCheck(other == &c ? 1 : 0);
  }
  t.Dialog->Command(controlId, ui::Notify::Clicked);
  return DriveResult::Done();
}

DriveResult UserDriver::Choose(int templateId, int controlId, const std::string& item) {
  const Target t = FindChoice(templateId, controlId);
  if (!t.Error.empty()) return DriveResult::Failed(t.Error);
  const auto& items = t.Control->Items();
  auto found = std::find(items.begin(), items.end(), item);
  if (found == items.end()) {
    const auto folded = [&](const std::string& i) { return SameIgnoringCase(i, item); };
    // The looser match counts only when it is unique: with items "Auto" and "AUTO", asking for
    // "auto" is refused, while "AUTO" was already found exactly above.
    if (std::count_if(items.begin(), items.end(), folded) == 1) found = std::find_if(items.begin(), items.end(), folded);
  }
  if (found == items.end()) {
    std::string list;
    for (const auto& i : items) list += (list.empty() ? "" : ", ") + Quoted(i);
    return DriveResult::Failed("no item " + Quoted(item) + " in " + ControlName(*t.Control) + " of " +
                               DialogName(*t.Dialog) + " (" + (list.empty() ? "it is empty" : "it has " + list) + ")");
  }
  return Pick(t, static_cast<int>(found - items.begin()));
}

DriveResult UserDriver::Choose(int templateId, int controlId, int index) {
  const Target t = FindChoice(templateId, controlId);
  if (!t.Error.empty()) return DriveResult::Failed(t.Error);
  const int count = static_cast<int>(t.Control->Items().size());
  if (index < 0 || index >= count) {
    return DriveResult::Failed("no item " + std::to_string(index) + " in " + ControlName(*t.Control) + " of " +
                               DialogName(*t.Dialog) + " (it has " + std::to_string(count) + ")");
  }
  return Pick(t, index);
}

UserDriver::Target UserDriver::FindChoice(int templateId, int controlId) const {
  Target t = FindUsable(templateId, controlId, "choose from");
  if (t.Error.empty() && t.Control->Kind() != ControlKind::ComboBox && t.Control->Kind() != ControlKind::Tab) {
    t.Error = t.Where() + " is not a list or tabs";
  }
  return t;
}

// Expects a target from FindChoice without an error and an index within its items; both Choose
// overloads check this first. The selection is set before the command, so the handler sees the new
// one.
DriveResult UserDriver::Pick(const Target& t, int index) {
  t.Control->SetSelection(index);
  // A pick is told even when it is the item already chosen, as a user's pick is.
  const bool tab = t.Control->Kind() == ControlKind::Tab;
  t.Dialog->Command(t.Control->Id(), tab ? ui::Notify::TabSelChange : ui::Notify::SelChange);
  return DriveResult::Done();
}

DriveResult UserDriver::Type(int templateId, int controlId, const std::string& text) {
  const Target t = FindUsable(templateId, controlId, "type into");
  if (!t.Error.empty()) return DriveResult::Failed(t.Error);
  ui::Control& c = *t.Control;
  const std::string where = t.Where();
  if (c.Kind() != ControlKind::Edit && c.Kind() != ControlKind::MultiEdit) {
    return DriveResult::Failed(where + " is not a text field");
  }
  if (c.Style() & ui::cs::ReadOnly) return DriveResult::Failed(where + " is read-only");
  // An empty text passes, since all_of holds for no characters, so a number field can be cleared.
  if ((c.Style() & ui::cs::Number) &&
      !std::all_of(text.begin(), text.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); })) {
    return DriveResult::Failed(where + " takes digits only, not " + Quoted(text));
  }
  // A limit of 0 means the field has none.
  if (c.TextLimit() > 0 && text.size() > static_cast<std::size_t>(c.TextLimit())) {
    return DriveResult::Failed(Quoted(text) + " is longer than the " + std::to_string(c.TextLimit()) +
                               " characters " + where + " takes");
  }
  c.SetText(text);
  t.Dialog->Command(controlId, ui::Notify::EditChange);
  return DriveResult::Done();
}

DriveResult UserDriver::SetAddress(int templateId, int controlId, const std::string& dotted) {
  const Target t = FindUsable(templateId, controlId, "set");
  if (!t.Error.empty()) return DriveResult::Failed(t.Error);
  if (t.Control->Kind() != ControlKind::IpAddress) {
    return DriveResult::Failed(t.Where() + " is not an address field");
  }
  const auto fields = ParseAddress(dotted);
  if (!fields) return DriveResult::Failed(Quoted(dotted) + " is not an IPv4 address (four numbers 0-255, as 192.168.1.10)");
  t.Control->SetAddress(*fields);
  return DriveResult::Done();
}

DriveResult UserDriver::SetChecked(int templateId, int controlId, bool on) {
  // Uses Find rather than FindUsable, so a control already in the wanted state succeeds even when
  // hidden or disabled. Only a real change goes on to Press, which refuses what a user couldn't
  // click.
  const Target t = Find(templateId, controlId);
  if (!t.Error.empty()) return DriveResult::Failed(t.Error);
  const ControlKind kind = t.Control->Kind();
  const std::string where = t.Where();
  if (kind != ControlKind::CheckBox && kind != ControlKind::RadioButton) {
    return DriveResult::Failed(where + " is not a check box or radio button");
  }
  // Refused even when the button is already off, as this comes before the state is compared.
  if (kind == ControlKind::RadioButton && !on) {
    return DriveResult::Failed(where + " is a radio button: it goes off when another of its group is chosen");
  }
  if ((t.Control->Check() != 0) == on) return DriveResult::Done();  // a user leaves it alone
  return Press(templateId, controlId);
}

DriveResult UserDriver::Close(int templateId) {
  ui::Dialog* dialog = FindDialog(templateId);
  if (!dialog) return DriveResult::Failed("window " + std::to_string(templateId) + " is not open");
  if (dialog->ParentId()) return DriveResult::Failed(DialogName(*dialog) + " is a page: it has no close box");
  if (!dialog->IsVisible() || !dialog->IsEnabled()) {
    return DriveResult::Failed("cannot close " + DialogName(*dialog) + ": it is " +
                               (dialog->IsVisible() ? "disabled" : "hidden"));
  }
  // Done says that the close command was given, not that the window went; WaitForDialogGone tells
  // that.
  dialog->SysCommand(ui::Dialog::SC_CLOSE);
  return DriveResult::Done();
}

bool UserDriver::RunUntil(const std::function<bool()>& holds, ui::Time deadline) {
  ui::Clock& clock = Loop_.GetClock();
  if (holds()) return true;
  for (;;) {
    {
      std::lock_guard lock(Wake_->Mutex);
      // Cleared before the messages run, not after: a post that arrives during RunPending sets it
      // again, and the sleep below then ends at once. Clearing it later would lose that post until
      // the next tick or the deadline.
      Wake_->Woken = false;
    }
    Loop_.RunPending();
    // Asked before the stop and the deadline, so a condition that comes true in the last round
    // still counts as met.
    if (holds()) return true;
    if (Stop_ && Stop_()) return false;
    const ui::Time now = clock.Now();
    if (now >= deadline) return false;
    ui::Time until = deadline;
    // Sleeps to the next tick or the deadline, whichever is sooner. With now at 1000, the deadline
    // at 5000 and a tick at 1250 it waits 250; a tick overdue since 990 is raised to 1000, giving
    // a wait of 0 rather than a negative one.
    if (const auto next = Loop_.NextDue(); next && *next < until) until = std::max(*next, now);
    if (clock.IsManual()) {
      Loop_.AdvanceBy(until - now);  // to the next due tick, with the messages it brings
    } else {
      std::unique_lock lock(Wake_->Mutex);
      // The predicate makes a wake that came before the sleep end it immediately, and sends a
      // spurious wakeup back to sleep.
      Wake_->Posted.wait_for(lock, until - now, [&] { return Wake_->Woken; });
    }
  }
}

DriveResult UserDriver::WaitUntil(const std::function<bool()>& holds, Duration limit, const std::string& what) {
  if (RunUntil(holds, Loop_.GetClock().Now() + limit)) return DriveResult::Done();
  // RunUntil gives false for a stop and for a timeout alike, so the stop is asked again to word
  // the reason.
  if (Stop_ && Stop_()) return DriveResult::Failed("stopped while waiting for " + what);
  return DriveResult::Failed("timed out after " + FormatSeconds(limit) + " waiting for " + what);
}

DriveResult UserDriver::WaitOnControl(int templateId, int controlId, const std::function<bool(ui::Control&)>& holds,
                                      Duration limit, const std::string& what) {
  const Target first = Find(templateId, controlId);
  if (!first.Error.empty()) return DriveResult::Failed(first.Error + " (waiting for " + what + ")");
  // Taken before the wait, because the dialog may no longer exist when the message needs its name.
  const std::string name = DialogName(*first.Dialog);
  bool gone = false;
  const DriveResult result = WaitUntil(
      [&] {
        // Looked up anew in each round, since a pointer kept from an earlier one could be to a
        // destroyed control.
        const Target t = Find(templateId, controlId);
        // The assignment also returns true, which ends the wait as if the condition held; gone
        // then turns that success into a failure below.
        if (!t.Error.empty()) return gone = true;
        return holds(*t.Control);
      },
      limit, what);
  if (gone) return DriveResult::Failed(name + " closed while waiting for " + what);
  return result;
}

DriveResult UserDriver::WaitForText(int templateId, int controlId, const std::function<bool(const std::string&)>& matches,
                                    Duration limit, const std::string& what) {
  return WaitOnControl(templateId, controlId, [&](ui::Control& c) { return matches(c.Text()); }, limit, what);
}

DriveResult UserDriver::WaitForText(int templateId, int controlId, const std::string& text, Duration limit) {
  const std::string what = ControlWhat(templateId, controlId) + " to read " + Quoted(text);
  return WaitForText(templateId, controlId, [&](const std::string& now) { return now == text; }, limit, what);
}

DriveResult UserDriver::WaitUntilUsable(int templateId, int controlId, Duration limit) {
  const std::string what = ControlWhat(templateId, controlId) + " to be usable";
  // Asks FindUsable again each time, so the windows around the control count too. Its error text
  // is dropped, and the verb with it.
  return WaitOnControl(templateId, controlId,
                       [&](ui::Control&) { return FindUsable(templateId, controlId, "use").Error.empty(); }, limit,
                       what);
}

DriveResult UserDriver::WaitForDialog(int templateId, Duration limit) {
  // Existing is enough: a dialog that is already open succeeds at once, even if hidden or
  // disabled.
  return WaitUntil([&] { return FindDialog(templateId) != nullptr; }, limit,
                   "window " + std::to_string(templateId) + " to open");
}

DriveResult UserDriver::WaitForDialogGone(int templateId, Duration limit) {
  const ui::Dialog* dialog = FindDialog(templateId);
  const std::string name = dialog ? DialogName(*dialog) : "window " + std::to_string(templateId);
  // Succeeds at once when no such dialog is open. If an older dialog of the same template remains
  // after the newest closes, the wait goes on for that one.
  return WaitUntil([&] { return FindDialog(templateId) == nullptr; }, limit, name + " to close");
}

void UserDriver::RunFor(Duration duration) {
  // The condition never holds, so the run ends at the deadline or at a stop, and the result
  // carries no news. A duration of 0 still runs the pending messages once.
  RunUntil([] { return false; }, Loop_.GetClock().Now() + duration);
}

}  // namespace vq
