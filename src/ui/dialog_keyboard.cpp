/*
 * Decides which controls can hold the focus, lists them across a top-level dialog and its pages,
 * and turns a key press into a focus move or a command. HandleKeyDown offers the key to the window
 * chain first, then acts on the top-level dialog, which stores the focus for all pages. The tab
 * order is rebuilt on each Tab press, so controls hidden or disabled since the last one drop out.
 */
#include "ui/dialog_keyboard.h"

#include <algorithm>
#include <functional>

namespace ui {

bool Focusable(const Control& c) {
  if (!c.IsVisible() || !c.IsEnabled() || (c.Style() & cs::NoTabStop)) return false;
  switch (c.Kind()) {
    case ControlKind::PushButton:
    case ControlKind::PictureButton:
    case ControlKind::Edit:
    case ControlKind::MultiEdit:
    case ControlKind::ComboBox:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::Tab:
    case ControlKind::IpAddress:
      return true;
    default:
      return false;
  }
}

// Depth first: a dialog's own controls precede those of its pages, and a hidden or disabled page
// is skipped with everything below it.
std::vector<Dialog::FocusTarget> TabOrder(Dialog& top) {
  std::vector<Dialog::FocusTarget> order;
  std::function<void(Dialog&)> walk = [&](Dialog& d) {
    for (const auto& c : d.Controls()) {
      if (Focusable(*c)) order.push_back({d.Id(), c->Id()});
    }
    for (WindowId child : d.Children()) {
      auto* page = dynamic_cast<Dialog*>(d.Loop().Find(child));
      if (page && page->IsVisible() && page->IsEnabled()) walk(*page);
    }
  };
  walk(top);
  return order;
}

bool HandleKeyDown(Dialog& focusDialog, std::uintptr_t key, bool shift) {
  const WindowId start = focusDialog.Id();
  EventLoop& loop = focusDialog.Loop();
  Message m{start, WM_KEYDOWN, key, shift ? kKeyShift : 0, {}};
  // Pre-translation runs first and may swallow the key or turn it into another.
  WindowId step = start;
  // Windows are looked up by id at each step because a handler may destroy one; id 0 finds nothing
  // and ends the walk.
  while (Window* w = loop.Find(step)) {
    if (w->PreTranslateMessage(m)) return true;
    step = w->ParentId() ? w->ParentId() : w->OwnerId();
  }
  auto* source = dynamic_cast<Dialog*>(loop.Find(start));
  if (!source) return true;
  auto* top = dynamic_cast<Dialog*>(source->TopLevel());
  if (!top || !top->IsEnabled()) return true;
  // Read from the message, not from the shift parameter, since pre-translation may have changed
  // it.
  const bool back = (m.LParam & kKeyShift) != 0;
  switch (m.WParam) {
    case VK_TAB: {
      const auto order = TabOrder(*top);
      if (order.empty()) return true;
      auto it = std::find(order.begin(), order.end(), top->Focus());
      std::size_t i = it == order.end() ? (back ? order.size() - 1 : 0)
                                        : static_cast<std::size_t>(it - order.begin());
      // With three stops, Tab from 2 gives (2 + 1) % 3 = 0 and Shift+Tab from 0 gives (0 + 2) % 3
      // = 2. Adding the size first keeps the unsigned index from wrapping below zero.
      if (it != order.end()) i = back ? (i + order.size() - 1) % order.size() : (i + 1) % order.size();
      top->SetFocus(order[i].Window, order[i].ControlId);
      return true;
    }
    case VK_RETURN: {
      // A focused push button takes Enter itself; otherwise the default button does. The focus may
      // still name a button that has since been disabled or hidden (or sits on a hidden page): such a
      // button cannot be pressed, so Enter goes to the default button then.
      const auto focus = top->Focus();
      auto* focusWindow = dynamic_cast<Dialog*>(loop.Find(focus.Window));
      Control* focused = focusWindow ? focusWindow->FindItem(focus.ControlId) : nullptr;
      bool usable = focused && focused->IsEnabled() && focused->IsVisible();
      for (Window* w = focusWindow; usable && w && w != top; w = w->Parent()) {
        usable = w->IsEnabled() && w->IsVisible();
      }
      if (usable && (focused->Kind() == ControlKind::PushButton ||
                     focused->Kind() == ControlKind::PictureButton)) {
        focusWindow->Command(focus.ControlId);
        return true;
      }
      const int id = top->DefaultButtonId();
      Control* button = top->FindItem(id);
      // A dialog without such a button still gets the command; only a disabled button blocks it.
      if (!button || button->IsEnabled()) top->Command(id);
      return true;
    }
    case VK_ESCAPE: {
      Control* cancel = top->FindItem(IDCANCEL);
      if (!cancel || cancel->IsEnabled()) top->Command(IDCANCEL);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace ui
