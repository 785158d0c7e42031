/*
 * Runs a window's life from creation to destruction and passes changes of its bounds, visibility
 * and enabled state to the current front. Parent, owner and children are kept as ids and looked up
 * in the event loop at each use, not as pointers. A nonzero id marks a window that exists; without
 * one, state changes are only stored, and the window's own posts and timers are dropped.
 */
#include "ui/window.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>

#include "ui/front.h"
#include "ui/misuse.h"

namespace ui {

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
  // Loop_ is used below without a check, so an EventLoop must be current by now.
  Loop_ = EventLoop::Current();
  Id_ = EventLoop::NewWindowId();
  ParentId_ = parent ? parent->Id() : 0;
  OwnerId_ = owner ? owner->Id() : 0;
  Bounds_ = bounds;
  Visible_ = visible;
  Enabled_ = enabled;
  // During construction and destruction typeid gives the class whose constructor or destructor is
  // running, otherwise the whole object's class. Destroy compares against this to notice that a
  // derived part is already gone.
  CreatedType_ = &typeid(*this);
  // Destroy leaves the controls in place, so creating the window again drops them here, and
  // pointers to them end with that.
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
    // The demangled name is allocated with malloc and is null on failure, which free accepts.
    char* readable = abi::__cxa_demangle(CreatedType_->name(), nullptr, nullptr, &status);
    name += ", ";
    name += status == 0 && readable ? readable : CreatedType_->name();
    std::free(readable);
  }
  return name + ")";
}

// With the id cleared, the destructor's call to Destroy returns at once and never reaches the loop
// that has gone.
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
    // Taken off the list before it is destroyed, so the loop ends even if the lookup finds no
    // window, and the child's own removal from its parent's list finds nothing to erase. Children
    // 3, 5, 8 go as 8, 5, 3.
    Children_.pop_back();
    if (Window* w = Loop_->Find(child)) w->Destroy();
  }
  // Told while Id_ is still set, since the front can only match the window by it before it is
  // cleared below.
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
  // The new bounds are stored first, so a front that reads them back during the call sees the
  // change.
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
  // A window not created yet can still post to others, through the current loop.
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

// The index may name a control of another kind. With a group-starting radio button at 0, plain
// ones at 1 and 3, an edit field at 2 and another group start at 4, index 3 walks back to 0 and
// collects 0, 1 and 3. If no start is found, the search begins at control 0.
std::vector<Control*> RadioGroup(const Window& window, std::size_t index) {
  const auto& controls = window.Controls();
  if (index >= controls.size()) return {};
  std::size_t first = index;
  while (first > 0 && !(controls[first]->Kind() == ControlKind::RadioButton && (controls[first]->Style() & cs::Group))) {
    --first;
  }
  std::vector<Control*> group;
  for (std::size_t i = first; i < controls.size(); ++i) {
    Control& c = *controls[i];
    if (c.Kind() != ControlKind::RadioButton) continue;
    // The group's own first button carries the same style bit, so it must not end the group.
    if (i > first && (c.Style() & cs::Group)) break;
    group.push_back(&c);
  }
  return group;
}

}  // namespace ui
