#include "ui/qt/qt_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QTabBar>

#include <algorithm>
#include <vector>

#include "ui/qt/qt_mapping.h"
#include "ui/qt/qt_widgets.h"
#include "ui/window.h"

namespace ui::qt {

namespace {

using Field = Control::Field;

Qt::Alignment HorizontalAlignment(std::uint32_t style) {
  if (style & cs::Center) return Qt::AlignHCenter;
  if (style & cs::Right) return Qt::AlignRight;
  return Qt::AlignLeft;
}

// A binding over a widget of type W.
template <typename W>
class BindingOf : public ControlBinding {
 protected:
  BindingOf(W* widget, BindingContext context) : ControlBinding(widget, std::move(context)) {}
  W* Get() const { return static_cast<W*>(Widget()); }
};

class StaticBinding : public BindingOf<QLabel> {
 public:
  StaticBinding(const Control& c, BindingContext context)
      : BindingOf(new QLabel(context.Parent), std::move(context)) {
    Get()->setTextFormat(Qt::PlainText);
    Get()->setWordWrap(true);
    Get()->setAlignment(HorizontalAlignment(c.Style()) | Qt::AlignTop);
  }

  bool TakesFocus() const override { return false; }

 protected:
  void SyncField(const Control& c, Field f) override {
    if (f != Field::Text) return;
    Get()->setText(LabelText(c.Text()));
    if (c.Bounds().W == 0 || c.Bounds().H == 0) Get()->adjustSize();  // a label sized by its text
  }
};

class GroupBoxBinding : public BindingOf<GroupFrame> {
 public:
  GroupBoxBinding(const Control&, BindingContext context)
      : BindingOf(new GroupFrame(context.Parent), std::move(context)) {
    Get()->setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  bool TakesFocus() const override { return false; }

 protected:
  void SyncField(const Control& c, Field f) override {
    if (f == Field::Text) Get()->SetTitle(LabelText(c.Text()));
  }
};

class FrameBinding : public BindingOf<QFrame> {
 public:
  FrameBinding(const Control& c, BindingContext context)
      : BindingOf(new QFrame(context.Parent), std::move(context)) {
    if (c.Style() & cs::BlackFrame) {
      Get()->setFrameStyle(QFrame::Box | QFrame::Plain);
      QPalette pal = Get()->palette();
      pal.setColor(QPalette::WindowText, Qt::black);
      Get()->setPalette(pal);
    } else {
      Get()->setFrameStyle(QFrame::Box | QFrame::Sunken);  // etched
    }
    Get()->setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  bool TakesFocus() const override { return false; }

 protected:
  void SyncField(const Control&, Field) override {}
};

// Push buttons, check boxes and radio buttons: a text and a check state.
template <typename W>
class ButtonBinding : public BindingOf<W> {
 protected:
  using BindingOf<W>::BindingOf;
  using BindingOf<W>::Get;
  void SyncField(const Control& c, Field f) override {
    if (f == Field::Text) Get()->setText(QString::fromStdString(c.Text()));
    if (f == Field::Check) Get()->setChecked(c.Check() != 0);
  }
};

class PushButtonBinding : public ButtonBinding<QPushButton> {
 public:
  PushButtonBinding(const Control& c, BindingContext context)
      : ButtonBinding(new QPushButton(context.Parent), std::move(context)) {
    Get()->setAutoDefault(false);  // Enter is the framework's
    Get()->setDefault(c.Style() & cs::Default);
    // A click toggles a checkable button by itself; the model is shown again after the command.
    QObject::connect(Get(), &QPushButton::clicked, Get(), [act = Context().Act] {
      act([](Dialog& d, Control& c) { d.Command(c.Id(), Notify::Clicked); });
    });
  }

 protected:
  void SyncField(const Control& c, Field f) override {
    if (f == Field::Text) ButtonBinding::SyncField(c, f);
    // A button the program shows pressed (the routed input of an output) stays drawn pressed; a push
    // button has no check state of its own, so only the pushed state draws it down.
    if (f != Field::Pushed && f != Field::Check) return;
    if (c.IsPushed()) Get()->setCheckable(true);
    Get()->setChecked(c.IsPushed());
  }
};

class CheckBoxBinding : public ButtonBinding<QCheckBox> {
 public:
  CheckBoxBinding(const Control&, BindingContext context)
      : ButtonBinding(new QCheckBox(context.Parent), std::move(context)) {
    QObject::connect(Get(), &QCheckBox::clicked, Get(), [act = Context().Act] {
      act([](Dialog& d, Control& c) {
        c.SetCheck(c.Check() ? 0 : 1);
        d.Command(c.Id(), Notify::Clicked);
      });
    });
  }

 protected:
  void SyncField(const Control& c, Field f) override {
    ButtonBinding::SyncField(c, f);
    if (f == Field::Check) Get()->setCheckState(c.Check() ? Qt::Checked : Qt::Unchecked);
  }
};

class RadioButtonBinding : public ButtonBinding<QRadioButton> {
 public:
  RadioButtonBinding(const Control&, BindingContext context)
      : ButtonBinding(new QRadioButton(context.Parent), std::move(context)) {
    Get()->setAutoExclusive(false);  // groups are the template's, kept by the model
    QObject::connect(Get(), &QRadioButton::clicked, Get(), [act = Context().Act, index = Context().Index] {
      act([index](Dialog& d, Control& c) {
        for (Control* other : RadioGroup(d, index)) other->SetCheck(other == &c ? 1 : 0);
        d.Command(c.Id(), Notify::Clicked);
      });
    });
  }
};

class PictureButtonBinding : public BindingOf<PictureButton> {
 public:
  PictureButtonBinding(const Control&, BindingContext context)
      : BindingOf(new PictureButton(context.Parent), std::move(context)) {
    const auto& act = Context().Act;
    QObject::connect(Get(), &QAbstractButton::pressed, Get(),
                     [act] { act([](Dialog&, Control& c) { c.SetPushed(true); }); });
    QObject::connect(Get(), &QAbstractButton::released, Get(),
                     [act] { act([](Dialog&, Control& c) { c.SetPushed(false); }); });
    QObject::connect(Get(), &QAbstractButton::clicked, Get(), [act] {
      act([](Dialog& d, Control& c) { d.Command(c.Id(), Notify::Clicked); });
    });
  }

 protected:
  void SyncField(const Control& c, Field f) override {
    if (f == Field::Text) Get()->setText(QString::fromStdString(c.Text()));
    if (f == Field::Picture) {
      const auto& picture = Context().Picture;
      Get()->SetPictures(c.Picture() ? picture(c.Picture()) : QPixmap(),
                         c.PictureDown() ? picture(c.PictureDown()) : QPixmap());
    }
    if (f == Field::Pushed) Get()->SetModelPushed(c.IsPushed());
  }
};

class EditBinding : public BindingOf<QLineEdit> {
 public:
  EditBinding(const Control& c, BindingContext context)
      : BindingOf(new QLineEdit(context.Parent), std::move(context)) {
    Get()->setAlignment(HorizontalAlignment(c.Style()) | Qt::AlignVCenter);
    Get()->setReadOnly(c.Style() & cs::ReadOnly);  // the program still sets its text
    if (c.Style() & cs::Number) {
      Get()->setValidator(
          new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), Get()));
    }
    QObject::connect(Get(), &QLineEdit::textEdited, Get(), [act = Context().Act](const QString& text) {
      act([text](Dialog& d, Control& c) {
        c.SetText(text.toStdString());
        d.Command(c.Id(), Notify::EditChange);
      });
    });
  }

 protected:
  void SyncField(const Control& c, Field f) override {
    const QString text = QString::fromStdString(c.Text());
    if (f == Field::Text || f == Field::TextLimit) {
      // The limit binds typing only: a longer text from the program is shown whole.
      const int limit = c.TextLimit() > 0 ? c.TextLimit() : 32767;
      Get()->setMaxLength(std::max<int>(limit, static_cast<int>(text.size())));
    }
    if (f == Field::Text && Get()->text() != text) Get()->setText(text);
  }
};

// A multi-line edit. The program grows logs and consoles piece by piece: an insertion puts just that
// piece into the widget, so a long text is not laid out again and the user's scroll position stays
// (a view that followed the end keeps following it). The caret is the model's both ways.
class MultiEditBinding : public BindingOf<QPlainTextEdit> {
 public:
  MultiEditBinding(const Control& c, BindingContext context)
      : BindingOf(new QPlainTextEdit(context.Parent), std::move(context)) {
    QPlainTextEdit* edit = Get();
    edit->setReadOnly(c.Style() & cs::ReadOnly);
    edit->setVerticalScrollBarPolicy((c.Style() & cs::VScroll) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    edit->setLineWrapMode((c.Style() & cs::AutoHScroll) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    edit->setTabChangesFocus(true);
    // The program's pieces are no edits of the user's to take back, and a log fed without end would
    // keep every one of them in the undo history.
    edit->setUndoRedoEnabled(false);
    // Qt may tell of the caret before it tells of the text that moved it: either signal reports both.
    const auto report = [act = Context().Act, this] { act([this](Dialog& d, Control& c) { Report(d, c); }); };
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, report);
    QObject::connect(edit, &QPlainTextEdit::cursorPositionChanged, edit, report);
  }

 protected:
  void SyncField(const Control& c, Field f) override {
    QPlainTextEdit* edit = Get();
    if (f == Field::Text) {
      // The same text is the echo of what the user typed; Qt is still moving its caret then.
      const QString text = ToWidgetLines(c.Text());
      if (edit->toPlainText() != text) {
        edit->setPlainText(text);
        PlaceCaret(c);
      }
    } else if (f == Field::TextInserted) {
      Insert(c);
    } else if (f == Field::HeadDropped) {
      DropHead(c);
    } else if (f == Field::Caret) {
      PlaceCaret(c);
    }
    Revision_ = edit->document()->revision();
  }

 private:
  // What the user did: a text the model does not have yet, and where the caret is.
  void Report(Dialog& d, Control& c) {
    QPlainTextEdit* edit = Get();
    const bool edited = edit->document()->revision() != Revision_;
    if (edited) {
      Revision_ = edit->document()->revision();
      QString text = edit->toPlainText();
      if (c.TextLimit() > 0 && text.size() > c.TextLimit()) {
        text.truncate(c.TextLimit());  // the widget has no limit of its own; the sync puts it back
      }
      c.SetText(ToModelLines(text));
    }
    c.SetCaret(ModelOffset(c.Text(), edit->textCursor().position()));
    if (edited) d.Command(c.Id(), Notify::EditChange);
  }

  void Insert(const Control& c) {
    QPlainTextEdit* edit = Get();
    const auto [pos, length] = c.LastInsertion();
    const std::string& text = c.Text();
    if (pos + length > text.size()) return;
    std::string piece = text.substr(pos, length);
    // A line end whose two bytes came in two pieces (as a reply may) is one line end in the widget: it
    // already shows one for the "\r" before the piece, or for the "\n" after it.
    if (!piece.empty() && piece.front() == '\n' && pos > 0 && text[pos - 1] == '\r') piece.erase(0, 1);
    if (!piece.empty() && piece.back() == '\r' && pos + length < text.size() && text[pos + length] == '\n') {
      piece.pop_back();
    }
    QScrollBar* bar = edit->verticalScrollBar();
    const bool followingEnd = bar->value() == bar->maximum();
    const int scroll = bar->value();
    QTextCursor at(edit->document());
    // A piece at the end (a log's every piece) goes in at the document's end: no walk through the
    // text before it, which a long log would pay for every piece.
    if (pos + length == text.size()) {
      at.movePosition(QTextCursor::End);
    } else {
      at.setPosition(std::min(WidgetOffset(text, pos), EndPosition()));
    }
    at.insertText(ToWidgetLines(piece));
    PlaceCaret(c);
    bar->setValue(followingEnd ? bar->maximum() : scroll);
  }

  // The model dropped its oldest text: the widget drops as much from its start. What is left is the
  // model's text, so what goes is the rest; one walk through the text kept per drop, and the model
  // drops a quarter of its scroll-back at a time.
  void DropHead(const Control& c) {
    QPlainTextEdit* edit = Get();
    const int units = EndPosition() - WidgetOffset(c.Text(), c.Text().size());
    if (units <= 0) return;
    QScrollBar* bar = edit->verticalScrollBar();
    const bool followingEnd = bar->value() == bar->maximum();
    QTextCursor head(edit->document());
    head.setPosition(units, QTextCursor::KeepAnchor);
    head.removeSelectedText();
    PlaceCaret(c);
    if (followingEnd) bar->setValue(bar->maximum());
  }

  // The position after the document's last character.
  int EndPosition() const { return Get()->document()->characterCount() - 1; }

  // The widget's caret where the model's is, without scrolling the view to it. A caret at either end
  // (a log's caret follows its end) is placed without a walk through the text.
  void PlaceCaret(const Control& c) {
    QPlainTextEdit* edit = Get();
    const std::size_t caret = c.Caret();
    const int pos = caret == 0                   ? 0
                    : caret >= c.Text().size() ? EndPosition()
                                               : std::min(WidgetOffset(c.Text(), caret), EndPosition());
    if (edit->textCursor().position() == pos && !edit->textCursor().hasSelection()) return;
    QScrollBar* bar = edit->verticalScrollBar();
    const int scroll = bar->value();
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(pos);
    edit->setTextCursor(cursor);
    bar->setValue(scroll);
  }

  int Revision_ = -1;  // the document's revision the model has
};

class ComboBoxBinding : public BindingOf<QComboBox> {
 public:
  ComboBoxBinding(const Control&, BindingContext context)
      : BindingOf(new QComboBox(context.Parent), std::move(context)) {
    QObject::connect(Get(), &QComboBox::activated, Get(), [act = Context().Act](int i) {
      act([i](Dialog& d, Control& c) {
        c.SetSelection(i);
        d.Command(c.Id(), Notify::SelChange);
      });
    });
  }
  // The template's height includes the drop-down list; the box itself is one line high.
  QRect Fit(const QRect& rect) const override {
    return QRect(rect.topLeft(), QSize(rect.width(), std::min(rect.height(), Get()->sizeHint().height())));
  }

 protected:
  void SyncField(const Control& c, Field f) override {
    if (f == Field::Items) {
      Get()->clear();
      for (const auto& item : c.Items()) Get()->addItem(QString::fromStdString(item));
    }
    if (f == Field::Items || f == Field::Selection) Get()->setCurrentIndex(c.Selection());
    if (f == Field::Items || f == Field::Selection || f == Field::Text) ShowText(c);
  }

 private:
  // A drop-down whose text the program sets shows that text while no item is chosen (the unit found
  // on the connection page); the user still cannot type into it.
  void ShowText(const Control& c) {
    const bool own = c.Selection() < 0 && !c.Text().empty();
    if (own != Get()->isEditable()) {
      Get()->setEditable(own);
      if (own) Get()->lineEdit()->setReadOnly(true);
    }
    if (own) Get()->setEditText(QString::fromStdString(c.Text()));
  }
};

// The strip as high as the framework's, the pane the rest: the pages go on the display area, which is
// the pane less its border, so the pane's frame lies around them.
class TabBinding : public BindingOf<TabControl> {
 public:
  TabBinding(const Control& c, BindingContext context)
      : BindingOf(new TabControl(c.Style() & cs::TabsBottom, context.Parent), std::move(context)) {
    const QSize size = DialogUnitsToPixels(c.Bounds(), Context().Base).size();
    const int strip = std::min(DluToPxY(kTabStripHeight, Context().Base), size.height());
    const int pane = size.height() - strip;
    if (c.Style() & cs::TabsBottom) {
      Get()->SetLayout(QRect(0, pane, size.width(), strip), QRect(0, 0, size.width(), pane));
    } else {
      Get()->SetLayout(QRect(0, 0, size.width(), strip), QRect(0, strip, size.width(), pane));
    }
    QObject::connect(Get()->Bar(), &QTabBar::currentChanged, Get(), [act = Context().Act](int i) {
      act([i](Dialog& d, Control& c) {
        c.SetSelection(i);
        d.Command(c.Id(), Notify::TabSelChange);
      });
    });
  }

 protected:
  void SyncField(const Control& c, Field f) override {
    QTabBar* bar = Get()->Bar();
    if (f == Field::Items) {
      while (bar->count() > 0) bar->removeTab(bar->count() - 1);
      for (const auto& item : c.Items()) bar->addTab(QString::fromStdString(item));
    }
    if ((f == Field::Items || f == Field::Selection) && c.Selection() >= 0) bar->setCurrentIndex(c.Selection());
  }
};

class IpAddressBinding : public BindingOf<IpAddressEdit> {
 public:
  IpAddressBinding(const Control&, BindingContext context)
      : BindingOf(new IpAddressEdit(context.Parent), std::move(context)) {
    IpAddressEdit* ip = Get();
    ip->OnEdited([act = Context().Act, ip] {
      act([ip](Dialog&, Control& c) { c.SetAddress(ip->Address()); });
    });
  }

 protected:
  void SyncField(const Control& c, Field f) override {
    if (f == Field::Address) Get()->SetAddress(c.Address());
  }
};

class ProgressBinding : public BindingOf<QProgressBar> {
 public:
  ProgressBinding(const Control&, BindingContext context)
      : BindingOf(new QProgressBar(context.Parent), std::move(context)) {
    Get()->setTextVisible(false);
  }

  bool TakesFocus() const override { return false; }

 protected:
  void SyncField(const Control& c, Field f) override {
    if (f == Field::Range) Get()->setRange(c.RangeMin(), std::max(c.RangeMin(), c.RangeMax()));
    if (f == Field::Range || f == Field::Position) {
      Get()->setValue(std::clamp(c.Position(), Get()->minimum(), Get()->maximum()));
    }
  }
};

class PictureBinding : public BindingOf<PictureView> {
 public:
  PictureBinding(const Control&, BindingContext context)
      : BindingOf(new PictureView(context.Parent), std::move(context)) {}

  bool TakesFocus() const override { return false; }

 protected:
  void SyncField(const Control& c, Field f) override {
    if (f != Field::Picture) return;
    Get()->SetPicture(c.Picture() ? Context().Picture(c.Picture()) : QPixmap());
    // A picture without a size in the template takes its bitmap's size.
    const bool sized = c.Bounds().W > 0 && c.Bounds().H > 0;
    if (!sized && !Get()->Picture().isNull()) Get()->resize(Get()->Picture().size());
  }
};

std::unique_ptr<ControlBinding> Make(const Control& c, BindingContext context) {
  switch (c.Kind()) {
    case ControlKind::Static: return std::make_unique<StaticBinding>(c, std::move(context));
    case ControlKind::GroupBox: return std::make_unique<GroupBoxBinding>(c, std::move(context));
    case ControlKind::Frame: return std::make_unique<FrameBinding>(c, std::move(context));
    case ControlKind::PushButton: return std::make_unique<PushButtonBinding>(c, std::move(context));
    case ControlKind::PictureButton: return std::make_unique<PictureButtonBinding>(c, std::move(context));
    case ControlKind::Edit: return std::make_unique<EditBinding>(c, std::move(context));
    case ControlKind::MultiEdit: return std::make_unique<MultiEditBinding>(c, std::move(context));
    case ControlKind::ComboBox: return std::make_unique<ComboBoxBinding>(c, std::move(context));
    case ControlKind::CheckBox: return std::make_unique<CheckBoxBinding>(c, std::move(context));
    case ControlKind::RadioButton: return std::make_unique<RadioButtonBinding>(c, std::move(context));
    case ControlKind::Tab: return std::make_unique<TabBinding>(c, std::move(context));
    case ControlKind::IpAddress: return std::make_unique<IpAddressBinding>(c, std::move(context));
    case ControlKind::Progress: return std::make_unique<ProgressBinding>(c, std::move(context));
    case ControlKind::Picture: return std::make_unique<PictureBinding>(c, std::move(context));
  }
  return nullptr;
}

}  // namespace

ControlBinding::ControlBinding(QWidget* widget, BindingContext context)
    : Widget_(widget), Context_(std::move(context)) {}

void ControlBinding::Sync(const Control& c, Control::Field f) {
  QWidget* w = Widget();
  if (!w) return;
  if (f == Field::Enabled) {
    w->setEnabled(c.IsEnabled());
  } else if (f == Field::Visible) {
    w->setVisible(c.IsVisible());
  } else {
    SyncField(c, f);
  }
}

QRect ControlBinding::Fit(const QRect& rect) const { return rect; }

bool ControlBinding::TakesFocus() const { return true; }

std::unique_ptr<ControlBinding> BindControl(const Control& c, BindingContext context) {
  std::unique_ptr<ControlBinding> binding = Make(c, std::move(context));
  QWidget* w = binding->Widget();
  w->setGeometry(binding->Fit(DialogUnitsToPixels(c.Bounds(), binding->Context().Base)));
  if (c.Style() & cs::Bold) w->setFont(binding->Context().TitleFont);
  // Tab is the framework's; the mouse may still give the focus.
  w->setFocusPolicy(binding->TakesFocus() ? Qt::ClickFocus : Qt::NoFocus);
  return binding;
}

}  // namespace ui::qt
