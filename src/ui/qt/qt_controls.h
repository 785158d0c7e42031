#pragma once
// One binding per kind of control: it makes the control's widget, copies the model's fields onto it
// and turns what the user does to the widget into changes of the model and commands of the dialog.
// Adding a kind of control means adding one binding here, nothing else. Internal to the Qt front.

#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>

#include "ui/control.h"
#include "ui/qt/dialog_units.h"

namespace ui {
class Dialog;
}

namespace ui::qt {

// What a binding needs from the front.
struct BindingContext {
  QWidget* Parent = nullptr;  // the dialog's widget
  std::size_t Index = 0;      // the control's place in its window's controls
  DialogBase Base;            // the dialog's base units
  QFont TitleFont;            // for controls with the bold style
  // Runs a user action on the control's model and its dialog; nothing happens while the widget is
  // changing because the model did, or once the window has gone.
  std::function<void(std::function<void(Dialog&, Control&)>)> Act;
  // A bitmap id as a picture.
  std::function<QPixmap(int)> Picture;
};

class ControlBinding {
 public:
  virtual ~ControlBinding() = default;
  ControlBinding(const ControlBinding&) = delete;
  ControlBinding& operator=(const ControlBinding&) = delete;

  QWidget* Widget() const { return Widget_.data(); }
  const BindingContext& Context() const { return Context_; }
  // Copies one field of the model onto the widget. The front calls it for every field once the
  // widget exists, and then for each change, while it ignores the widget's own signals.
  void Sync(const Control& c, Control::Field f);
  // The widget's rectangle in pixels for the control's rectangle converted from dialog units.
  virtual QRect Fit(const QRect& rect) const;
  // Whether a click may give the widget the focus (Tab moves it through the framework anyway).
  virtual bool TakesFocus() const;

 protected:
  ControlBinding(QWidget* widget, BindingContext context);
  // The kind's own fields; Enabled and Visible are the same for every kind.
  virtual void SyncField(const Control& c, Control::Field f) = 0;

 private:
  QPointer<QWidget> Widget_;
  BindingContext Context_;
};

// The widget of a control, placed at its rectangle, with its signals bound; the fields follow by Sync.
std::unique_ptr<ControlBinding> BindControl(const Control& c, BindingContext context);

}  // namespace ui::qt
