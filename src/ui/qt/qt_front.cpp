#include "ui/qt/qt_front.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QWindow>

#include <algorithm>

#include "ui/qt/qt_controls.h"
#include "ui/qt/qt_mapping.h"
#include "ui/qt/qt_widgets.h"
#include "ui/services.h"

namespace ui::qt {

namespace {

constexpr const char* kWindowProperty = "vqWindow";    // on every window widget: its WindowId
constexpr const char* kControlProperty = "vqControl";  // on every control widget: its index

using Field = Control::Field;

// A framework window's widget: white, and it hands the close box and the right-click menu on.
class DialogWidget : public QWidget {
 public:
  explicit DialogWidget(QWidget* parent) : QWidget(parent) {}
  std::function<void()> OnClose;
  std::function<void(QPoint)> OnContextMenu;

 protected:
  void closeEvent(QCloseEvent* e) override {
    // The dialog decides: the close box is a system command, as on any framework window.
    e->ignore();
    if (OnClose) OnClose();
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    if (OnContextMenu && isWindow()) {
      OnContextMenu(e->globalPos());
      e->accept();
    } else {
      e->ignore();
    }
  }
};

void MakeWhite(QWidget* w) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, Qt::white);
  pal.setColor(QPalette::Base, Qt::white);
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

// The window widget and control index a widget belongs to (index -1: the window itself).
struct Owner {
  WindowId Window = 0;
  int Index = -1;
};
Owner OwnerOf(QWidget* w) {
  Owner owner;
  for (; w; w = w->parentWidget()) {
    if (owner.Index < 0) {
      const QVariant index = w->property(kControlProperty);
      if (index.isValid()) owner.Index = index.toInt();
    }
    const QVariant id = w->property(kWindowProperty);
    if (id.isValid()) {
      owner.Window = id.toUInt();
      return owner;
    }
    if (w->isWindow()) break;  // a message box or file dialog over a framework window: not ours
  }
  return {};
}

class ScopedFlag {
 public:
  explicit ScopedFlag(bool& flag) : Flag_(flag), Old_(flag) { Flag_ = true; }
  ~ScopedFlag() { Flag_ = Old_; }

 private:
  bool& Flag_;
  bool Old_;
};

}  // namespace

struct QtFront::Entry {
  WindowId Id = 0;
  EventLoop* Loop = nullptr;
  bool TopLevel = false;
  bool ShownBefore = false;
  DialogBase Base;
  QPointer<DialogWidget> Widget;
  std::vector<std::unique_ptr<ControlBinding>> Controls;  // by index, as Window::Controls()
  std::vector<int> ControlIds;
  std::vector<std::pair<int, QString>> MenuItems;

  Dialog* Model() const { return Loop ? dynamic_cast<Dialog*>(Loop->Find(Id)) : nullptr; }
};

// ---- services ----

class QtFront::MessageBoxes : public MessageBoxService {
 public:
  explicit MessageBoxes(QtFront& front) : Front_(front) {}
  void Show(Window* owner, const std::string& text, const std::string& caption) override {
    QWidget* parent = owner && owner->IsCreated() ? Front_.WidgetOf(owner->TopLevel()->Id()) : nullptr;
    const QString title = caption.empty() ? Front_.MessageBoxCaption_ : QString::fromStdString(caption);
    auto* box = new QMessageBox(QMessageBox::Warning, title, QString::fromStdString(text), QMessageBox::Ok,
                                parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();  // window-modal to the owner, and it does not block
  }

 private:
  QtFront& Front_;
};

class QtFront::FileDialogs : public FileDialogService {
 public:
  explicit FileDialogs(QtFront& front) : Front_(front) {}
  void OpenFile(Window* owner, const std::string& title, const std::string& filter,
                std::function<void(std::optional<std::string>)> done) override {
    QWidget* parent = owner && owner->IsCreated() ? Front_.WidgetOf(owner->TopLevel()->Id()) : nullptr;
    auto* dialog = new QFileDialog(parent, QString::fromStdString(title), QString(), QString::fromStdString(filter));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
      std::optional<std::string> path;
      const QStringList files = dialog->selectedFiles();
      if (result == QDialog::Accepted && !files.isEmpty()) path = files.front().toStdString();
      if (done) done(path);
    });
    dialog->open();
  }

 private:
  QtFront& Front_;
};

// ---- QtFront ----

QtFront::QtFront(QObject* parent)
    : QObject(parent),
      Font_(DialogFontFor("MS Shell Dlg", 8)),
      TitleFont_(DialogFontFor("MS Shell Dlg", 8, true)),
      Base_(DialogBaseOf(QFontMetrics(Font_))),
      MessageBoxes_(std::make_unique<MessageBoxes>(*this)),
      FileDialogs_(std::make_unique<FileDialogs>(*this)) {
  // Page titles: bold, a cell 16 pixels high (ascent and descent), as the title font is asked for.
  TitleFont_.setPixelSize(14);
  PreviousFront_ = CurrentFront();
  SetFront(this);
  SetMessageBoxService(MessageBoxes_.get());
  SetFileDialogService(FileDialogs_.get());
  qApp->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { OnQtFocus(now); });
}

QtFront::~QtFront() {
  qApp->removeEventFilter(this);
  if (CurrentFront() == this) SetFront(PreviousFront_);
  SetMessageBoxService(nullptr);
  SetFileDialogService(nullptr);
  for (auto& [id, entry] : Entries_) {
    if (Dialog* d = entry->Model()) {
      for (auto& c : d->Controls()) c->Observe({});
    }
    if (entry->TopLevel) delete entry->Widget.data();
  }
}

void QtFront::SetPictureProvider(PictureProvider provider) { Pictures_ = std::move(provider); }

QPixmap QtFront::PictureOf(int id) const { return Pictures_ ? Pictures_(id) : DefaultPicture(id); }

QPixmap QtFront::DefaultPicture(int id) {
  QPixmap pm(QStringLiteral(":/res/%1.png").arg(id));
  return pm.isNull() ? PlaceholderPicture(id) : pm;
}

void QtFront::SetMessageBoxCaption(const std::string& caption) {
  MessageBoxCaption_ = QString::fromStdString(caption);
}

void QtFront::AddSystemMenuItem(WindowId window, int id, const std::string& text) {
  if (Entry* e = Find(window)) e->MenuItems.emplace_back(id, QString::fromStdString(text));
}

QtFront::Entry* QtFront::Find(WindowId window) const {
  auto it = Entries_.find(window);
  return it == Entries_.end() ? nullptr : it->second.get();
}

QWidget* QtFront::WidgetOf(WindowId window) const {
  Entry* e = Find(window);
  return e ? e->Widget.data() : nullptr;
}

QWidget* QtFront::ControlWidget(WindowId window, int controlId) const {
  Entry* e = Find(window);
  if (!e) return nullptr;
  for (std::size_t i = 0; i < e->ControlIds.size(); ++i) {
    if (e->ControlIds[i] == controlId && e->Controls[i]) return e->Controls[i]->Widget();
  }
  return nullptr;
}

QImage QtFront::Grab(WindowId window) const {
  QWidget* w = WidgetOf(window);
  return w ? w->grab().toImage() : QImage();
}

QWidget* QtFront::ParentWidgetFor(Window& window) const {
  Entry* parent = Find(window.ParentId());
  return parent ? parent->Widget.data() : nullptr;
}

void QtFront::WindowCreated(Window& window) {
  auto* dialog = dynamic_cast<Dialog*>(&window);
  if (!dialog) return;
  const DialogTemplate& t = dialog->Template();
  auto entry = std::make_unique<Entry>();
  entry->Id = window.Id();
  entry->Loop = &window.Loop();
  entry->TopLevel = window.ParentId() == 0;
  const QFont font = DialogFontFor(t.FontFace, t.FontPoints);
  entry->Base = DialogBaseOf(QFontMetrics(font));

  auto* widget = new DialogWidget(entry->TopLevel ? nullptr : ParentWidgetFor(window));
  entry->Widget = widget;
  widget->setProperty(kWindowProperty, QVariant::fromValue<uint>(window.Id()));
  widget->setFont(font);
  MakeWhite(widget);
  if (entry->TopLevel) {
    Entry* owner = Find(window.OwnerId());
    Qt::WindowFlags flags = WindowFlagsFor(t.Style);
    // An owned window is a dialog to the window manager: only then does Qt name its owner in
    // WM_TRANSIENT_FOR, which keeps it above the owner when the owner is clicked.
    if (owner && owner->Widget) flags = (flags & ~Qt::WindowFlags(Qt::WindowType_Mask)) | Qt::Dialog;
    widget->setWindowFlags(flags);
    widget->setWindowTitle(QString::fromStdString(dialog->Caption()));
    widget->setFixedSize(DialogSizeToPixels(t.Width, t.Height, entry->Base));
    if (t.Icon) widget->setWindowIcon(QIcon(PictureOf(t.Icon)));
    if (owner && owner->Widget) {
      // Modal to its owner's window only; the framework disables the owner as well.
      widget->setWindowModality(Qt::WindowModal);
      widget->winId();
      owner->Widget->winId();
      widget->windowHandle()->setTransientParent(owner->Widget->windowHandle());
    }
    const WindowId id = window.Id();
    widget->OnClose = [this, id] {
      if (Entry* e = Find(id)) {
        if (Dialog* d = e->Model()) d->SysCommand(Dialog::SC_CLOSE);
      }
    };
    widget->OnContextMenu = [this, id](QPoint at) { ShowSystemMenu(id, at); };
  } else {
    widget->setGeometry(DialogUnitsToPixels(window.Bounds(), entry->Base));
    widget->setVisible(window.IsVisible());
  }
  widget->setEnabled(window.IsEnabled());

  Entry& e = *entry;
  Entries_[window.Id()] = std::move(entry);
  e.Controls.resize(window.Controls().size());
  e.ControlIds.resize(window.Controls().size());
  for (std::size_t i = 0; i < window.Controls().size(); ++i) BuildControl(e, window, i);
}

void QtFront::BuildControl(Entry& entry, Window& window, std::size_t index) {
  Control& c = *window.Controls()[index];
  const WindowId id = window.Id();
  BindingContext context;
  context.Parent = entry.Widget;
  context.Index = index;
  context.Base = entry.Base;
  context.TitleFont = TitleFont_;
  context.Act = [this, id, index](std::function<void(Dialog&, Control&)> act) {
    UserAction(id, index, std::move(act));
  };
  context.Picture = [this](int picture) { return PictureOf(picture); };
  entry.Controls[index] = BindControl(c, std::move(context));
  entry.ControlIds[index] = c.Id();
  entry.Controls[index]->Widget()->setProperty(kControlProperty, static_cast<int>(index));
  c.Observe([this, id, index](Control&, Field f) {
    if (Entry* e = Find(id)) Sync(*e, index, f);
  });
  for (Field f : {Field::Text, Field::Enabled, Field::Visible, Field::Items, Field::Selection, Field::Check,
                  Field::Range, Field::Position, Field::TextLimit, Field::Pushed, Field::Picture,
                  Field::Address}) {
    Sync(entry, index, f);
  }
}

void QtFront::Sync(Entry& entry, std::size_t index, Field field) {
  Dialog* d = entry.Model();
  ControlBinding* binding = index < entry.Controls.size() ? entry.Controls[index].get() : nullptr;
  if (!d || !binding || index >= d->Controls().size()) return;
  ScopedFlag syncing(Syncing_);
  binding->Sync(*d->Controls()[index], field);
}

void QtFront::UserAction(WindowId window, std::size_t index, std::function<void(Dialog&, Control&)> act) {
  if (Syncing_) return;  // the widget changed because the model did
  Entry* e = Find(window);
  Dialog* d = e ? e->Model() : nullptr;
  if (!d || index >= d->Controls().size()) return;
  act(*d, *d->Controls()[index]);
  // The handler may have left the model as it was (or destroyed the window): show the model again,
  // so the widget never keeps a state the program did not take.
  if (Entry* again = Find(window)) {
    for (Field f : {Field::Text, Field::Selection, Field::Check, Field::Address}) Sync(*again, index, f);
  }
}

void QtFront::WindowShown(Window& window, bool on) {
  Entry* e = Find(window.Id());
  if (!e || !e->Widget) return;
  QWidget* w = e->Widget;
  if (!e->TopLevel) {
    w->setVisible(on);
    if (on) w->raise();
    return;
  }
  if (!on) {
    w->hide();
    return;
  }
  if (!e->ShownBefore) {
    // Centred over the owner, or on the screen.
    e->ShownBefore = true;
    QRect area;
    if (Entry* owner = Find(window.OwnerId()); owner && owner->Widget) {
      area = owner->Widget->frameGeometry();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
      area = screen->availableGeometry();
    }
    if (area.isValid()) w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
  }
  w->show();
  w->raise();
  w->activateWindow();
  if (auto* d = dynamic_cast<Dialog*>(&window)) ApplyFocus(*d);
}

void QtFront::WindowEnabled(Window& window, bool on) {
  Entry* e = Find(window.Id());
  if (!e || !e->Widget) return;
  e->Widget->setEnabled(on);
  // A modal window has just ended: its owner takes the keyboard back, as it had it before, whether
  // or not the window manager hands the focus on.
  if (on && e->TopLevel && e->Widget->isVisible()) {
    e->Widget->raise();
    e->Widget->activateWindow();
  }
}

void QtFront::WindowMoved(Window& window) {
  Entry* e = Find(window.Id());
  if (!e || !e->Widget) return;
  const Rect& r = window.Bounds();
  if (e->TopLevel) {
    // Where a top-level window stands is the window manager's business; its size is ours.
    e->Widget->setFixedSize(DialogSizeToPixels(r.W, r.H, e->Base));
  } else {
    e->Widget->setGeometry(DialogUnitsToPixels(r, e->Base));
  }
}

void QtFront::WindowDestroyed(Window& window) {
  auto it = Entries_.find(window.Id());
  if (it == Entries_.end()) return;
  std::unique_ptr<Entry> entry = std::move(it->second);
  Entries_.erase(it);
  for (auto& c : window.Controls()) c->Observe({});
  if (QWidget* w = entry->Widget) {
    // Later: the widget may be inside one of its own signals right now (a button that closed it).
    w->hide();
    w->setProperty(kWindowProperty, QVariant());
    w->deleteLater();
  }
}

void QtFront::CaptionChanged(Dialog& dialog) {
  if (Entry* e = Find(dialog.Id()); e && e->Widget && e->TopLevel) {
    e->Widget->setWindowTitle(QString::fromStdString(dialog.Caption()));
  }
}

void QtFront::FocusChanged(Dialog& top) { ApplyFocus(top); }

void QtFront::ApplyFocus(Dialog& top) {
  const Dialog::FocusTarget target = top.Focus();
  QWidget* w = ControlWidget(target.Window, target.ControlId);
  if (!w) return;
  ScopedFlag focusing(Focusing_);
  w->setFocus(Qt::OtherFocusReason);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->selectAll();  // as a dialog tabs into an edit
}

void QtFront::OnQtFocus(QWidget* now) {
  if (Focusing_ || !now) return;
  const Owner owner = OwnerOf(now);
  Entry* e = Find(owner.Window);
  Dialog* d = e ? e->Model() : nullptr;
  if (!d || owner.Index < 0 || owner.Index >= static_cast<int>(d->Controls().size())) return;
  const Control& c = *d->Controls()[static_cast<std::size_t>(owner.Index)];
  if (c.Id() == -1) return;
  ScopedFlag focusing(Focusing_);
  d->SetFocus(d->Id(), c.Id());
}

void QtFront::ShowSystemMenu(WindowId window, const QPoint& globalPos) {
  Entry* e = Find(window);
  if (!e || e->MenuItems.empty()) return;
  auto* menu = new QMenu(e->Widget);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const auto& [id, text] : e->MenuItems) {
    menu->addAction(text, this, [this, window, id = id] {
      if (Entry* again = Find(window)) {
        if (Dialog* d = again->Model()) d->SysCommand(static_cast<std::uintptr_t>(id));
      }
    });
  }
  menu->popup(globalPos);  // not exec(): no nested loop
}

void QtFront::PassActivationOn(WindowId window) {
  // Down the chain of open modal windows to the one that takes input.
  Entry* e = Find(window);
  for (int depth = 0; e && e->Widget && !e->Widget->isEnabled() && depth < 16; ++depth) {
    Entry* over = nullptr;
    for (auto& [id, other] : Entries_) {
      Dialog* d = other->Model();
      if (other->TopLevel && d && d->OwnerId() == e->Id && other->Widget && other->Widget->isVisible()) {
        over = other.get();
      }
    }
    e = over;
  }
  if (e && e->Id != window && e->Widget) {
    e->Widget->raise();
    e->Widget->activateWindow();
  }
}

bool QtFront::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::WindowActivate && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->isWindow()) {
    // A window that waits for its modal window hands the activation on: a click on the owner brings
    // the modal window forward with the keyboard, instead of leaving the keyboard with a dead window.
    const QVariant id = watched->property(kWindowProperty);
    if (id.isValid()) {
      const auto window = static_cast<WindowId>(id.toUInt());
      QMetaObject::invokeMethod(this, [this, window] { PassActivationOn(window); }, Qt::QueuedConnection);
    }
    return false;
  }
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  if (QApplication::activePopupWidget()) return false;  // an open drop-down list keeps its keys
  auto* w = static_cast<QWidget*>(watched);
  // Only the first receiver: a key that Qt passes on to the parents is not a second key.
  QWidget* focus = w->window()->focusWidget();
  if (focus && focus != w) return false;
  const Owner owner = OwnerOf(w);
  Entry* e = Find(owner.Window);
  Dialog* d = e ? e->Model() : nullptr;
  if (!d) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const auto vk = VirtualKeyOf(key->key(), key->modifiers());
  if (!vk) return false;
  return HandleKeyDown(*d, vk->Key, vk->Shift);
}

}  // namespace ui::qt
