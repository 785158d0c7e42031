#pragma once
// The dialog manager's keyboard: focus order and the default handling of Tab, Enter and Esc.

#include <cstdint>
#include <vector>

#include "ui/control.h"
#include "ui/dialog.h"

namespace ui {

// Whether Tab stops at the control: visible, enabled, a tab stop, and of a kind that takes the focus.
bool Focusable(const Control& c);

// The keyboard's default handling after pre-translation: Tab and Shift+Tab move the focus, Enter presses
// the default button, Esc is command 2. True when the key was used and must go no further.
bool HandleKeyDown(Dialog& focusDialog, std::uintptr_t key, bool shift);

// The dialogs and their controls in the order Tab walks them.
std::vector<Dialog::FocusTarget> TabOrder(Dialog& top);

}  // namespace ui
