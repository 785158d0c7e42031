#pragma once
// The X display the tests run on (run_under_xvfb.sh makes one), read and driven with the standard X
// tools the way a person at it would: titles and size hints as the X server holds them (xprop), window
// places (xwininfo), the pointer and the keyboard (xdotool), the text of a field through the clipboard
// (xclip), the whole screen, title bars included, as a PNG (import).
//
// Nothing here asks the program itself: what is checked is what the X server and the window manager
// were told.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/dialog_template.h"

namespace x11test {

using namespace std::chrono_literals;
using XWindow = unsigned long;

// How long anything on screen may take to happen: a ceiling for a loaded machine, never a measurement.
inline constexpr std::chrono::milliseconds kPatience = 30s;

struct ScreenRect {
  int X = 0, Y = 0, W = 0, H = 0;  // root coordinates of the window's inside, frame excluded
};

struct SizeHints {
  std::optional<std::pair<int, int>> Min, Max;  // WM_NORMAL_HINTS, as the program gave them
};

class XDesktop {
 public:
  // Why the X tests cannot run here (no DISPLAY, a tool missing); empty when they can.
  static std::string Unavailable();

  // The windows of one process (its _NET_WM_PID): the viewable ones, or every one it has made.
  std::vector<XWindow> WindowsOf(int pid, bool onlyViewable = true) const;
  // The window of pid titled title once it is viewable; 0 when it is not there within kPatience.
  XWindow WaitForWindow(int pid, const std::string& title) const;
  // The first viewable window of pid; 0 when none shows within kPatience.
  XWindow WaitForAnyWindow(int pid) const;
  // The titles of pid's viewable windows, for failure messages.
  std::string TitlesOf(int pid) const;

  std::string Title(XWindow w) const;        // _NET_WM_NAME: what the title bar shows
  std::string LegacyTitle(XWindow w) const;  // WM_NAME: what a plain X client reads
  SizeHints Hints(XWindow w) const;
  // The window w asks to be kept above (WM_TRANSIENT_FOR); 0 for none.
  XWindow TransientFor(XWindow w) const;
  std::optional<ScreenRect> Geometry(XWindow w) const;
  bool Viewable(XWindow w) const;
  bool WaitUntilGone(XWindow w) const;
  // The window that has the keyboard (the X input focus); 0 when none can be read.
  XWindow Focused() const;
  bool WaitUntilFocused(XWindow w) const;

  void Click(int x, int y) const;
  void MovePointer(int x, int y) const;
  // A click on the centre of a control: its template rectangle, scaled by the window's size in
  // pixels over its template's size. A wizard page's control is looked up in page, which sits at the
  // wizard's top-left corner.
  bool ClickControl(XWindow w, const ui::DialogTemplate& window, int controlId,
                    const ui::DialogTemplate* page = nullptr) const;
  void Key(const std::string& keys) const;           // xdotool names: "Escape", "Return", "ctrl+a"
  void Type(const std::string& text) const;
  bool Move(XWindow w, int x, int y) const;

  // The text a field shows: a click into it, select all, copy, and the clipboard read back.
  std::string CopyText(XWindow w, const ui::DialogTemplate& window, int controlId,
                       const ui::DialogTemplate* page = nullptr) const;
  // Copies the field's text until accept says yes (the last text read in last); false after limit.
  bool WaitForText(XWindow w, const ui::DialogTemplate& window, int controlId, const ui::DialogTemplate* page,
                   const std::function<bool(const std::string&)>& accept, std::chrono::milliseconds limit,
                   std::string* last = nullptr) const;

  // The whole screen into the screenshot folder as name.png.
  bool Screenshot(const std::string& name) const;

 private:
  std::optional<std::pair<int, int>> ControlCentre(XWindow w, const ui::DialogTemplate& window, int controlId,
                                                   const ui::DialogTemplate* page) const;
};

}  // namespace x11test
