// The Qt front renders a template holding every kind of control and keeps each widget bound to its
// model both ways; keys go through the framework first; modality, pages and the system menu.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QFileDialog>
#include <QMessageBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryFile>
#include <QTest>
#include <QTextDocument>

#include <string>
#include <vector>

#include "support/gui_app.h"
#include "ui/qt/qt_front.h"
#include "ui/qt/qt_mapping.h"
#include "ui/qt/qt_widgets.h"
#include "ui/services.h"
#include "ui/window.h"

namespace {

using ui::ControlKind;
namespace cs = ui::cs;

enum : int {
  kLabel = 1100, kTitle, kEtched, kBlack, kPlaceholder, kApply, kPictureButton, kNumberEdit, kReadOnlyEdit,
  kMultiEdit, kCombo, kCheck, kRadioOne, kRadioTwo, kRadioAlone, kTab, kIp, kProgress, kPicture, kSizedPicture,
  kGroup, kTabBottom
};

const ui::DialogTemplate kAll{
    .Id = 500, .Caption = "Every control", .Width = 300, .Height = 200,
    .Style = ui::ds::Caption | ui::ds::SysMenu | ui::ds::MinimizeBox | ui::ds::ModalFrame,
    .Controls = {
        {ControlKind::Static, kLabel, "&Label", {7, 7, 80, 8}},
        {ControlKind::Static, kTitle, "Title line", {95, 5, 120, 12}, cs::Bold},
        {ControlKind::GroupBox, kGroup, "Group", {7, 20, 140, 70}},
        {ControlKind::ComboBox, kCombo, "", {14, 32, 120, 60}},
        {ControlKind::CheckBox, kCheck, "Check", {14, 50, 60, 10}},
        {ControlKind::RadioButton, kRadioOne, "One", {14, 64, 40, 10}, cs::Group},
        {ControlKind::RadioButton, kRadioTwo, "Two", {56, 64, 40, 10}},
        {ControlKind::RadioButton, kRadioAlone, "Alone", {14, 76, 50, 10}, cs::Group},
        {ControlKind::Frame, kEtched, "", {155, 20, 20, 20}},
        {ControlKind::Frame, kBlack, "", {180, 20, 20, 20}, cs::BlackFrame},
        {ControlKind::Frame, kPlaceholder, "", {205, 20, 60, 40}, cs::Hidden},
        {ControlKind::Edit, kNumberEdit, "", {155, 45, 40, 12}, cs::Number, 0, 0, 5},
        {ControlKind::Edit, kReadOnlyEdit, "fixed", {200, 45, 60, 12}, cs::ReadOnly},
        {ControlKind::MultiEdit, kMultiEdit, "", {155, 62, 130, 28}, cs::VScroll},
        {ControlKind::IpAddress, kIp, "", {155, 95, 100, 12}},
        {ControlKind::PictureButton, kPictureButton, "Firmware Download", {7, 95, 140, 30}, 0, 136, 146},
        {ControlKind::Tab, kTab, "", {7, 130, 140, 45}},
        {ControlKind::Progress, kProgress, "", {155, 112, 130, 10}},
        {ControlKind::Picture, kPicture, "", {155, 127, 0, 0}, 0, 173},
        {ControlKind::Picture, kSizedPicture, "", {230, 127, 40, 20}, 0, 174},
        {ControlKind::Tab, kTabBottom, "", {155, 150, 130, 28}, cs::TabsBottom},
        {ControlKind::PushButton, kApply, "Apply", {120, 180, 50, 14}},
        {ControlKind::PushButton, ui::IDOK, "OK", {175, 180, 50, 14}, cs::Default},
        {ControlKind::PushButton, ui::IDCANCEL, "Cancel", {235, 180, 50, 14}},
    },
    .Icon = 128};

const ui::DialogTemplate kPage{
    .Id = 501, .Width = 60, .Height = 40, .Style = ui::ds::Child,
    .Controls = {{ControlKind::Edit, 300, "page", {5, 5, 50, 12}}}};

struct Cmd {
  int Id;
  ui::Notify Code;
  bool operator==(const Cmd&) const = default;
};

class Logged : public ui::Dialog {
 public:
  explicit Logged(const ui::DialogTemplate& t = kAll) : Dialog(t) {}
  ~Logged() override { Destroy(); }
  std::vector<Cmd> Commands;
  std::vector<std::uintptr_t> SysCommands;

 protected:
  void OnCommand(int id, ui::Notify code) override {
    Commands.push_back({id, code});
    Dialog::OnCommand(id, code);
  }
  void OnSysCommand(std::uintptr_t id) override {
    SysCommands.push_back(id);
    Dialog::OnSysCommand(id);
  }
};

// A picture whose every pixel tells where it is, so a grab shows whether it was drawn 1:1.
QImage Pattern(int tag, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x) image.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, tag));
  }
  return image;
}
enum : int { kUpTag = 1, kDownTag = 2, kHeaderTag = 3, kCardTag = 4 };
const QSize kButtonPicture(359, 77);

// What the widget shows now, as plain RGB.
QImage Shown(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }
// The top-left part of a picture that a widget of that size shows when it draws it 1:1.
QImage Corner(int tag, QSize picture, QSize shown) {
  return Pattern(tag, picture).copy(QRect(QPoint(0, 0), shown));
}

class QtFrontTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vqtest::EnsureApplication(); }
  void SetUp() override {
    // Patterns show which picture is drawn, and that it is drawn 1:1.
    Front.SetPictureProvider([](int id) {
      switch (id) {
        case 136: return QPixmap::fromImage(Pattern(kUpTag, kButtonPicture));
        case 146: return QPixmap::fromImage(Pattern(kDownTag, kButtonPicture));
        case 173: return QPixmap::fromImage(Pattern(kHeaderTag, QSize(64, 32)));
        case 174: return QPixmap::fromImage(Pattern(kCardTag, kButtonPicture));
        default: {
          QPixmap pm(48, 48);
          pm.fill(Qt::darkGreen);
          return pm;
        }
      }
    });
    ASSERT_TRUE(Dlg.CreateTopLevel(nullptr));
    Top = Front.WidgetOf(Dlg.Id());
    ASSERT_NE(Top, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Top));
    Top->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Top));
  }
  template <typename W>
  W* Widget(int id) {
    return dynamic_cast<W*>(Front.ControlWidget(Dlg.Id(), id));
  }
  QRect Px(const ui::Rect& r) const { return ui::qt::DialogUnitsToPixels(r, Front.Base()); }
  Cmd Last() const { return Dlg.Commands.empty() ? Cmd{0, ui::Notify::Clicked} : Dlg.Commands.back(); }

  ui::ManualClock Clock;
  ui::EventLoop Loop{Clock};
  ui::qt::QtFront Front;
  Logged Dlg;
  QWidget* Top = nullptr;
};

TEST_F(QtFrontTest, EveryControlIsAWidgetAtItsConvertedRectangle) {
  EXPECT_EQ(Top->size(), ui::qt::DialogSizeToPixels(300, 200, Front.Base()));
  EXPECT_EQ(Top->windowTitle(), QStringLiteral("Every control"));
  EXPECT_EQ(Top->palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_EQ(Top->font().family(), QStringLiteral("DejaVu Sans Condensed"));
  EXPECT_EQ(Front.Base(), (ui::qt::DialogBase{6, 13}));
  EXPECT_FALSE(Top->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(Top->windowIcon().isNull());
  for (const auto& t : kAll.Controls) {
    QWidget* w = Front.ControlWidget(Dlg.Id(), t.Id);
    ASSERT_NE(w, nullptr) << t.Id;
    EXPECT_EQ(w->parentWidget(), Top) << t.Id;
    const QRect want = Px(t.Bounds);
    if (t.Kind == ControlKind::ComboBox) {
      // One line high: the template's height is the open list's.
      EXPECT_EQ(w->geometry().topLeft(), want.topLeft());
      EXPECT_EQ(w->width(), want.width());
      EXPECT_LE(w->height(), want.height());
    } else if (t.Kind == ControlKind::Picture && t.Bounds.W == 0) {
      EXPECT_EQ(w->geometry(), QRect(want.topLeft(), QSize(64, 32))) << "the bitmap's own size";
    } else {
      EXPECT_EQ(w->geometry(), want) << t.Id;
    }
    EXPECT_EQ(w->isVisibleTo(Top), t.Id != kPlaceholder) << t.Id;
  }
  EXPECT_EQ(Widget<QLabel>(kLabel)->text(), QStringLiteral("Label"));
  EXPECT_TRUE(Widget<QLabel>(kTitle)->font().bold());
  EXPECT_EQ(QFontMetrics(Widget<QLabel>(kTitle)->font()).height(), 16) << "the title font's cell height";
  EXPECT_FALSE(Widget<QLabel>(kLabel)->font().bold());
  EXPECT_EQ(Widget<ui::qt::GroupFrame>(kGroup)->Title(), QStringLiteral("Group"));
  EXPECT_TRUE(Widget<QPushButton>(ui::IDOK)->isDefault());
  EXPECT_TRUE(Widget<QLineEdit>(kReadOnlyEdit)->isReadOnly());
  EXPECT_EQ(Widget<QLineEdit>(kNumberEdit)->maxLength(), 5);
  EXPECT_FALSE(Front.PictureOf(0).isNull());
  EXPECT_FALSE(ui::qt::QtFront::DefaultPicture(999).isNull()) << "a placeholder without artwork";
}

TEST_F(QtFrontTest, WidgetsFollowTheirModels) {
  Dlg.Item(kLabel).SetText("Status: && done");
  EXPECT_EQ(Widget<QLabel>(kLabel)->text(), QStringLiteral("Status: & done"));
  Dlg.Item(kApply).Enable(false);
  EXPECT_FALSE(Widget<QPushButton>(kApply)->isEnabled());
  Dlg.Item(kPlaceholder).Show(true);
  EXPECT_TRUE(Front.ControlWidget(Dlg.Id(), kPlaceholder)->isVisible());
  Dlg.Item(kCheck).Show(false);
  EXPECT_FALSE(Widget<QCheckBox>(kCheck)->isVisible());

  Dlg.Item(kReadOnlyEdit).SetText("a text longer than any limit");
  EXPECT_EQ(Widget<QLineEdit>(kReadOnlyEdit)->text(), QStringLiteral("a text longer than any limit"));
  Dlg.Item(kNumberEdit).SetText("1234567");  // the limit binds typing, not the program
  EXPECT_EQ(Widget<QLineEdit>(kNumberEdit)->text(), QStringLiteral("1234567"));
  Dlg.Item(kMultiEdit).SetText("one\r\ntwo");
  EXPECT_EQ(Widget<QPlainTextEdit>(kMultiEdit)->toPlainText(), QStringLiteral("one\ntwo"));

  auto& combo = Dlg.Item(kCombo);
  combo.SetItems({"USB", "TCP/IP", "RS232"});
  combo.SetSelection(2);
  EXPECT_EQ(Widget<QComboBox>(kCombo)->count(), 3);
  EXPECT_EQ(Widget<QComboBox>(kCombo)->currentText(), QStringLiteral("RS232"));
  combo.SetSelection(-1);
  EXPECT_EQ(Widget<QComboBox>(kCombo)->currentIndex(), -1);
  // A text the program sets shows while no item is chosen, and cannot be typed over.
  combo.SetText("VQ-Velkor9:Studio-A");
  EXPECT_EQ(Widget<QComboBox>(kCombo)->currentText(), QStringLiteral("VQ-Velkor9:Studio-A"));
  ASSERT_NE(Widget<QComboBox>(kCombo)->lineEdit(), nullptr);
  EXPECT_TRUE(Widget<QComboBox>(kCombo)->lineEdit()->isReadOnly());
  combo.SetSelection(0);
  EXPECT_EQ(Widget<QComboBox>(kCombo)->currentText(), QStringLiteral("USB"));
  EXPECT_FALSE(Widget<QComboBox>(kCombo)->isEditable());

  // A push button the program shows pressed stays drawn pressed, also after a click on it.
  Dlg.Item(kApply).Enable(true);
  Dlg.Item(kApply).SetPushed(true);
  EXPECT_TRUE(Widget<QPushButton>(kApply)->isChecked());
  QTest::mouseClick(Widget<QPushButton>(kApply), Qt::LeftButton);
  EXPECT_TRUE(Widget<QPushButton>(kApply)->isChecked());
  Dlg.Item(kApply).SetPushed(false);
  EXPECT_FALSE(Widget<QPushButton>(kApply)->isChecked());

  Dlg.Item(kCheck).SetCheck(1);
  EXPECT_TRUE(Widget<QCheckBox>(kCheck)->isChecked());
  Dlg.Item(kRadioTwo).SetCheck(1);
  EXPECT_TRUE(Widget<QRadioButton>(kRadioTwo)->isChecked());

  auto& tab = Dlg.Item(kTab);
  tab.SetItems({"Network", "Input", "Output", "System"});
  tab.SetSelection(2);
  auto* tabs = static_cast<ui::qt::TabControl*>(Front.ControlWidget(Dlg.Id(), kTab));
  EXPECT_EQ(tabs->Bar()->count(), 4);
  EXPECT_EQ(tabs->Bar()->currentIndex(), 2);
  EXPECT_EQ(tabs->Bar()->tabText(3), QStringLiteral("System"));
  EXPECT_EQ(tabs->Bar()->geometry().topLeft(), QPoint(0, 0));
  EXPECT_GT(tabs->Bar()->height(), 0) << "the strip shows its tabs";

  auto& progress = Dlg.Item(kProgress);
  progress.SetRange(0, 40);
  progress.SetPosition(30);
  EXPECT_EQ(Widget<QProgressBar>(kProgress)->maximum(), 40);
  EXPECT_EQ(Widget<QProgressBar>(kProgress)->value(), 30);

  Dlg.Item(kIp).SetAddress({192, 168, 1, 239});
  auto* ip = static_cast<ui::qt::IpAddressEdit*>(Front.ControlWidget(Dlg.Id(), kIp));
  EXPECT_EQ(ip->Field(0)->text(), QStringLiteral("192"));
  EXPECT_EQ(ip->Field(3)->text(), QStringLiteral("239"));

  // The picture button draws its down picture while the model says it is pushed.
  QWidget* picture = Front.ControlWidget(Dlg.Id(), kPictureButton);
  EXPECT_EQ(Shown(picture), Corner(kUpTag, kButtonPicture, picture->size()));
  Dlg.Item(kPictureButton).SetPushed(true);
  EXPECT_EQ(Shown(picture), Corner(kDownTag, kButtonPicture, picture->size()));
  Dlg.Item(kPictureButton).SetPushed(false);
  EXPECT_EQ(Shown(picture), Corner(kUpTag, kButtonPicture, picture->size()));
}

TEST_F(QtFrontTest, PicturesAreDrawnOneToOneFromTheirCornerAndCutAtTheControl) {
  // Smaller than its pictures: the button shows their top-left part, unscaled.
  QWidget* button = Front.ControlWidget(Dlg.Id(), kPictureButton);
  ASSERT_EQ(button->size(), Px({7, 95, 140, 30}).size());
  ASSERT_LT(button->width(), kButtonPicture.width());
  EXPECT_EQ(Shown(button), Corner(kUpTag, kButtonPicture, button->size()));
  // A sized picture control cuts its bitmap; one without a size shows all of it.
  QWidget* sized = Front.ControlWidget(Dlg.Id(), kSizedPicture);
  EXPECT_EQ(sized->size(), Px({230, 127, 40, 20}).size());
  EXPECT_EQ(Shown(sized), Corner(kCardTag, kButtonPicture, sized->size()));
  QWidget* own = Front.ControlWidget(Dlg.Id(), kPicture);
  EXPECT_EQ(Shown(own), Pattern(kHeaderTag, QSize(64, 32)));
}

TEST_F(QtFrontTest, AGroupBoxTitleSitsOnTheFrameHalfALineBelowTheTop) {
  auto* box = Widget<ui::qt::GroupFrame>(kGroup);
  ASSERT_NE(box, nullptr);
  const int line = QFontMetrics(box->font()).height() / 2;
  EXPECT_EQ(box->FrameRect(), QRect(0, line, box->width(), box->height() - line));
  EXPECT_EQ(box->TitleRect().top(), 0);
  EXPECT_NEAR(box->TitleRect().center().y(), line, 1) << "the title is centred on the frame's top line";

  const QImage shown = Shown(box);
  const QRgb white = qRgb(255, 255, 255);
  const int right = box->width() - 10;  // past the title
  EXPECT_NE(shown.pixel(right, line), white) << "the top line";
  for (int y = 0; y < line; ++y) EXPECT_EQ(shown.pixel(right, y), white) << "nothing above the line: " << y;
  EXPECT_NE(shown.pixel(0, box->height() / 2), white) << "the left side";
  EXPECT_NE(shown.pixel(box->width() - 1, box->height() / 2), white) << "the right side";
  EXPECT_NE(shown.pixel(box->width() / 2, box->height() - 1), white) << "the bottom line";
  // The line stops around the title, and the title is drawn there.
  const QRect title = box->TitleRect();
  EXPECT_EQ(shown.pixel(title.left() - 1, line), white);
  bool ink = false;
  for (int x = title.left(); x <= title.right(); ++x) ink = ink || shown.pixel(x, title.center().y()) != white;
  EXPECT_TRUE(ink);
  // Inside is the dialog's white: the box draws nothing there.
  EXPECT_EQ(box->palette().color(QPalette::Window), QColor(Qt::white));
  const QImage inside = Top->grab(QRect(box->geometry().topLeft() + QPoint(3, line + 3), QSize(20, 2)))
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(inside.pixel(0, 0), white);
}

TEST_F(QtFrontTest, UserInputUpdatesTheModelAndNotifiesTheDialog) {
  using ui::Notify;
  QTest::keyClicks(Widget<QLineEdit>(kNumberEdit), "12a345678");
  EXPECT_EQ(Dlg.Item(kNumberEdit).Text(), "12345") << "digits only, at most five";
  EXPECT_EQ(Last(), (Cmd{kNumberEdit, Notify::EditChange}));

  const auto before = Dlg.Commands.size();
  QTest::keyClicks(Widget<QLineEdit>(kReadOnlyEdit), "xyz");
  EXPECT_EQ(Dlg.Item(kReadOnlyEdit).Text(), "fixed");
  EXPECT_EQ(Dlg.Commands.size(), before);

  QTest::keyClicks(Widget<QPlainTextEdit>(kMultiEdit), "ab");
  EXPECT_EQ(Dlg.Item(kMultiEdit).Text(), "ab");
  EXPECT_EQ(Last(), (Cmd{kMultiEdit, Notify::EditChange}));

  Dlg.Item(kCombo).SetItems({"USB", "TCP/IP", "RS232"});
  Dlg.Item(kCombo).SetSelection(0);
  Widget<QComboBox>(kCombo)->setFocus();
  QTest::keyClick(Widget<QComboBox>(kCombo), Qt::Key_Down);
  EXPECT_EQ(Dlg.Item(kCombo).Selection(), 1);
  EXPECT_EQ(Last(), (Cmd{kCombo, Notify::SelChange}));

  QTest::mouseClick(Widget<QCheckBox>(kCheck), Qt::LeftButton);
  EXPECT_EQ(Dlg.Item(kCheck).Check(), 1);
  EXPECT_EQ(Last(), (Cmd{kCheck, Notify::Clicked}));
  QTest::mouseClick(Widget<QCheckBox>(kCheck), Qt::LeftButton);
  EXPECT_EQ(Dlg.Item(kCheck).Check(), 0);

  // A radio button checks itself and unchecks its group only; clicking it again keeps it checked.
  Dlg.Item(kRadioOne).SetCheck(1);
  Dlg.Item(kRadioAlone).SetCheck(1);
  for (int i = 0; i < 2; ++i) {
    QTest::mouseClick(Widget<QRadioButton>(kRadioTwo), Qt::LeftButton);
    EXPECT_EQ(Dlg.Item(kRadioOne).Check(), 0);
    EXPECT_EQ(Dlg.Item(kRadioTwo).Check(), 1);
    EXPECT_TRUE(Widget<QRadioButton>(kRadioTwo)->isChecked());
    EXPECT_EQ(Dlg.Item(kRadioAlone).Check(), 1);
    EXPECT_EQ(Last(), (Cmd{kRadioTwo, Notify::Clicked}));
  }

  // The picture button is pushed while the mouse holds it, and a click is its command.
  QWidget* picture = Front.ControlWidget(Dlg.Id(), kPictureButton);
  QTest::mousePress(picture, Qt::LeftButton);
  EXPECT_TRUE(Dlg.Item(kPictureButton).IsPushed());
  QTest::mouseRelease(picture, Qt::LeftButton);
  EXPECT_FALSE(Dlg.Item(kPictureButton).IsPushed());
  EXPECT_EQ(Last(), (Cmd{kPictureButton, Notify::Clicked}));

  QTest::mouseClick(Widget<QPushButton>(kApply), Qt::LeftButton);
  EXPECT_EQ(Last(), (Cmd{kApply, Notify::Clicked}));

  Dlg.Item(kTab).SetItems({"Network", "Input", "Output"});
  Dlg.Item(kTab).SetSelection(0);
  QTabBar* bar = static_cast<ui::qt::TabControl*>(Front.ControlWidget(Dlg.Id(), kTab))->Bar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
  EXPECT_EQ(Dlg.Item(kTab).Selection(), 2);
  EXPECT_EQ(Last(), (Cmd{kTab, Notify::TabSelChange}));

  auto* ip = static_cast<ui::qt::IpAddressEdit*>(Front.ControlWidget(Dlg.Id(), kIp));
  ip->Field(0)->selectAll();
  QTest::keyClicks(ip->Field(0), "10");
  ip->Field(3)->selectAll();
  QTest::keyClicks(ip->Field(3), "300");  // too big for a field: it becomes 255, as shown
  EXPECT_EQ(Dlg.Item(kIp).Address(), (std::array<std::uint8_t, 4>{10, 0, 0, 255}));
  EXPECT_EQ(ip->Field(3)->text(), QStringLiteral("255"));
  // A dot ends a field and moves on to the next one, as one types an address.
  ip->Field(1)->setFocus();
  ip->Field(1)->selectAll();
  QTest::keyClicks(ip->Field(1), "7.");
  EXPECT_EQ(ip->Field(1)->text(), QStringLiteral("7"));
  EXPECT_TRUE(ip->Field(2)->hasFocus());
  EXPECT_EQ(Dlg.Item(kIp).Address(), (std::array<std::uint8_t, 4>{10, 7, 0, 255}));
}

TEST_F(QtFrontTest, KeysGoThroughTheFrameworkAndFocusFollowsItBothWays) {
  const auto order = ui::TabOrder(Dlg);
  ASSERT_GE(order.size(), 3u);
  // The default button starts with the focus.
  EXPECT_EQ(Dlg.Focus().ControlId, ui::IDOK);
  EXPECT_EQ(Top->focusWidget(), Front.ControlWidget(Dlg.Id(), ui::IDOK));

  auto at = [&](int controlId) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (order[i].ControlId == controlId) return i;
    }
    return order.size();
  };
  const std::size_t start = at(ui::IDOK);
  QTest::keyClick(Top->focusWidget(), Qt::Key_Tab);
  const auto next = order[(start + 1) % order.size()];
  EXPECT_EQ(Dlg.Focus(), next);
  EXPECT_EQ(Top->focusWidget(), Front.ControlWidget(next.Window, next.ControlId));
  QTest::keyClick(Top->focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(Dlg.Focus().ControlId, ui::IDOK);

  // Qt focus (a click) goes to the framework too.
  QTest::mouseClick(Widget<QLineEdit>(kNumberEdit), Qt::LeftButton);
  EXPECT_EQ(Dlg.Focus().ControlId, kNumberEdit);

  // Enter presses the default button through the framework, not Qt.
  QTest::keyClick(Top->focusWidget(), Qt::Key_Return);
  EXPECT_EQ(Last(), (Cmd{ui::IDOK, ui::Notify::Clicked}));
  EXPECT_TRUE(Dlg.IsEnded());
  EXPECT_EQ(Dlg.Result(), ui::IDOK);
}

TEST_F(QtFrontTest, EscapeEndsTheDialogWithCommandTwo) {
  QTest::keyClick(Top->focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(Last(), (Cmd{ui::IDCANCEL, ui::Notify::Clicked}));
  EXPECT_TRUE(Dlg.IsEnded());
  EXPECT_EQ(Dlg.Result(), ui::IDCANCEL);
  EXPECT_FALSE(Top->isVisible());
}

TEST_F(QtFrontTest, TheCloseBoxAndExtraSystemMenuItemsAreSystemCommands) {
  Front.AddSystemMenuItem(Dlg.Id(), 16, "&About");
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), Top->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(Top, &menuEvent);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 1);
  menu->actions().front()->trigger();
  menu->close();
  EXPECT_EQ(Dlg.SysCommands, (std::vector<std::uintptr_t>{16}));

  Top->close();
  EXPECT_EQ(Dlg.SysCommands.back(), ui::Dialog::SC_CLOSE);
  EXPECT_TRUE(Dlg.IsEnded());
  EXPECT_EQ(Dlg.Result(), ui::IDCANCEL);
}

TEST_F(QtFrontTest, ATabControlsPaneFramesItsDisplayAreaAndItsStripHoldsTheTabs) {
  struct TabCase {
    int Id;
    bool Bottom;
  };
  const int stripPx = ui::qt::DluToPxY(ui::kTabStripHeight, Front.Base());
  for (const TabCase& c : {TabCase{kTab, false}, TabCase{kTabBottom, true}}) {
    SCOPED_TRACE(c.Id);
    Dlg.Item(c.Id).SetItems({" 01 ", " 02 ", " ALL "});
    Dlg.Item(c.Id).SetSelection(0);
    auto* tabs = Widget<ui::qt::TabControl>(c.Id);
    ASSERT_NE(tabs, nullptr);
    // The page goes where the framework says; the pane's frame lies around it, the border's width away.
    Logged page(kPage);
    ASSERT_TRUE(page.CreateChild(Dlg));
    page.SetBounds(ui::TabDisplayArea(Dlg.Item(c.Id)));
    page.Show(true);
    const QRect shown = Front.WidgetOf(page.Id())->geometry();
    const QRect pane = tabs->Pane().translated(tabs->pos());
    const QRect strip = tabs->Strip().translated(tabs->pos());
    EXPECT_EQ(QRect(tabs->pos(), tabs->size()), pane.united(strip)) << "strip and pane fill the control";
    const int borderX = ui::qt::DluToPxX(ui::kTabBorder, Front.Base());
    const int borderY = ui::qt::DluToPxY(ui::kTabBorder, Front.Base());
    EXPECT_NEAR(shown.left() - pane.left(), borderX, 1);
    EXPECT_NEAR(pane.right() - shown.right(), borderX, 1);
    EXPECT_NEAR(shown.top() - pane.top(), borderY, 1);
    EXPECT_NEAR(pane.bottom() - shown.bottom(), borderY, 1);
    // The strip is on its side of the pane, as high as the framework's strip, and so are the tabs.
    EXPECT_EQ(strip.height(), stripPx);
    EXPECT_EQ(c.Bottom ? strip.top() : strip.bottom() + 1, c.Bottom ? pane.bottom() + 1 : pane.top());
    EXPECT_EQ(tabs->Bar()->geometry(), tabs->Strip());
    for (int i = 0; i < tabs->Bar()->count(); ++i) {
      EXPECT_EQ(tabs->Bar()->tabRect(i).height(), stripPx) << i;
      EXPECT_GE(tabs->Bar()->tabRect(i).width(), tabs->Bar()->fontMetrics().horizontalAdvance(tabs->Bar()->tabText(i)));
    }
    // The pane's frame is drawn at its edge, beside the page.
    const QImage dialog = Top->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_NE(dialog.pixel(pane.left(), shown.center().y()), qRgb(255, 255, 255));
    EXPECT_NE(dialog.pixel(pane.right(), shown.center().y()), qRgb(255, 255, 255));
  }
}

TEST_F(QtFrontTest, AnInsertionPutsOnlyItsPieceIntoAMultiLineEditAndKeepsTheScroll) {
  auto* edit = Widget<QPlainTextEdit>(kMultiEdit);
  ui::Control& model = Dlg.Item(kMultiEdit);
  std::string lines;
  for (int i = 0; i < 200; ++i) lines += "line " + std::to_string(i) + "\r\n";
  model.SetText(lines);
  QScrollBar* bar = edit->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 50);

  struct Change {
    int From, Removed, Added;
    bool operator==(const Change&) const = default;
  };
  std::vector<Change> changes;
  QObject::connect(edit->document(), &QTextDocument::contentsChange,
                   [&](int from, int removed, int added) { changes.push_back({from, removed, added}); });

  // Scrolled to the middle: an insertion at the end leaves the view where it is.
  bar->setValue(bar->maximum() / 2);
  const int middle = bar->value();
  model.AppendText("Input 06: Updated!\r\n");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], (Change{ui::qt::WidgetOffset(lines, lines.size()), 0, 19})) << "the piece alone";
  EXPECT_EQ(bar->value(), middle);
  EXPECT_EQ(edit->toPlainText(), ui::qt::ToWidgetLines(model.Text()));

  // A view that follows the end keeps following it.
  bar->setValue(bar->maximum());
  model.AppendText("more\r\n");
  EXPECT_EQ(bar->value(), bar->maximum());

  // An insertion in the middle, and a line end that arrives in two pieces, as a reply's bytes may.
  model.InsertText(0, "first\r\n");
  model.AppendText("STMI01\r");
  model.AppendText("\nLink : ON");
  EXPECT_EQ(edit->toPlainText(), ui::qt::ToWidgetLines(model.Text()));
  EXPECT_TRUE(edit->toPlainText().startsWith(QStringLiteral("first\nline 0\n")));
  EXPECT_TRUE(edit->toPlainText().endsWith(QStringLiteral("STMI01\nLink : ON")));
  for (const Change& c : changes) EXPECT_EQ(c.Removed, 0) << "nothing was set again";
}

// A log under a scroll-back, as a unit streaming at a page fills it: the widget takes each piece at
// its end and drops the model's dropped head from its start, in chunks, and shows the model's text.
// What it touches is counted from the document's own changes: never the whole text per piece.
TEST_F(QtFrontTest, AMultiLineEditUnderAScrollBackTouchesOnlyWhatChanged) {
  auto* edit = Widget<QPlainTextEdit>(kMultiEdit);
  ui::Control& model = Dlg.Item(kMultiEdit);
  constexpr std::size_t kScrollBack = 32 * 1024;
  model.SetScrollBack(kScrollBack);
  struct Touched {
    long Added = 0, Removed = 0;
    int Changes = 0, HeadCuts = 0;
  } touched;
  QObject::connect(edit->document(), &QTextDocument::contentsChange, [&](int from, int removed, int added) {
    ++touched.Changes;
    touched.Added += added;
    touched.Removed += removed;
    if (removed > 0) {
      EXPECT_EQ(from, 0) << "only the head goes";
      ++touched.HeadCuts;
    }
  });
  // Records whose line ends come cut in two now and then, as a link cuts them.
  const std::vector<std::string> pieces = {"?001I01SNONE    M1P0H0L0C0D0V0?\r\n", "STMO01\r", "\n</user>\r\n",
                                           "caf\xC3\xA9 \xE2\x82\xAC\r\n"};
  long units = 0;
  int appends = 0;
  for (std::size_t bytes = 0; bytes < 1024 * 1024; ++appends) {
    const std::string& piece = pieces[static_cast<std::size_t>(appends) % pieces.size()];
    bytes += model.AppendText(piece);
    // The "\n" after "STMO01\r" is the line end the widget already shows.
    units += static_cast<long>(ui::qt::ToWidgetLines(piece).size()) - (piece.front() == '\n' ? 1 : 0);
  }
  EXPECT_EQ(edit->toPlainText(), ui::qt::ToWidgetLines(model.Text()));
  EXPECT_LE(model.Text().size(), kScrollBack);
  EXPECT_EQ(touched.Added, units) << "each piece put in once, nothing set again";
  EXPECT_LE(touched.Removed, units) << "what went, went once";
  EXPECT_LE(touched.HeadCuts, static_cast<int>(1024 * 1024 / (kScrollBack / 4)) + 1) << "in chunks";
  EXPECT_LE(edit->document()->characterCount(), static_cast<int>(kScrollBack) + 1);
  EXPECT_EQ(edit->textCursor().position(), edit->document()->characterCount() - 1) << "the caret follows the end";
}

TEST_F(QtFrontTest, AMultiLineEditsCaretIsTheModelsBothWays) {
  auto* edit = Widget<QPlainTextEdit>(kMultiEdit);
  ui::Control& model = Dlg.Item(kMultiEdit);
  model.SetText("ab\r\ncd");
  EXPECT_EQ(edit->textCursor().position(), 0) << "a new text puts the caret at the start";
  // The user moves the caret: the model hears it in bytes, a line end counting two.
  QTextCursor cursor = edit->textCursor();
  cursor.setPosition(4);  // after "ab\nc"
  edit->setTextCursor(cursor);
  EXPECT_EQ(model.Caret(), 5u);
  // The program inserts at the caret: the piece goes in there and the caret follows it.
  model.InsertText(model.Caret(), "X\r\n");
  EXPECT_EQ(edit->toPlainText(), QStringLiteral("ab\ncX\nd"));
  EXPECT_EQ(model.Caret(), 8u);
  EXPECT_EQ(edit->textCursor().position(), 6);
  // The program moves the caret.
  model.SetCaret(2);
  EXPECT_EQ(edit->textCursor().position(), 2);
  // Typing goes in at the caret, and the model's caret follows.
  edit->setFocus();
  QTest::keyClicks(edit, "yz");
  EXPECT_EQ(model.Text(), "abyz\r\ncX\r\nd");
  EXPECT_EQ(model.Caret(), 4u);
}

TEST_F(QtFrontTest, PagesAndModalDialogs) {
  Logged page(kPage);
  ASSERT_TRUE(page.CreateChild(Dlg));
  QWidget* pageWidget = Front.WidgetOf(page.Id());
  ASSERT_NE(pageWidget, nullptr);
  EXPECT_EQ(pageWidget->parentWidget(), Top);
  EXPECT_FALSE(pageWidget->isVisible());
  page.MoveTo(150, 130);
  EXPECT_EQ(pageWidget->geometry(), Px({150, 130, 60, 40}));
  // Moved and sized at once, as a tab control's page is placed on its display area.
  const ui::Rect area = ui::TabDisplayArea(Dlg.Item(kTab));
  page.SetBounds(area);
  page.Show(true);
  EXPECT_TRUE(pageWidget->isVisible());
  EXPECT_EQ(pageWidget->geometry(), Px(area));
  EXPECT_EQ(Top->childAt(pageWidget->geometry().center())->window(), Top);
  page.Enable(false);
  EXPECT_FALSE(pageWidget->isEnabled());
  // A top-level window keeps its place and takes its new size.
  Dlg.SetBounds({0, 0, 320, 210});
  EXPECT_EQ(Top->size(), ui::qt::DialogSizeToPixels(320, 210, Front.Base()));
  Dlg.SetBounds({0, 0, 300, 200});

  // A modal dialog: window-modal over its owner, which is disabled while it is open.
  auto modal = std::make_unique<Logged>();
  Logged* m = modal.get();
  int result = 0;
  ui::OpenModal(&page, std::move(modal), [&](int r) { result = r; });
  QPointer<QWidget> modalWidget = Front.WidgetOf(m->Id());
  ASSERT_TRUE(modalWidget);
  EXPECT_TRUE(modalWidget->isWindow());
  EXPECT_EQ(modalWidget->windowModality(), Qt::WindowModal);
  EXPECT_FALSE(Top->isEnabled());
  m->Command(ui::IDCANCEL);
  Loop.RunPending();
  EXPECT_EQ(result, ui::IDCANCEL);
  EXPECT_TRUE(Top->isEnabled());
  QTRY_VERIFY(modalWidget.isNull());

  // The screenshot of the whole dialog, its page included.
  QDir dir(qEnvironmentVariable("VQ_SCREENSHOT_DIR", QStringLiteral("screenshots")));
  ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
  Dlg.Item(kTab).SetItems({"Network", "Input", "Output", "System"});
  Dlg.Item(kTab).SetSelection(0);
  Dlg.Item(kTabBottom).SetItems({" 01 ", " 02 ", " 03 ", " 04 ", " ALL "});
  Dlg.Item(kTabBottom).SetSelection(1);
  Dlg.Item(kProgress).SetPosition(60);
  const QImage shot = Front.Grab(Dlg.Id());
  EXPECT_EQ(shot.size() / shot.devicePixelRatio(), Top->size());
  EXPECT_TRUE(shot.save(dir.filePath(QStringLiteral("controls.png"))));

  page.Destroy();
  EXPECT_EQ(Front.WidgetOf(page.Id()), nullptr);
}

TEST_F(QtFrontTest, MessageBoxesAndFileDialogsOpenWithoutBlocking) {
  ui::ShowMessageBox(&Dlg, "Windows sockets initialization failed.", "vqmanager");
  auto* box = Top->findChild<QMessageBox*>();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->windowModality(), Qt::WindowModal);
  EXPECT_EQ(box->text(), QStringLiteral("Windows sockets initialization failed."));
  box->accept();

  QTemporaryFile image(QDir::tempPath() + QStringLiteral("/XXXXXX.vqf"));
  ASSERT_TRUE(image.open());
  std::vector<std::optional<std::string>> answers;
  for (bool accept : {false, true}) {
    ui::OpenFileDialog(&Dlg, "Open", "Firmware image (*.vqf)", [&](std::optional<std::string> path) {
      answers.push_back(std::move(path));
    });
    QFileDialog* dialog = nullptr;
    for (auto* d : Top->findChildren<QFileDialog*>()) {
      if (d->isVisible()) dialog = d;
    }
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(answers.size() == (accept ? 1u : 0u)) << "the answer comes later, not at once";
    if (accept) {
      dialog->selectFile(image.fileName());
      static_cast<QDialog*>(dialog)->accept();
    } else {
      dialog->reject();
    }
  }
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], std::nullopt);
  EXPECT_EQ(answers[1], image.fileName().toStdString());
}

}  // namespace
