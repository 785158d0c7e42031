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

// Shows its up picture, or its down picture while pressed (by the mouse or by the model); the
// picture fills the button. Its text is only for accessibility: the picture covers it.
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

// A bitmap: drawn at its own size, or scaled into the control's rectangle when it has one.
class PictureView : public QWidget {
 public:
  explicit PictureView(QWidget* parent = nullptr);
  void SetPicture(QPixmap picture, bool fill);
  const QPixmap& Picture() const { return Picture_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPixmap Picture_;
  bool Fill_ = false;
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

// A tab control: the tab strip along the top (or the bottom) of a framed pane.
class TabControl : public QWidget {
 public:
  TabControl(bool bottom, QWidget* parent = nullptr);
  QTabBar* Bar() const { return Bar_; }
  // Puts the strip back in place; after the tabs changed.
  void Place();

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  QTabBar* Bar_;
  bool Bottom_;
};

// Draws the stand-in for a picture that has no artwork yet: a light frame with the id.
QPixmap PlaceholderPicture(int id, QSize size = QSize(96, 48));

}  // namespace ui::qt
