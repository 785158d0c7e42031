#pragma once
// The Qt 6 Widgets front of the window framework: every framework dialog becomes a QWidget, every
// control a widget bound to its ui::Control both ways, and the framework's event loop runs inside Qt's.
//
// Usage (vqmanager's main):
//
//   QApplication app(argc, argv);
//   ui::SteadyClock clock;
//   ui::EventLoop loop(clock);
//   ui::qt::QtEventPump pump(loop);   // qt_event_pump.h: posted messages and timers run in app.exec()
//   ui::qt::QtFront front;            // installs itself as ui::Front and as the message box and
//                                     // file dialog services; uninstalls them when destroyed
//   front.SetPictureProvider(...);    // optional: bitmap id -> QPixmap (default ":/res/<id>.png")
//   ui::OpenModal(nullptr, std::make_unique<MainMenu>(), [](int) { QApplication::quit(); });
//   front.AddSystemMenuItem(menuId, 16, "&About ...");   // right-click menu -> Dialog::SysCommand(16)
//   return app.exec();
//
// No nested event loop exists: modal dialogs are window-modal Qt windows whose owner the framework
// disables; message boxes and file dialogs open with QDialog::open() and answer through callbacks.
//
// Tests and screenshots: WidgetOf(window), ControlWidget(window, controlId) and Grab(window).
// Everything here is for the Qt (UI) thread, except what the event loop itself allows from any thread.

#include <QFont>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/front.h"
#include "ui/qt/dialog_units.h"
#include "ui/window.h"

class QWidget;

namespace ui::qt {

class QtFront : public QObject, public Front {
 public:
  using PictureProvider = std::function<QPixmap(int id)>;

  explicit QtFront(QObject* parent = nullptr);
  ~QtFront() override;

  // Bitmap and icon ids to images. The default looks up the Qt resource ":/res/<id>.png" and draws a
  // placeholder (a light frame with the id) when there is none.
  void SetPictureProvider(PictureProvider provider);
  QPixmap PictureOf(int id) const;
  static QPixmap DefaultPicture(int id);

  // The caption of a message box that names none (the program's name). Window captions are the
  // templates' own: no application display name is set, since Qt would append it to every title.
  void SetMessageBoxCaption(const std::string& caption);

  // An extra item of a top-level window's system menu (a right-click context menu on the window):
  // choosing it calls Dialog::SysCommand(id).
  void AddSystemMenuItem(WindowId window, int id, const std::string& text);

  // The widget of a framework window (top-level or page), of one of its controls, or none.
  QWidget* WidgetOf(WindowId window) const;
  QWidget* ControlWidget(WindowId window, int controlId) const;
  // The window rendered as it looks now, pages included (QWidget::grab).
  QImage Grab(WindowId window) const;

  // The font every dialog uses, the bold title font, and the dialog base units measured from it.
  const QFont& DialogFont() const { return Font_; }
  const QFont& TitleFont() const { return TitleFont_; }
  DialogBase Base() const { return Base_; }

  // ui::Front
  void WindowCreated(Window& window) override;
  void WindowShown(Window& window, bool on) override;
  void WindowEnabled(Window& window, bool on) override;
  void WindowMoved(Window& window) override;
  void WindowDestroyed(Window& window) override;
  void CaptionChanged(Dialog& dialog) override;
  void FocusChanged(Dialog& top) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Entry;
  class MessageBoxes;
  class FileDialogs;
  friend class MessageBoxes;
  friend class FileDialogs;

  Entry* Find(WindowId window) const;
  QWidget* ParentWidgetFor(Window& window) const;
  void BuildControl(Entry& entry, Window& window, std::size_t index);
  void Sync(Entry& entry, std::size_t index, Control::Field field);
  void UserAction(WindowId window, std::size_t index, std::function<void(Dialog&, Control&)> act);
  void ApplyFocus(Dialog& top);
  void OnQtFocus(QWidget* now);
  void ShowSystemMenu(WindowId window, const QPoint& globalPos);
  void PassActivationOn(WindowId window);

  PictureProvider Pictures_;
  QFont Font_;
  QFont TitleFont_;
  DialogBase Base_;
  std::map<WindowId, std::unique_ptr<Entry>> Entries_;
  std::unique_ptr<MessageBoxes> MessageBoxes_;
  std::unique_ptr<FileDialogs> FileDialogs_;
  QString MessageBoxCaption_;
  Front* PreviousFront_ = nullptr;
  bool Syncing_ = false;   // a model change is being copied to a widget: ignore the widget's signals
  bool Focusing_ = false;  // framework focus is being copied to Qt
};

}  // namespace ui::qt
