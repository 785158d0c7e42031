#pragma once
// Dialogs: windows built from a template, with a caption, a modal end, commands and the keyboard focus.
// Pages are dialogs created as children of another dialog. UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/dialog_template.h"
#include "ui/message.h"
#include "ui/window.h"

namespace ui {

class Dialog : public Window {
 public:
  // The dialog keeps a reference to its template: a temporary one would be gone before it is used.
  explicit Dialog(const DialogTemplate& t) : Template_(t) {}
  explicit Dialog(const DialogTemplate&&) = delete;
  ~Dialog() override;

  const DialogTemplate& Template() const { return Template_; }
  int TemplateId() const override { return Template_.Id; }
  const std::string& Caption() const { return Caption_; }
  void SetCaption(std::string caption);

  // Creates the dialog as a child (a page) of parent; it starts hidden and disabled if its template
  // says so. False if it already exists or OnInitDialog refused.
  bool CreateChild(Window& parent);
  // Creates the dialog as a top-level window owned by owner (may be none) and shows it.
  bool CreateTopLevel(Window* owner);

  // Ends a modal dialog: it is hidden at once, its owner enabled, and it is destroyed right after the
  // message that ended it has been handled.
  void EndDialog(int result);
  bool IsEnded() const { return Ended_; }
  int Result() const { return Result_; }

  // A user action on a control (from the front or a test): runs OnCommand now, as the control would.
  void Command(int controlId, Notify code = Notify::Clicked);
  // A system-menu command (the close box is 0xF060; items of the program's own carry their id).
  void SysCommand(std::uintptr_t id);

  // Keyboard focus, kept by the top-level dialog for all of its pages.
  struct FocusTarget {
    WindowId Window = 0;
    int ControlId = 0;
    bool operator==(const FocusTarget&) const = default;
  };
  FocusTarget Focus() const { return Focus_; }
  void SetFocus(WindowId window, int controlId);
  // The default push button of the template, IDOK when it names none.
  int DefaultButtonId() const;

  static constexpr std::uintptr_t SC_CLOSE = 0xF060;

 protected:
  virtual bool OnInitDialog() { return true; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  virtual void OnSysCommand(std::uintptr_t id);
  void OnCommand(int controlId, Notify code) override;
  void OnMessage(const Message& message) override;

 private:
  friend void OpenModal(Window*, std::unique_ptr<Dialog>, std::function<void(int)>);
  bool CreateCommon(Window* parent, Window* owner, bool child);

  const DialogTemplate& Template_;
  std::string Caption_;
  bool Ended_ = false;
  int Result_ = 0;
  FocusTarget Focus_;
  std::function<void(int)> ModalEnd_;
};

}  // namespace ui

// Modality and the keyboard come with dialogs; included last, after Dialog, for the same reason.
#include "ui/dialog_keyboard.h"
#include "ui/modality.h"
