#include "ui/qt/qt_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QTabBar>

#include <algorithm>

namespace ui::qt {

// ---- PictureButton ----

PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent) {}

void PictureButton::SetPictures(QPixmap up, QPixmap down) {
  Up_ = std::move(up);
  Down_ = std::move(down);
  update();
}

void PictureButton::SetModelPushed(bool on) {
  if (on == ModelPushed_) return;
  ModelPushed_ = on;
  update();
}

void PictureButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const bool down = (isDown() || ModelPushed_) && !Down_.isNull();
  const QPixmap& pic = down ? Down_ : Up_;
  if (pic.isNull()) {
    p.fillRect(rect(), palette().button());
    p.drawText(rect(), Qt::AlignCenter, text());
    return;
  }
  p.drawPixmap(0, 0, pic);  // no focus or disabled picture: the up picture stands for them
}

// ---- PictureView ----

PictureView::PictureView(QWidget* parent) : QWidget(parent) {}

void PictureView::SetPicture(QPixmap picture) {
  Picture_ = std::move(picture);
  update();
}

void PictureView::paintEvent(QPaintEvent*) {
  if (Picture_.isNull()) return;
  QPainter p(this);
  p.drawPixmap(0, 0, Picture_);
}

// ---- GroupFrame ----

namespace {
constexpr int kTitleIndent = 6;  // from the frame's left edge to the gap around the title
constexpr int kTitleGap = 2;     // blank on each side of the title, where the frame line stops
}  // namespace

GroupFrame::GroupFrame(QWidget* parent) : QWidget(parent) {}

void GroupFrame::SetTitle(QString title) {
  Title_ = std::move(title);
  update();
}

QRect GroupFrame::FrameRect() const {
  const int top = fontMetrics().height() / 2;
  return QRect(0, top, width(), std::max(0, height() - top));
}

QRect GroupFrame::TitleRect() const {
  if (Title_.isEmpty()) return {};
  const QFontMetrics metrics = fontMetrics();
  const int room = std::max(0, width() - 2 * (kTitleIndent + kTitleGap));
  const int w = std::min(metrics.horizontalAdvance(Title_), room);
  return QRect(kTitleIndent + kTitleGap, 0, w, metrics.height());
}

void GroupFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect frame = FrameRect();
  p.setPen(QColor(0xA0, 0xA0, 0xA0));
  p.drawRect(frame.adjusted(0, 0, -1, -1));
  const QRect title = TitleRect();
  if (title.isNull()) return;
  // The line stops around the title; behind it is the dialog's white.
  p.fillRect(title.adjusted(-kTitleGap, 0, kTitleGap, 0), palette().window());
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  p.drawText(title, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Title_);  // cut at the frame
}

// ---- IpAddressEdit ----

IpAddressEdit::IpAddressEdit(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(2, 0, 2, 0);
  row->setSpacing(0);
  for (std::size_t i = 0; i < Fields_.size(); ++i) {
    if (i > 0) row->addWidget(new QLabel(QStringLiteral("."), this));
    auto* field = new QLineEdit(this);
    field->setFrame(false);
    field->setAlignment(Qt::AlignCenter);
    field->setMaxLength(3);
    // Digits, and a dot that only moves on to the next field (a number validator would refuse it).
    // A number above 255 is taken as 255 (Address), and the model shows it so.
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}\\.?")), field));
    field->setMinimumWidth(1);
    row->addWidget(field, 1);
    Fields_[i] = field;
    connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) {
      // Three digits or a dot move on to the next field, as one types an address.
      QString digits = text;
      const bool dot = digits.endsWith(QLatin1Char('.'));
      if (dot) {
        digits.chop(1);
        Fields_[i]->setText(digits);
      }
      if ((dot || digits.size() == 3) && i + 1 < Fields_.size()) {
        Fields_[i + 1]->setFocus(Qt::TabFocusReason);
        Fields_[i + 1]->selectAll();
      }
      if (Edited_) Edited_();
    });
  }
  setFocusProxy(Fields_[0]);
}

void IpAddressEdit::SetAddress(const std::array<std::uint8_t, 4>& fields) {
  for (std::size_t i = 0; i < Fields_.size(); ++i) {
    const QString text = QString::number(fields[i]);
    if (Fields_[i]->text() != text) Fields_[i]->setText(text);
  }
}

std::array<std::uint8_t, 4> IpAddressEdit::Address() const {
  std::array<std::uint8_t, 4> out{};
  for (std::size_t i = 0; i < Fields_.size(); ++i) {
    // A blank field reads as 0; anything above 255 is cut to 255.
    out[i] = static_cast<std::uint8_t>(std::clamp(Fields_[i]->text().toInt(), 0, 255));
  }
  return out;
}

// ---- TabControl ----

// The tabs: as high as the strip, and as wide as the style wants them for their texts.
class TabControl::TabStrip : public QTabBar {
 public:
  using QTabBar::QTabBar;
  int Height = 0;

 protected:
  QSize tabSizeHint(int index) const override {
    const QSize natural = QTabBar::tabSizeHint(index);
    return QSize(natural.width(), Height > 0 ? Height : natural.height());
  }
  QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
};

TabControl::TabControl(bool bottom, QWidget* parent) : QWidget(parent), Bar_(new TabStrip(this)) {
  Bar_->setShape(bottom ? QTabBar::RoundedSouth : QTabBar::RoundedNorth);
  Bar_->setDrawBase(false);
  Bar_->setExpanding(false);
  Bar_->setElideMode(Qt::ElideNone);
  Bar_->setUsesScrollButtons(true);
  setFocusProxy(Bar_);
}

QTabBar* TabControl::Bar() const { return Bar_; }

void TabControl::SetLayout(QRect strip, QRect pane) {
  Strip_ = strip;
  Pane_ = pane;
  Bar_->Height = strip.height();
  Bar_->setGeometry(Strip_);
  update();
}

void TabControl::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionTabWidgetFrame frame;
  frame.initFrom(this);
  frame.shape = Bar_->shape();
  frame.tabBarSize = Bar_->size();
  frame.tabBarRect = Bar_->geometry();
  if (Bar_->currentIndex() >= 0) {
    frame.selectedTabRect = Bar_->tabRect(Bar_->currentIndex()).translated(Bar_->pos());
  }
  frame.rect = Pane_;
  p.drawPrimitive(QStyle::PE_FrameTabWidget, frame);
}

// ---- pictures ----

QPixmap PlaceholderPicture(int id, QSize size) {
  QPixmap pm(size);
  pm.fill(QColor(0xF4, 0xF6, 0xF8));
  QPainter p(&pm);
  p.setPen(QColor(0xB8, 0xC0, 0xC8));
  p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
  p.setPen(QColor(0x70, 0x78, 0x80));
  p.drawText(pm.rect(), Qt::AlignCenter, QString::number(id));
  return pm;
}

}  // namespace ui::qt
