#pragma once
// Plays the user for vqctl's verbs: finds the dialogs the wizards open, presses their buttons, picks
// from their lists, types into their fields, and waits for what the program shows, each wait bounded
// on the loop's clock so nothing hangs (and so tests run it in virtual time, to the tick).
//
// Windows are named by their template id and controls by their id, and looked up again at every step:
// a dialog that has gone is reported, never touched. An action does only what a user could: a missing,
// hidden or disabled control (or one on a hidden or disabled window) is refused with the reason. An
// action runs the control's handler at once, as a click does; what the handler posts or times runs
// during the next wait.
//
// UI thread, from the top of the program only (never inside a dialog's handler): a wait runs the loop.
// With a manual clock a wait moves the clock itself, from one due tick to the next, up to its limit.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ui/event_loop.h"
#include "ui/window.h"

namespace vq {

class TerminalFront;

// One step the driver took for the user: done, or why not, in words for the user.
class DriveResult {
 public:
  static DriveResult Done() { return DriveResult(true, {}); }
  static DriveResult Failed(std::string why) { return DriveResult(false, std::move(why)); }
  bool Ok() const { return Ok_; }
  explicit operator bool() const { return Ok_; }
  const std::string& Error() const { return Error_; }

 private:
  DriveResult(bool ok, std::string error) : Ok_(ok), Error_(std::move(error)) {}
  bool Ok_;
  std::string Error_;
};

// "12 s", "2.5 s", "0.05 s": how long a wait lasted, for its message.
std::string FormatSeconds(std::chrono::milliseconds duration);

class UserDriver {
 public:
  using Duration = std::chrono::milliseconds;

  // Takes over the loop's wake hook, so a wait sleeps until a worker thread posts or a tick is due.
  UserDriver(ui::EventLoop& loop, const TerminalFront& front);
  ~UserDriver();
  UserDriver(const UserDriver&) = delete;
  UserDriver& operator=(const UserDriver&) = delete;

  // The newest existing dialog (top-level or page) made from this template, or none.
  ui::Dialog* FindDialog(int templateId) const;
  // The newest top-level dialog that is shown and enabled: the one the user works in. None if none.
  ui::Dialog* ActiveDialog() const;

  // Clicks a push button, picture button, check box or radio button (a click toggles a check box).
  DriveResult Press(int templateId, int controlId);
  // Picks an item of a combo box or a tab of a tab control: by its text (exact, else the one item
  // equal to it ignoring case), or by its index; sends the change notification as a user's pick does.
  DriveResult Choose(int templateId, int controlId, const std::string& item);
  DriveResult Choose(int templateId, int controlId, int index);
  // Replaces an edit's text and sends the edit-change notification. Refused: a read-only edit, a text
  // longer than the edit's limit, other than digits in a number field.
  DriveResult Type(int templateId, int controlId, const std::string& text);
  // Sets an IPv4 address control from dotted text ("192.168.1.10").
  DriveResult SetAddress(int templateId, int controlId, const std::string& dotted);
  // Sets a check box to on or off, clicking it only when it is not so already; on selects a radio button.
  DriveResult SetChecked(int templateId, int controlId, bool on);
  // The close box of a top-level dialog.
  DriveResult Close(int templateId);

  // Runs the loop until holds() is true; false on the loop's clock at limit gives
  // "timed out after <limit> waiting for <what>". holds() is asked first before anything runs, then
  // after each round of messages and ticks; a condition that holds exactly at the limit succeeds.
  DriveResult WaitUntil(const std::function<bool()>& holds, Duration limit, const std::string& what);
  // Until the control's text matches (the dialog must exist throughout).
  DriveResult WaitForText(int templateId, int controlId, const std::function<bool(const std::string&)>& matches,
                          Duration limit, const std::string& what);
  DriveResult WaitForText(int templateId, int controlId, const std::string& text, Duration limit);
  // Until a user could use the control: it and its windows shown and enabled (Next becoming usable).
  DriveResult WaitUntilUsable(int templateId, int controlId, Duration limit);
  DriveResult WaitForDialog(int templateId, Duration limit);
  DriveResult WaitForDialogGone(int templateId, Duration limit);
  // Lets the program run for a while, the clock moving by duration.
  void RunFor(Duration duration);
  // While stopped() holds, every wait ends at once without what it waited for (a stop from outside);
  // none: nothing ends them early.
  void SetStop(std::function<bool()> stopped) { Stop_ = std::move(stopped); }
  bool Stopped() const { return Stop_ && Stop_(); }

 private:
  struct Wake {
    std::mutex Mutex;
    std::condition_variable Posted;
    bool Woken = false;
  };

  // A control found for an action, or why there is none to act on.
  struct Target {
    ui::Dialog* Dialog = nullptr;
    ui::Control* Control = nullptr;
    std::string Error;
    std::string Where() const;  // "'Next >' of 'Firmware Download'"
  };
  Target Find(int templateId, int controlId) const;
  // The control as a wait names it.
  std::string ControlWhat(int templateId, int controlId) const;
  // Find, and refused unless a user could use it now.
  Target FindUsable(int templateId, int controlId, const char* verb) const;
  // A combo box or tab control a user could pick from now.
  Target FindChoice(int templateId, int controlId) const;
  DriveResult Pick(const Target& target, int index);
  // Runs the loop until holds() or the clock reaches deadline; true if it held.
  bool RunUntil(const std::function<bool()>& holds, ui::Time deadline);
  // The control's dialog, for the waits on it: gone after it was there ends the wait at once.
  DriveResult WaitOnControl(int templateId, int controlId, const std::function<bool(ui::Control&)>& holds,
                            Duration limit, const std::string& what);

  ui::EventLoop& Loop_;
  const TerminalFront& Front_;
  std::shared_ptr<Wake> Wake_;  // shared with the loop's hook, which a worker thread may still be calling
  std::function<bool()> Stop_;
};

// How a dialog and a control are named in messages: the caption or the button's text when they have
// one, else their numbers.
std::string DialogName(const ui::Dialog& dialog);
std::string ControlName(const ui::Control& control);

}  // namespace vq
