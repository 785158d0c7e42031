#include "ui/dialog.h"

#include <utility>

#include "ui/dialog_keyboard.h"
#include "ui/front.h"

namespace ui {

Dialog::~Dialog() { Destroy(); }

void Dialog::SetCaption(std::string caption) {
  if (caption == Caption_) return;
  Caption_ = std::move(caption);
  if (Front* f = CurrentFront(); f && IsCreated()) f->CaptionChanged(*this);
}

bool Dialog::CreateChild(Window& parent) { return CreateCommon(&parent, nullptr, true); }

bool Dialog::CreateTopLevel(Window* owner) {
  // Like any dialog created on a child window, it belongs to that window's top-level window.
  return CreateCommon(nullptr, owner ? owner->TopLevel() : nullptr, false);
}

bool Dialog::CreateCommon(Window* parent, Window* owner, bool child) {
  if (IsCreated()) return false;
  const auto style = Template_.Style;
  const bool visible = child ? (style & ds::Visible) != 0 : false;
  CreateWindowBase(parent, owner, Rect{0, 0, Template_.Width, Template_.Height}, visible,
                   (style & ds::Disabled) == 0, Template_.Controls);
  Caption_ = Template_.Caption;
  Ended_ = false;
  Focus_ = {};
  if (!child) {
    for (const auto& c : Controls()) {
      if ((c->Style() & cs::Default) && Focusable(*c)) Focus_ = {Id(), c->Id()};
    }
    if (!Focus_.Window) {
      for (const auto& c : Controls()) {
        if (Focusable(*c)) {
          Focus_ = {Id(), c->Id()};
          break;
        }
      }
    }
  }
  if (Front* f = CurrentFront()) f->WindowCreated(*this);
  const WindowId id = Id();
  if (!OnInitDialog()) {
    if (Loop_->Find(id) == this) Destroy();
    return false;
  }
  if (!child && !Ended_) Show(true);
  return IsCreated();
}

void Dialog::EndDialog(int result) {
  if (Ended_ || !IsCreated()) return;
  Ended_ = true;
  Result_ = result;
  Show(false);
  if (Window* owner = Owner()) owner->Enable(true);
  if (!ModalEnd_) return;
  // Destroy after the handler that ended the dialog has returned: it is still on the stack. Its window
  // may be gone already (it ended inside its initialisation and then refused it); the loop still
  // holds the object, and whoever opened it still learns that it ended.
  Loop().Defer([loop = &Loop(), self = this, end = std::move(ModalEnd_), result] {
    auto owned = loop->Release(self);
    if (!owned) return;
    self->Destroy();  // while the whole object still stands, so its own OnDestroy runs
    owned.reset();
    if (end) end(result);
  });
}

void Dialog::Command(int controlId, Notify code) {
  if (IsCreated()) OnCommand(controlId, code);
}

void Dialog::SysCommand(std::uintptr_t id) {
  if (IsCreated()) OnSysCommand(id);
}

void Dialog::OnSysCommand(std::uintptr_t id) {
  if ((id & 0xFFF0) == SC_CLOSE) OnCommand(IDCANCEL, Notify::Clicked);
}

void Dialog::OnCommand(int controlId, Notify code) {
  if (code != Notify::Clicked) return;
  if (controlId == IDOK) OnOK();
  if (controlId == IDCANCEL) OnCancel();
}

void Dialog::OnMessage(const Message& message) {
  switch (message.Id) {
    case WM_COMMAND:
      OnCommand(static_cast<int>(message.WParam & 0xFFFF),
                static_cast<Notify>(static_cast<std::int16_t>((message.WParam >> 16) & 0xFFFF)));
      break;
    case WM_SYSCOMMAND:
      OnSysCommand(message.WParam);
      break;
    default:
      Window::OnMessage(message);
  }
}

void Dialog::SetFocus(WindowId window, int controlId) {
  Dialog* top = dynamic_cast<Dialog*>(TopLevel());
  if (!top) return;
  if (top != this) {
    top->SetFocus(window, controlId);
    return;
  }
  const FocusTarget target{window, controlId};
  if (Focus_ == target) return;
  Focus_ = target;
  if (Front* f = CurrentFront()) f->FocusChanged(*this);
}

int Dialog::DefaultButtonId() const {
  for (const auto& c : Controls()) {
    if (c->Style() & cs::Default) return c->Id();
  }
  return IDOK;
}

}  // namespace ui
