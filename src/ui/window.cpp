#include "ui/window.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>

#include "ui/front.h"
#include "ui/misuse.h"

namespace ui {

namespace {
Front* g_front = nullptr;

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
}  // namespace

Front* CurrentFront() { return g_front; }
void SetFront(Front* front) { g_front = front; }

// ---- Window ----

Window::~Window() { Destroy(); }

Window* Window::Parent() const { return ParentId_ && Loop_ ? Loop_->Find(ParentId_) : nullptr; }
Window* Window::Owner() const { return OwnerId_ && Loop_ ? Loop_->Find(OwnerId_) : nullptr; }

Window* Window::TopLevel() {
  Window* w = this;
  while (Window* p = w->Parent()) w = p;
  return w;
}

void Window::CreateWindowBase(Window* parent, Window* owner, const Rect& bounds, bool visible,
                              bool enabled, const std::vector<ControlTemplate>& controls) {
  Loop_ = EventLoop::Current();
  Id_ = EventLoop::NewWindowId();
  ParentId_ = parent ? parent->Id() : 0;
  OwnerId_ = owner ? owner->Id() : 0;
  Bounds_ = bounds;
  Visible_ = visible;
  Enabled_ = enabled;
  CreatedType_ = &typeid(*this);
  Controls_.clear();
  for (const auto& t : controls) {
    Controls_.push_back(std::make_unique<Control>(t));
    Controls_.back()->Thread_ = Loop_->ThreadId();
  }
  if (parent) parent->Children_.push_back(Id_);
  Loop_->Register(this);
}

std::string Window::DebugName() const {
  std::string name = "window " + std::to_string(Id_) + " (template " + std::to_string(TemplateId());
  if (CreatedType_) {
    int status = 0;
    char* readable = abi::__cxa_demangle(CreatedType_->name(), nullptr, nullptr, &status);
    name += ", ";
    name += status == 0 && readable ? readable : CreatedType_->name();
    std::free(readable);
  }
  return name + ")";
}

void Window::Orphan() {
  Id_ = 0;
  ParentId_ = OwnerId_ = 0;
  Children_.clear();
  Loop_ = nullptr;
}

void Window::Destroy() {
  if (!Id_) return;
  if (kCheckMisuse && CreatedType_ && typeid(*this) != *CreatedType_) {
    ReportMisuse(DebugName() + " is destroyed by a base class's destructor, so its own OnDestroy "
                 "never runs: call Destroy() from its own destructor");
  }
  OnDestroy();
  // Children go first, the last created first.
  while (!Children_.empty()) {
    const WindowId child = Children_.back();
    Children_.pop_back();
    if (Window* w = Loop_->Find(child)) w->Destroy();
  }
  if (Front* f = CurrentFront()) f->WindowDestroyed(*this);
  if (Window* p = Parent()) {
    auto& siblings = p->Children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), Id_), siblings.end());
  }
  Loop_->Unregister(this);
  Id_ = 0;
  ParentId_ = OwnerId_ = 0;
}

void Window::MoveTo(int x, int y) { SetBounds(Rect{x, y, Bounds_.W, Bounds_.H}); }

void Window::SetBounds(const Rect& bounds) {
  if (Bounds_ == bounds) return;
  Bounds_ = bounds;
  if (Front* f = CurrentFront(); f && Id_) f->WindowMoved(*this);
}

void Window::Show(bool on) {
  if (Visible_ == on) return;
  Visible_ = on;
  if (Front* f = CurrentFront(); f && Id_) f->WindowShown(*this, on);
}

void Window::Enable(bool on) {
  if (Enabled_ == on) return;
  Enabled_ = on;
  if (Front* f = CurrentFront(); f && Id_) f->WindowEnabled(*this, on);
}

Control* Window::FindItem(int controlId) {
  for (auto& c : Controls_) {
    if (c->Id() == controlId) return c.get();
  }
  return nullptr;
}

Control& Window::Item(int controlId) {
  if (Control* c = FindItem(controlId)) return *c;
  if (kCheckMisuse) FailLoudly(DebugName() + " has no control " + std::to_string(controlId));
  // Each window has its own stand-in, so a release build never mixes two windows' mistakes.
  if (!Detached_) Detached_ = std::make_unique<Control>(ControlTemplate{});
  return *Detached_;
}

void Window::Post(std::uint32_t msg, std::uintptr_t w, std::intptr_t l, Payload data) {
  if (!Id_) return;
  Loop_->Post(Message{Id_, msg, w, l, std::move(data)});
}

void Window::PostTo(WindowId target, std::uint32_t msg, std::uintptr_t w, std::intptr_t l, Payload data) {
  EventLoop* loop = Loop_ ? Loop_ : EventLoop::Current();
  if (!loop || !target) return;
  loop->Post(Message{target, msg, w, l, std::move(data)});
}

void Window::SetTimer(int timerId, int periodMs) {
  if (Id_) Loop_->SetTimer(Id_, timerId, periodMs);
}

void Window::SetOneShotTimer(int timerId, int afterMs) {
  if (Id_) Loop_->SetOneShotTimer(Id_, timerId, afterMs);
}

void Window::KillTimer(int timerId) {
  if (Id_) Loop_->KillTimer(Id_, timerId);
}

bool Window::PreTranslateMessage(Message&) { return false; }

void Window::OnMessage(const Message& message) {
  if (message.Id == WM_TIMER) OnTimer(static_cast<int>(message.WParam));
}

void Window::OnTimer(int) {}
void Window::OnCommand(int, Notify) {}

// ---- Dialog ----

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

void OpenModal(Window* owner, std::unique_ptr<Dialog> dialog, std::function<void(int result)> onEnd) {
  EventLoop* loop = EventLoop::Current();
  Dialog* d = dialog.get();
  loop->Adopt(std::move(dialog));
  Window* top = owner ? owner->TopLevel() : nullptr;
  if (top) top->Enable(false);
  d->ModalEnd_ = onEnd ? std::move(onEnd) : [](int) {};
  if (!d->CreateTopLevel(top) && !d->IsEnded()) {
    // It never came up: give the owner back and report it as ended without a result.
    if (top && loop->Find(top->Id()) == top) top->Enable(true);
    auto end = std::move(d->ModalEnd_);
    loop->Defer([loop, d, end = std::move(end)] {
      auto owned = loop->Release(d);
      owned.reset();
      end(-1);
    });
  }
}

// ---- Keyboard ----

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
  while (Window* w = loop.Find(step)) {
    if (w->PreTranslateMessage(m)) return true;
    step = w->ParentId() ? w->ParentId() : w->OwnerId();
  }
  auto* source = dynamic_cast<Dialog*>(loop.Find(start));
  if (!source) return true;
  auto* top = dynamic_cast<Dialog*>(source->TopLevel());
  if (!top || !top->IsEnabled()) return true;
  const bool back = (m.LParam & kKeyShift) != 0;
  switch (m.WParam) {
    case VK_TAB: {
      const auto order = TabOrder(*top);
      if (order.empty()) return true;
      auto it = std::find(order.begin(), order.end(), top->Focus());
      std::size_t i = it == order.end() ? (back ? order.size() - 1 : 0)
                                        : static_cast<std::size_t>(it - order.begin());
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
