#pragma once
// Windows of the framework: the handle, parent and owner, controls, posting and timers, and the hooks
// of the message path. Every window of the program is a dialog (dialog.h). UI thread only, except
// where stated.

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "ui/control.h"
#include "ui/dialog_template.h"
#include "ui/event_loop.h"
#include "ui/message.h"

namespace ui {

class Window {
 public:
  Window() = default;
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowId Id() const { return Id_; }  // 0 while the window does not exist
  bool IsCreated() const { return Id_ != 0; }
  WindowId ParentId() const { return ParentId_; }
  WindowId OwnerId() const { return OwnerId_; }
  Window* Parent() const;
  Window* Owner() const;
  // The window at the top of the parent chain (itself for a top-level window).
  Window* TopLevel();
  EventLoop& Loop() const { return *Loop_; }

  // Position and size in dialog units, relative to the parent's client area. The front hears
  // WindowMoved after a change of either.
  const Rect& Bounds() const { return Bounds_; }
  void MoveTo(int x, int y);
  void SetBounds(const Rect& bounds);
  void MoveWindow(int x, int y, int w, int h) { SetBounds(Rect{x, y, w, h}); }
  bool IsVisible() const { return Visible_; }
  void Show(bool on);
  bool IsEnabled() const { return Enabled_; }
  void Enable(bool on);

  // The control with this id. Asking for an id the window lacks is a mistake: a debug build aborts,
  // naming the window's template and the id; a release build gives a detached stand-in, so writes go
  // nowhere. FindItem is the question "is it there?".
  Control& Item(int controlId);
  Control* FindItem(int controlId);
  const std::vector<std::unique_ptr<Control>>& Controls() const { return Controls_; }
  // Child windows (pages), in the order they were created.
  const std::vector<WindowId>& Children() const { return Children_; }

  // Posts a message to this window (dropped if the window is gone when it is dispatched).
  void Post(std::uint32_t msg, std::uintptr_t w = 0, std::intptr_t l = 0, Payload data = {});
  // Posts to another window by its id (dropped if that window is gone when it is dispatched).
  void PostTo(WindowId target, std::uint32_t msg, std::uintptr_t w = 0, std::intptr_t l = 0,
              Payload data = {});
  void SetTimer(int timerId, int periodMs);
  // Fires once, afterMs from now, then is gone; SetTimer and KillTimer of the id replace or cancel it.
  void SetOneShotTimer(int timerId, int afterMs);
  void KillTimer(int timerId);

  // Destroys the window: its children first, the last created first; then its own timers and id.
  // Every class whose OnDestroy matters calls it from its own destructor: a window that is still there
  // when only a base class's destructor is left (so its own OnDestroy cannot run) is reported in a
  // debug build (see misuse.h).
  void Destroy();

  // The template the window was made from (0: none), and a short name for reports:
  // "window 7 (template 131, CDownloadMain)".
  virtual int TemplateId() const { return 0; }
  std::string DebugName() const;

  // Hooks of the message path; public so the loop and the fronts can drive them.
  virtual bool PreTranslateMessage(Message& message);  // true: swallowed
  virtual void OnMessage(const Message& message);

 protected:
  virtual void OnTimer(int timerId);
  virtual void OnCommand(int controlId, Notify code);
  // Called before the children and the window itself are destroyed. A class that needs it must call
  // Destroy() from its own destructor when it may still exist then (modal dialogs are destroyed whole).
  virtual void OnDestroy() {}

  // Makes the window exist: a new id, registered with the current loop, controls from the template.
  void CreateWindowBase(Window* parent, Window* owner, const Rect& bounds, bool visible, bool enabled,
                        const std::vector<ControlTemplate>& controls);

 private:
  friend class Dialog;
  friend class EventLoop;
  // The loop is going away while the window still exists: forget it without calling anything.
  void Orphan();

  EventLoop* Loop_ = nullptr;
  WindowId Id_ = 0;
  WindowId ParentId_ = 0;
  WindowId OwnerId_ = 0;
  Rect Bounds_;
  bool Visible_ = false;
  bool Enabled_ = true;
  std::vector<std::unique_ptr<Control>> Controls_;
  std::vector<WindowId> Children_;
  std::unique_ptr<Control> Detached_;
  const std::type_info* CreatedType_ = nullptr;  // the whole object's class when it was created
};

// The radio buttons of the group the control at index belongs to, in the template's order: from the
// nearest radio button at or before it that starts a group (cs::Group), up to the next one that starts
// another. A click on one checks it and clears the others of this group, as the fronts do it.
std::vector<Control*> RadioGroup(const Window& window, std::size_t index);

}  // namespace ui

// Those who include this header have always had dialogs, modality and the keyboard with it. Included
// last, after Window, so either header may come first.
#include "ui/dialog.h"
