#include "ui/qt/qt_front.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QWindow>

#include <algorithm>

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

// The radio buttons of the group the radio button at index belongs to: from the nearest radio button
// at or before it that starts a group, up to the next one that starts another.
std::vector<Control*> RadioGroup(const Window& window, std::size_t index) {
  const auto& controls = window.Controls();
  std::size_t first = index;
  while (first > 0 && !(controls[first]->Kind() == ControlKind::RadioButton &&
                        (controls[first]->Style() & cs::Group))) {
    --first;
  }
  std::vector<Control*> group;
  for (std::size_t i = first; i < controls.size(); ++i) {
    Control& c = *controls[i];
    if (c.Kind() != ControlKind::RadioButton) continue;
    if (i > first && (c.Style() & cs::Group)) break;
    group.push_back(&c);
  }
  return group;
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
  std::vector<QPointer<QWidget>> Controls;  // by index, as Window::Controls()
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
    const QString title =
        caption.empty() ? QGuiApplication::applicationDisplayName() : QString::fromStdString(caption);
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
  // Page titles: a bold face about 16 pixels high.
  TitleFont_.setPixelSize(13);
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
    if (e->ControlIds[i] == controlId) return e->Controls[i].data();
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
    widget->setWindowFlags(WindowFlagsFor(t.Style));
    widget->setWindowTitle(QString::fromStdString(dialog->Caption()));
    widget->setFixedSize(DialogSizeToPixels(t.Width, t.Height, entry->Base));
    if (t.Icon) widget->setWindowIcon(QIcon(PictureOf(t.Icon)));
    if (Entry* owner = Find(window.OwnerId()); owner && owner->Widget) {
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
  QWidget* parent = entry.Widget;
  const WindowId id = window.Id();
  const std::uint32_t style = c.Style();
  QRect rect = DialogUnitsToPixels(c.Bounds(), entry.Base);
  QWidget* w = nullptr;
  Qt::Alignment align = (style & cs::Center) ? Qt::AlignHCenter : (style & cs::Right) ? Qt::AlignRight : Qt::AlignLeft;

  switch (c.Kind()) {
    case ControlKind::Static: {
      auto* label = new QLabel(parent);
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      label->setAlignment(align | Qt::AlignTop);
      w = label;
      break;
    }
    case ControlKind::GroupBox: {
      auto* box = new QGroupBox(parent);
      box->setAttribute(Qt::WA_TransparentForMouseEvents);
      w = box;
      break;
    }
    case ControlKind::Frame: {
      auto* frame = new QFrame(parent);
      if (style & cs::BlackFrame) {
        frame->setFrameStyle(QFrame::Box | QFrame::Plain);
        QPalette pal = frame->palette();
        pal.setColor(QPalette::WindowText, Qt::black);
        frame->setPalette(pal);
      } else {
        frame->setFrameStyle(QFrame::Box | QFrame::Sunken);  // etched
      }
      frame->setAttribute(Qt::WA_TransparentForMouseEvents);
      w = frame;
      break;
    }
    case ControlKind::PushButton: {
      auto* button = new QPushButton(parent);
      button->setAutoDefault(false);  // Enter is the framework's
      button->setDefault(style & cs::Default);
      connect(button, &QPushButton::clicked, this, [this, id, index] {
        UserAction(id, index, [](Dialog& d, Control& c) { d.Command(c.Id(), Notify::Clicked); });
      });
      w = button;
      break;
    }
    case ControlKind::PictureButton: {
      auto* button = new PictureButton(parent);
      connect(button, &QAbstractButton::pressed, this, [this, id, index] {
        UserAction(id, index, [](Dialog&, Control& c) { c.SetPushed(true); });
      });
      connect(button, &QAbstractButton::released, this, [this, id, index] {
        UserAction(id, index, [](Dialog&, Control& c) { c.SetPushed(false); });
      });
      connect(button, &QAbstractButton::clicked, this, [this, id, index] {
        UserAction(id, index, [](Dialog& d, Control& c) { d.Command(c.Id(), Notify::Clicked); });
      });
      w = button;
      break;
    }
    case ControlKind::Edit: {
      auto* edit = new QLineEdit(parent);
      edit->setAlignment(align | Qt::AlignVCenter);
      edit->setReadOnly(style & cs::ReadOnly);  // the program still sets its text
      if (style & cs::Number) {
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
      }
      connect(edit, &QLineEdit::textEdited, this, [this, id, index](const QString& text) {
        UserAction(id, index, [text](Dialog& d, Control& c) {
          c.SetText(text.toStdString());
          d.Command(c.Id(), Notify::EditChange);
        });
      });
      w = edit;
      break;
    }
    case ControlKind::MultiEdit: {
      auto* edit = new QPlainTextEdit(parent);
      edit->setReadOnly(style & cs::ReadOnly);
      edit->setVerticalScrollBarPolicy((style & cs::VScroll) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
      edit->setLineWrapMode((style & cs::AutoHScroll) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
      edit->setTabChangesFocus(true);
      connect(edit, &QPlainTextEdit::textChanged, this, [this, id, index, edit] {
        if (Syncing_) return;
        UserAction(id, index, [edit](Dialog& d, Control& c) {
          QString text = edit->toPlainText();
          if (c.TextLimit() > 0 && text.size() > c.TextLimit()) {
            text.truncate(c.TextLimit());  // the widget has no limit of its own; the sync puts it back
          }
          c.SetText(ToModelLines(text));
          d.Command(c.Id(), Notify::EditChange);
        });
      });
      w = edit;
      break;
    }
    case ControlKind::ComboBox: {
      auto* combo = new QComboBox(parent);
      // The template's height includes the drop-down list; the box itself is one line high.
      rect.setHeight(std::min(rect.height(), combo->sizeHint().height()));
      connect(combo, &QComboBox::activated, this, [this, id, index](int i) {
        UserAction(id, index, [i](Dialog& d, Control& c) {
          c.SetSelection(i);
          d.Command(c.Id(), Notify::SelChange);
        });
      });
      w = combo;
      break;
    }
    case ControlKind::CheckBox: {
      auto* box = new QCheckBox(parent);
      connect(box, &QCheckBox::clicked, this, [this, id, index] {
        UserAction(id, index, [](Dialog& d, Control& c) {
          c.SetCheck(c.Check() ? 0 : 1);
          d.Command(c.Id(), Notify::Clicked);
        });
      });
      w = box;
      break;
    }
    case ControlKind::RadioButton: {
      auto* radio = new QRadioButton(parent);
      radio->setAutoExclusive(false);  // groups are the template's, kept by the model
      connect(radio, &QRadioButton::clicked, this, [this, id, index] {
        UserAction(id, index, [index](Dialog& d, Control& c) {
          for (Control* other : RadioGroup(d, index)) other->SetCheck(other == &c ? 1 : 0);
          d.Command(c.Id(), Notify::Clicked);
        });
      });
      w = radio;
      break;
    }
    case ControlKind::Tab: {
      auto* tabs = new TabControl(style & cs::TabsBottom, parent);
      connect(tabs->Bar(), &QTabBar::currentChanged, this, [this, id, index](int i) {
        if (Syncing_) return;
        UserAction(id, index, [i](Dialog& d, Control& c) {
          c.SetSelection(i);
          d.Command(c.Id(), Notify::TabSelChange);
        });
      });
      w = tabs;
      break;
    }
    case ControlKind::IpAddress: {
      auto* ip = new IpAddressEdit(parent);
      ip->OnEdited([this, id, index, ip] {
        UserAction(id, index, [ip](Dialog&, Control& c) { c.SetAddress(ip->Address()); });
      });
      w = ip;
      break;
    }
    case ControlKind::Progress: {
      auto* bar = new QProgressBar(parent);
      bar->setTextVisible(false);
      w = bar;
      break;
    }
    case ControlKind::Picture: {
      auto* view = new PictureView(parent);
      w = view;
      break;
    }
  }

  entry.Controls[index] = w;
  entry.ControlIds[index] = c.Id();
  w->setProperty(kControlProperty, static_cast<int>(index));
  w->setGeometry(rect);
  if (style & cs::Bold) w->setFont(TitleFont_);
  switch (c.Kind()) {
    case ControlKind::Static:
    case ControlKind::GroupBox:
    case ControlKind::Frame:
    case ControlKind::Progress:
    case ControlKind::Picture:
      w->setFocusPolicy(Qt::NoFocus);
      break;
    default:
      // Tab is the framework's; the mouse may still give the focus.
      w->setFocusPolicy(Qt::ClickFocus);
      break;
  }
  c.Observe([this, id, index](Control&, Field f) {
    if (Entry* e = Find(id)) Sync(*e, index, static_cast<int>(f));
  });
  for (Field f : {Field::Text, Field::Enabled, Field::Visible, Field::Items, Field::Selection, Field::Check,
                  Field::Range, Field::Position, Field::TextLimit, Field::Pushed, Field::Picture,
                  Field::Address}) {
    Sync(entry, index, static_cast<int>(f));
  }
}

void QtFront::Sync(Entry& entry, std::size_t index, int field) {
  Dialog* d = entry.Model();
  QWidget* w = index < entry.Controls.size() ? entry.Controls[index].data() : nullptr;
  if (!d || !w || index >= d->Controls().size()) return;
  const Control& c = *d->Controls()[index];
  ScopedFlag syncing(Syncing_);
  const auto f = static_cast<Field>(field);

  if (f == Field::Enabled) {
    w->setEnabled(c.IsEnabled());
    return;
  }
  if (f == Field::Visible) {
    w->setVisible(c.IsVisible());
    return;
  }
  switch (c.Kind()) {
    case ControlKind::Static:
      if (f == Field::Text) {
        auto* label = static_cast<QLabel*>(w);
        label->setText(LabelText(c.Text()));
        if (c.Bounds().W == 0 || c.Bounds().H == 0) label->adjustSize();  // a label sized by its text
      }
      break;
    case ControlKind::GroupBox:
      if (f == Field::Text) static_cast<QGroupBox*>(w)->setTitle(QString::fromStdString(c.Text()));
      break;
    case ControlKind::PushButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton: {
      auto* button = static_cast<QAbstractButton*>(w);
      if (f == Field::Text) button->setText(QString::fromStdString(c.Text()));
      if (f == Field::Check) button->setChecked(c.Check() != 0);
      if (f == Field::Check && c.Kind() == ControlKind::CheckBox) {
        static_cast<QCheckBox*>(w)->setCheckState(c.Check() ? Qt::Checked : Qt::Unchecked);
      }
      break;
    }
    case ControlKind::PictureButton: {
      auto* button = static_cast<PictureButton*>(w);
      if (f == Field::Text) button->setText(QString::fromStdString(c.Text()));
      if (f == Field::Picture) {
        button->SetPictures(c.Picture() ? PictureOf(c.Picture()) : QPixmap(),
                            c.PictureDown() ? PictureOf(c.PictureDown()) : QPixmap());
      }
      if (f == Field::Pushed) button->SetModelPushed(c.IsPushed());
      break;
    }
    case ControlKind::Edit: {
      auto* edit = static_cast<QLineEdit*>(w);
      const QString text = QString::fromStdString(c.Text());
      if (f == Field::Text || f == Field::TextLimit) {
        // The limit binds typing only: a longer text from the program is shown whole.
        const int limit = c.TextLimit() > 0 ? c.TextLimit() : 32767;
        edit->setMaxLength(std::max<int>(limit, static_cast<int>(text.size())));
      }
      if (f == Field::Text && edit->text() != text) edit->setText(text);
      break;
    }
    case ControlKind::MultiEdit: {
      auto* edit = static_cast<QPlainTextEdit*>(w);
      const QString text = ToWidgetLines(c.Text());
      if (f == Field::Text && edit->toPlainText() != text) {
        const bool atEnd = edit->textCursor().atEnd();
        edit->setPlainText(text);
        if (atEnd && edit->hasFocus()) edit->moveCursor(QTextCursor::End);
      }
      break;
    }
    case ControlKind::ComboBox: {
      auto* combo = static_cast<QComboBox*>(w);
      if (f == Field::Items) {
        combo->clear();
        for (const auto& item : c.Items()) combo->addItem(QString::fromStdString(item));
      }
      if (f == Field::Items || f == Field::Selection) combo->setCurrentIndex(c.Selection());
      break;
    }
    case ControlKind::Tab: {
      auto* tabs = static_cast<TabControl*>(w);
      QTabBar* bar = tabs->Bar();
      if (f == Field::Items) {
        while (bar->count() > 0) bar->removeTab(bar->count() - 1);
        for (const auto& item : c.Items()) bar->addTab(QString::fromStdString(item));
        tabs->Place();
      }
      if ((f == Field::Items || f == Field::Selection) && c.Selection() >= 0) bar->setCurrentIndex(c.Selection());
      break;
    }
    case ControlKind::IpAddress:
      if (f == Field::Address) static_cast<IpAddressEdit*>(w)->SetAddress(c.Address());
      break;
    case ControlKind::Progress: {
      auto* bar = static_cast<QProgressBar*>(w);
      if (f == Field::Range) bar->setRange(c.RangeMin(), std::max(c.RangeMin(), c.RangeMax()));
      if (f == Field::Range || f == Field::Position) {
        bar->setValue(std::clamp(c.Position(), bar->minimum(), bar->maximum()));
      }
      break;
    }
    case ControlKind::Picture:
      if (f == Field::Picture) {
        auto* view = static_cast<PictureView*>(w);
        const bool sized = c.Bounds().W > 0 && c.Bounds().H > 0;
        view->SetPicture(c.Picture() ? PictureOf(c.Picture()) : QPixmap(), sized);
        // A picture without a size in the template takes its bitmap's size.
        if (!sized && !view->Picture().isNull()) view->resize(view->Picture().size());
      }
      break;
    case ControlKind::Frame:
      break;
  }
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
    for (Field f : {Field::Text, Field::Selection, Field::Check, Field::Address}) {
      Sync(*again, index, static_cast<int>(f));
    }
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
  if (Entry* e = Find(window.Id()); e && e->Widget) e->Widget->setEnabled(on);
}

void QtFront::WindowMoved(Window& window) {
  Entry* e = Find(window.Id());
  if (!e || !e->Widget) return;
  e->Widget->move(DluToPxX(window.Bounds().X, e->Base), DluToPxY(window.Bounds().Y, e->Base));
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

bool QtFront::eventFilter(QObject* watched, QEvent* event) {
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
