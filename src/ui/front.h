#pragma once
// A front renders the framework's windows (Qt in the program, nothing in the tests and in vqctl).
// It observes windows being created, shown, moved, enabled and destroyed; controls it observes itself
// through Control::Observe. It never calls into the program's own dialog classes.

#include "ui/message.h"

namespace ui {

class Window;
class Dialog;

class Front {
 public:
  virtual ~Front() = default;
  virtual void WindowCreated(Window&) {}  // the controls exist; the dialog's initialisation follows
  virtual void WindowShown(Window&, bool) {}
  virtual void WindowEnabled(Window&, bool) {}
  virtual void WindowMoved(Window&) {}  // moved or resized: read Bounds()
  virtual void WindowDestroyed(Window&) {}
  virtual void CaptionChanged(Dialog&) {}
  virtual void FocusChanged(Dialog& /*top*/) {}
};

// The front in use, or none.
Front* CurrentFront();
void SetFront(Front* front);

}  // namespace ui
