#pragma once
// The few widgets the framework's controls need that Qt does not have as such: the owner-drawn picture
// button, a picture, the IPv4 address field and a tab control with its pane. Internal to the Qt front.

#include <QAbstractButton>
#include <QFrame>
#include <QPixmap>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

class QLineEdit;
class QTabBar;

namespace ui::qt {

// Shows its up picture, or its down picture while pressed (by the mouse or by the model), 1:1 from its
// top-left corner and cut at its edges, never scaled: the pictures are drawn for the button's pixels.
// Its text is only for accessibility: the picture covers it.
class PictureButton : public QAbstractButton {
 public:
  explicit PictureButton(QWidget* parent = nullptr);
  void SetPictures(QPixmap up, QPixmap down);
  void SetModelPushed(bool on);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPixmap Up_, Down_;
  bool ModelPushed_ = false;
};

// A bitmap, 1:1 from the control's top-left corner and cut at its edges, never scaled.
class PictureView : public QWidget {
 public:
  explicit PictureView(QWidget* parent = nullptr);
  void SetPicture(QPixmap picture);
  const QPixmap& Picture() const { return Picture_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPixmap Picture_;
};

// A group box as a dialog draws one: the frame's top runs half a text line below the control's top,
// through the middle of the title, which sits on it with a small gap; inside is the dialog's white.
class GroupFrame : public QWidget {
 public:
  explicit GroupFrame(QWidget* parent = nullptr);
  void SetTitle(QString title);
  const QString& Title() const { return Title_; }
  // Where the frame and the title are drawn, in the widget.
  QRect FrameRect() const;
  QRect TitleRect() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString Title_;
};

// Four number fields 0-255 with dots between them, drawn like one edit.
class IpAddressEdit : public QFrame {
 public:
  explicit IpAddressEdit(QWidget* parent = nullptr);
  void SetAddress(const std::array<std::uint8_t, 4>& fields);
  std::array<std::uint8_t, 4> Address() const;
  QLineEdit* Field(int i) const { return Fields_[static_cast<std::size_t>(i)]; }
  // Called after the user changed a field.
  void OnEdited(std::function<void()> edited) { Edited_ = std::move(edited); }

 private:
  std::array<QLineEdit*, 4> Fields_{};
  std::function<void()> Edited_;
};

// A tab control: the tab strip along the top (or the bottom) of a framed pane. Where each goes is the
// window framework's business (the display area of a tab control, where its pages go, is the inside
// of the pane's border), so the binding hands both rectangles in.
class TabControl : public QWidget {
 public:
  TabControl(bool bottom, QWidget* parent = nullptr);
  QTabBar* Bar() const;
  // In the widget's coordinates. The tabs are as high as the strip.
  void SetLayout(QRect strip, QRect pane);
  QRect Strip() const { return Strip_; }
  QRect Pane() const { return Pane_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  class TabStrip;
  TabStrip* Bar_;
  QRect Strip_, Pane_;
};

// Draws the stand-in for a picture that has no artwork yet: a light frame with the id.
QPixmap PlaceholderPicture(int id, QSize size = QSize(96, 48));

}  // namespace ui::qt
