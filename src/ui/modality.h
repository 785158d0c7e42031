#pragma once
// Modal dialogs without a nested loop: the caller does not wait for the end.

#include <functional>
#include <memory>

#include "ui/dialog.h"

namespace ui {

// Runs a dialog modally without blocking: disables the owner, creates and shows the dialog, and when it
// ends destroys it (pages last first), enables the owner and calls onEnd with the result (-1 if the
// dialog could not be created). The loop keeps the dialog alive meanwhile.
void OpenModal(Window* owner, std::unique_ptr<Dialog> dialog, std::function<void(int result)> onEnd = {});

}  // namespace ui
