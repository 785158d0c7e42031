/*
 * Turns each question about a window, and each act of the mouse or keyboard, into a run of a
 * command-line tool whose printed text is parsed here. Nothing is cached: every query starts a new
 * process, so an answer is only as fresh as that run, and the waiting methods repeat their query
 * until it fits. A tool that fails yields empty text, which the parsers turn into an empty, zero
 * or missing value. Clicks on controls go from template units to screen pixels through the
 * window's current geometry. Keys name no window, so the caller first waits for the focus.
 */
#include "x_desktop.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "child_program.h"

namespace x11test {

namespace {

using Clock = std::chrono::steady_clock;

// Folds a failed or timed-out tool into the same empty string as one that printed nothing, so
// callers need a parse that copes with empty text.
std::string Run(const std::vector<std::string>& args) { return RunTool(args).value_or(""); }

// Polls until done says yes; false after limit.
bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kPatience) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // Tested before the clock, so done runs at least once even with a zero or negative limit. A
    // slow done is not cut short, and the wait can overrun by its length.
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// The text of an xprop line `NAME = "text"`, its escapes undone (\" \\ and octal bytes, which xprop
// writes for every byte outside ASCII when the locale is not UTF-8).
std::string QuotedValue(const std::string& line) {
  const std::size_t open = line.find('"');
  // Searched from the end, since the text itself may hold escaped quotes. A line with a single
  // quote mark gives close equal to open and so an empty result.
  const std::size_t close = line.rfind('"');
  if (open == std::string::npos || close <= open) return {};
  std::string out;
  for (std::size_t i = open + 1; i < close; ++i) {
    if (line[i] != '\\' || i + 1 >= close) {
      out += line[i];
      continue;
    }
    // Three octal digits make one byte: \303 is 3*64 + 0*8 + 3 = 195. The bound keeps all three
    // before the closing quote; i moves by 3 here and by one more in the loop header.
    if (i + 3 < close && std::isdigit(static_cast<unsigned char>(line[i + 1]))) {
      out += static_cast<char>(std::stoi(line.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += line[++i];
    }
  }
  return out;
}

std::string Property(XWindow w, const char* name) {
  // -notype drops the type that xprop puts after the name. A property the window lacks is reported
  // without quotes, so it comes back empty.
  return QuotedValue(Run({"xprop", "-notype", "-id", std::to_string(w), name}));
}

std::optional<std::pair<int, int>> SizeAfter(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return std::nullopt;
  int w = 0, h = 0;
  if (std::sscanf(text.c_str() + at + label.size(), " %d by %d", &w, &h) != 2) return std::nullopt;
  return std::make_pair(w, h);
}

std::optional<int> NumberAfter(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return std::nullopt;
  // A label that is present always gives a number, 0 if no digits follow it; only a missing label
  // gives none.
  return std::atoi(text.c_str() + at + label.size());
}

// The result points into dialog, so it is valid only as long as that template is.
const ui::ControlTemplate* ControlOf(const ui::DialogTemplate& dialog, int controlId) {
  for (const auto& c : dialog.Controls) {
    if (c.Id == controlId) return &c;
  }
  return nullptr;
}

}  // namespace

std::string XDesktop::Unavailable() {
  if (!std::getenv("DISPLAY")) return "no X display (DISPLAY is not set): run the tests under run_under_xvfb.sh";
  for (const char* tool : {"xprop", "xwininfo", "xdotool", "xclip", "import"}) {
    // command is built into the shell, hence sh -c; its non-zero exit for an unknown tool makes
    // RunTool return none.
    if (!RunTool({"sh", "-c", std::string("command -v ") + tool})) {
      return std::string("the tool ") + tool + " is missing";
    }
  }
  return {};
}

std::vector<XWindow> XDesktop::WindowsOf(int pid, bool onlyViewable) const {
  std::vector<XWindow> windows;
  std::vector<std::string> args = {"xdotool", "search", "--pid", std::to_string(pid)};
  // Position 2 is right after "search", because the flag is an option of that subcommand.
  if (onlyViewable) args.insert(args.begin() + 2, "--onlyvisible");
  std::istringstream lines(Run(args));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) windows.push_back(std::stoul(line));
  }
  return windows;
}

XWindow XDesktop::WaitForWindow(int pid, const std::string& title) const {
  XWindow found = 0;
  PollUntil([&] {
    for (XWindow w : WindowsOf(pid)) {
      // No break: if several windows share the title, the last one listed wins.
      if (Title(w) == title) found = w;
    }
    return found != 0;
  });
  return found;
}

XWindow XDesktop::WaitForAnyWindow(int pid) const {
  XWindow found = 0;
  PollUntil([&] {
    const auto windows = WindowsOf(pid);
    found = windows.empty() ? 0 : windows.front();
    return found != 0;
  });
  return found;
}

std::string XDesktop::TitlesOf(int pid) const {
  std::string titles;
  for (XWindow w : WindowsOf(pid)) titles += "\"" + Title(w) + "\" ";
  return titles.empty() ? "(no window)" : titles;
}

std::string XDesktop::Title(XWindow w) const { return Property(w, "_NET_WM_NAME"); }

std::string XDesktop::LegacyTitle(XWindow w) const { return Property(w, "WM_NAME"); }

SizeHints XDesktop::Hints(XWindow w) const {
  const std::string text = Run({"xprop", "-id", std::to_string(w), "WM_NORMAL_HINTS"});
  return {SizeAfter(text, "minimum size:"), SizeAfter(text, "maximum size:")};
}

XWindow XDesktop::TransientFor(XWindow w) const {
  const std::string text = Run({"xprop", "-id", std::to_string(w), "WM_TRANSIENT_FOR"});
  const std::size_t at = text.find("# 0x");
  // Skipping two characters leaves the 0x prefix for base 16 to accept: "# 0x1a00003" gives
  // 27262979.
  return at == std::string::npos ? 0 : std::stoul(text.substr(at + 2), nullptr, 16);
}

std::optional<ScreenRect> XDesktop::Geometry(XWindow w) const {
  const std::string text = Run({"xwininfo", "-id", std::to_string(w)});
  const auto x = NumberAfter(text, "Absolute upper-left X:");
  const auto y = NumberAfter(text, "Absolute upper-left Y:");
  const auto width = NumberAfter(text, "Width:");
  const auto height = NumberAfter(text, "Height:");
  if (!x || !y || !width || !height) return std::nullopt;
  return ScreenRect{*x, *y, *width, *height};
}

bool XDesktop::Viewable(XWindow w) const {
  // A destroyed window makes xwininfo fail and the text empty, so WaitUntilGone takes destroyed
  // and merely unmapped windows alike as gone.
  return Run({"xwininfo", "-id", std::to_string(w)}).find("Map State: IsViewable") != std::string::npos;
}

bool XDesktop::WaitUntilGone(XWindow w) const {
  return PollUntil([&] { return !Viewable(w); });
}

XWindow XDesktop::Focused() const {
  // -f reports the exact window holding the focus; without it xdotool may climb to a parent, and
  // the comparison in WaitUntilFocused would be with another id.
  const std::string text = Run({"xdotool", "getwindowfocus", "-f"});
  return text.empty() ? 0 : std::stoul(text);
}

bool XDesktop::WaitUntilFocused(XWindow w) const {
  return PollUntil([&] { return Focused() == w; });
}

// No --sync: it waits for the pointer to leave where it was, forever when it is there already. The
// server handles the move before the click anyway, as both come through the same test extension.
void XDesktop::Click(int x, int y) const {
  Run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

void XDesktop::MovePointer(int x, int y) const {
  Run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
}

std::optional<std::pair<int, int>> XDesktop::ControlCentre(XWindow w, const ui::DialogTemplate& window, int controlId,
                                                           const ui::DialogTemplate* page) const {
  // Only the lookup uses page; the scale below comes from window, whose template matches the
  // measured size of w.
  const ui::ControlTemplate* c = ControlOf(page ? *page : window, controlId);
  const auto at = Geometry(w);
  if (!c || !at || window.Width <= 0 || window.Height <= 0) return std::nullopt;
  // The window's own pixels per dialog unit; a page sits at the wizard's top-left corner.
  const double perX = static_cast<double>(at->W) / window.Width;
  const double perY = static_cast<double>(at->H) / window.Height;
  // With a 200-unit-wide template shown 400 pixels wide at X 100, perX is 2; a control at 20 with
  // width 50 has its centre at 45 units, so X is 100 + 90 = 190.
  return std::make_pair(at->X + static_cast<int>((c->Bounds.X + c->Bounds.W / 2.0) * perX),
                        at->Y + static_cast<int>((c->Bounds.Y + c->Bounds.H / 2.0) * perY));
}

bool XDesktop::ClickControl(XWindow w, const ui::DialogTemplate& window, int controlId,
                            const ui::DialogTemplate* page) const {
  const auto at = ControlCentre(w, window, controlId, page);
  if (at) Click(at->first, at->second);
  // True means the centre could be worked out and a click was attempted, not that the control
  // reacted.
  return at.has_value();
}

void XDesktop::Key(const std::string& keys) const { Run({"xdotool", "key", "--clearmodifiers", keys}); }

void XDesktop::Type(const std::string& text) const { Run({"xdotool", "type", "--delay", "20", text}); }

bool XDesktop::Move(XWindow w, int x, int y) const {
  // --sync waits for the move to happen, so a ClickControl right after it measures the new place.
  return RunTool({"xdotool", "windowmove", "--sync", std::to_string(w), std::to_string(x), std::to_string(y)})
      .has_value();
}

std::string XDesktop::CopyText(XWindow w, const ui::DialogTemplate& window, int controlId,
                               const ui::DialogTemplate* page) const {
  const auto at = ControlCentre(w, window, controlId, page);
  if (!at) return {};
  // The click gives the field the focus that the two key presses rely on, so it must come first.
  Click(at->first, at->second);
  Key("ctrl+a");
  Key("ctrl+c");
  // Another click drops the selection, so the screen shows the field as it was; a few pixels aside,
  // or it would be a double click, which selects a word.
  Click(at->first + 12, at->second);
  return Run({"xclip", "-o", "-selection", "clipboard"});
}

bool XDesktop::WaitForText(XWindow w, const ui::DialogTemplate& window, int controlId,
                           const ui::DialogTemplate* page,
                           const std::function<bool(const std::string&)>& accept,
                           std::chrono::milliseconds limit, std::string* last) const {
  return PollUntil(
      [&] {
        // Each try repeats the clicks and the copy, so polling moves the focus and replaces the
        // clipboard. accept also gets the empty text of a failed copy, and last keeps the latest
        // text even on a timeout.
        const std::string text = CopyText(w, window, controlId, page);
        if (last) *last = text;
        return accept(text);
      },
      limit);
}

bool XDesktop::Screenshot(const std::string& name) const {
  const char* dir = std::getenv("VQ_SCREENSHOT_DIR");
  const std::filesystem::path folder = dir && *dir ? dir : VQ_DEFAULT_SCREENSHOT_DIR;
  std::error_code error;
  // The error is not looked at here: an unusable folder shows up as import failing and a false
  // result.
  std::filesystem::create_directories(folder, error);
  return RunTool({"import", "-window", "root", (folder / (name + ".png")).string()}).has_value();
}

}  // namespace x11test
