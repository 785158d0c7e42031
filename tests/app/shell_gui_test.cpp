// The shell on the Qt front, offscreen: the main menu at its size in pixels, the pictures, the About
// box, Support and both (still empty) wizards, with a screenshot of each in the screenshot folder.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "firmware/download_main.h"
#include "res/shell_templates.h"
#include "setup/setup_main.h"
#include "shell/reduvov_app.h"
#include "shell/wizard_dialog.h"
#include "support/gui_app.h"
#include "ui/qt/qt_front.h"

namespace {

// Fixture that starts the real application object on a manual clock, with its main menu open. Menu
// is a borrowed pointer to a window found through the loop, and Ended records that the application
// has called its end callback.
class ShellGuiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vqtest::EnsureApplication(); }

  void SetUp() override {
    Front = std::make_unique<ui::qt::QtFront>();
    // The menu gets functions that make a wizard, not wizards, so a second press can build a new
    // one.
    App = std::make_unique<vq::CVAReduvovApp>(
        vq::MainMenuActions{[] { return vq::CDownloadMain::Make(); }, [] { return vq::CSetupMain::Make(); }});
    ASSERT_TRUE(App->InitInstance([this] { Ended = true; }));
    Menu = dynamic_cast<ui::Dialog*>(Loop.Find(App->MainWindow()));
    ASSERT_NE(Menu, nullptr);
  }
  void TearDown() override {
    // A test may have closed the menu already, as the Esc test does. The pointer is therefore
    // compared with what the loop finds under that id, and used only if they match.
    if (Menu && Loop.Find(App->MainWindow()) == Menu) Menu->EndDialog(ui::IDCANCEL);
    Loop.RunPending();
    Front.reset();
  }

  // The dialog open over the main menu, if any.
  ui::Dialog* Over() {
    // Looks through the 99 ids after the menu's, which relies on later windows getting higher ids.
    // The owner check passes over dialogs that belong to another window, and one that has ended
    // but is still in the loop does not count as open.
    for (ui::WindowId id = Menu->Id() + 1; id < Menu->Id() + 100; ++id) {
      auto* d = dynamic_cast<ui::Dialog*>(Loop.Find(id));
      if (d && d->OwnerId() == Menu->Id() && !d->IsEnded()) return d;
    }
    return nullptr;
  }

  void Screenshot(const ui::Dialog& d, const char* file) {
    QDir dir(qEnvironmentVariable("VQ_SCREENSHOT_DIR", QStringLiteral(VQ_DEFAULT_SCREENSHOT_DIR)));
    ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
    const QImage shot = Front->Grab(d.Id());
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(dir.filePath(QString::fromLatin1(file))));
  }

  ui::ManualClock Clock;
  ui::EventLoop Loop{Clock};
  std::unique_ptr<ui::qt::QtFront> Front;
  std::unique_ptr<vq::CVAReduvovApp> App;
  ui::Dialog* Menu = nullptr;
  bool Ended = false;
};

// What a widget shows now, as plain RGB.
QImage Shown(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }
// Converted to the same format as Shown, because QImage counts a different format as a difference
// even where the pixels agree.
QImage Picture(int id) { return QImage(QStringLiteral(":/res/%1.png").arg(id)).convertToFormat(QImage::Format_RGB32); }

TEST_F(ShellGuiTest, MainMenuIs380By249PixelsAndDrawsItsPicturesOneToOne) {
  QWidget* widget = Front->WidgetOf(Menu->Id());
  ASSERT_NE(widget, nullptr);
  // A dialog unit is a quarter of the base width and an eighth of the base height: 253 x 6 / 4 =
  // 379.5 gives 380, and 153 x 13 / 8 = 248.6 gives 249.
  EXPECT_EQ(widget->size(), QSize(380, 249)) << "253 x 153 dialog units at 6 x 13";
  EXPECT_EQ(widget->windowTitle(), QStringLiteral("VQ-VELKOR9 Device Manager Ver1.02"));
  // Up and Down are the numbers of the pictures shown at rest and while pushed. The tops lie 80
  // pixels apart, which leaves 13 between buttons 67 high.
  const struct {
    int Id;
    QRect Rect;  // 239 x 41 dialog units
    int Up, Down;
  } buttons[] = {{1000, QRect(11, 11, 359, 67), 136, 146},
                 {1001, QRect(11, 91, 359, 67), 147, 148},
                 {1002, QRect(11, 171, 359, 67), 159, 160}};
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.Id);
    QWidget* button = Front->ControlWidget(Menu->Id(), b.Id);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->geometry(), b.Rect);
    // The top 359 x 67 pixels of each 359 x 77 picture, unscaled.
    EXPECT_EQ(Shown(button), Picture(b.Up).copy(QRect(QPoint(0, 0), b.Rect.size())));
    Menu->Item(b.Id).SetPushed(true);
    EXPECT_EQ(Shown(button), Picture(b.Down).copy(QRect(QPoint(0, 0), b.Rect.size())));
    // Released again, so that the screenshot after the loop shows the three buttons at rest.
    Menu->Item(b.Id).SetPushed(false);
  }
  Screenshot(*Menu, "main_menu.png");
}

TEST_F(ShellGuiTest, TheButtonPicturesKeepTheirContentInTheRowsTheMenuShows) {
  // Rows 67 to 76 are never shown: they hold nothing but the dialog's white.
  for (int id : {136, 146, 147, 148, 159, 160}) {
    const QImage picture = Picture(id);
    ASSERT_EQ(picture.size(), QSize(359, 77)) << id;
    // Counts the pixels that are not white among 10 rows of 359, so a bad picture gives one
    // failure with a number and not up to 3590 of them.
    int other = 0;
    for (int y = 67; y < 77; ++y) {
      for (int x = 0; x < picture.width(); ++x) other += picture.pixel(x, y) != qRgb(255, 255, 255);
    }
    EXPECT_EQ(other, 0) << id;
  }
}

TEST_F(ShellGuiTest, EveryPictureIsCompiledInAtItsSize) {
  const struct {
    int Id;
    QSize Size;
  } pictures[] = {{136, {359, 77}}, {146, {359, 77}}, {147, {359, 77}}, {148, {359, 77}}, {159, {359, 77}},
                  {160, {359, 77}}, {173, {491, 121}}, {174, {271, 183}}, {161, {25, 20}},
                  {135, {160, 120}}, {138, {160, 120}}, {158, {160, 120}}, {128, {32, 32}}};
  for (const auto& p : pictures) {
    // A picture missing from the resources loads as a null pixmap of size 0 x 0, so the size check
    // catches that too.
    const QPixmap pm(QStringLiteral(":/res/%1.png").arg(p.Id));
    EXPECT_EQ(pm.size(), p.Size) << p.Id;
  }
}

TEST_F(ShellGuiTest, AboutBoxFromTheSystemMenuItem) {
  Menu->SysCommand(vq::kIdmAbout);
  ui::Dialog* about = Over();
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->Template().Id, vq::res::kIddAboutBox);
  // The program icon, whole and unscaled, in its 21 x 20 dialog-unit control.
  QWidget* icon = nullptr;
  // The icon is found by its place: 21 x 20 units come to 31.5 x 32.5 pixels, rounded up to 32 x
  // 33.
  for (QWidget* child : Front->WidgetOf(about->Id())->findChildren<QWidget*>()) {
    if (child->geometry() == QRect(17, 28, 32, 33)) icon = child;
  }
  ASSERT_NE(icon, nullptr);
  QImage onWhite(32, 32, QImage::Format_RGB32);  // the icon keeps its alpha: the dialog's white behind it
  onWhite.fill(Qt::white);
  // The painter is a temporary, so it has finished with the image by the end of this statement,
  // before the comparison reads it.
  QPainter(&onWhite).drawImage(0, 0, QImage(QStringLiteral(":/res/%1.png").arg(vq::res::kIdrMainFrame)));
  // The control is one row taller than the 32 x 32 icon, so only the icon's part is compared.
  EXPECT_EQ(Shown(icon).copy(0, 0, 32, 32), onWhite);
  Screenshot(*about, "about.png");
  about->Command(ui::IDOK);
  Loop.RunPending();
  EXPECT_EQ(Over(), nullptr);
  EXPECT_TRUE(Menu->IsEnabled());
}

TEST_F(ShellGuiTest, SupportShowsItsPicturesOneToOneAndItsFrameAroundTheCode) {
  Menu->Command(1002);
  ui::Dialog* support = Over();
  ASSERT_NE(support, nullptr);
  EXPECT_EQ(support->Template().Id, vq::res::kIddSupport);
  QWidget* dialog = Front->WidgetOf(support->Id());
  // Here the height rounds down: 255 x 13 / 8 = 414.4 gives 414, while 341 x 6 / 4 = 511.5 gives
  // 512.
  EXPECT_EQ(dialog->size(), QSize(512, 414)) << "341 x 255 dialog units at 6 x 13";
  QWidget* header = nullptr;
  QWidget* card = nullptr;
  QWidget* frame = nullptr;
  // The three are told apart by size alone, so a change of size in the template shows up as a
  // missing widget.
  for (QWidget* child : dialog->findChildren<QWidget*>()) {
    if (child->size() == QSize(491, 121)) header = child;
    if (child->size() == QSize(271, 183)) card = child;
    if (child->size() == QSize(30, 33)) frame = child;  // 20 x 20 dialog units
  }
  ASSERT_TRUE(header && card && frame);
  EXPECT_EQ(header->pos(), QPoint(11, 11));
  EXPECT_EQ(card->pos(), QPoint(11, 167));
  EXPECT_EQ(Shown(header), Picture(173));
  EXPECT_EQ(Shown(card), Picture(174));
  // The black frame lies over the header, on the edge of the white square that holds the code.
  const QRect onHeader = frame->geometry().translated(-header->pos());
  // In the dialog the frame starts at (365, 85); taking off the header's (11, 11) gives its place
  // within the picture.
  EXPECT_EQ(onHeader, QRect(354, 74, 30, 33));
  const QImage art = Picture(173);
  // QRect's right and bottom are the last pixels inside, so the far corner is (383, 106), still
  // within the 491 x 121 picture.
  for (const QPoint corner : {onHeader.topLeft(), onHeader.topRight(), onHeader.bottomLeft(), onHeader.bottomRight()}) {
    EXPECT_EQ(art.pixel(corner), qRgb(255, 255, 255)) << corner.x() << "," << corner.y();
  }
  EXPECT_EQ(Shown(frame).pixel(0, 0), qRgb(0, 0, 0));
  Screenshot(*support, "support.png");
  support->Command(ui::IDOK);  // "Thank You!"
  Loop.RunPending();
  EXPECT_EQ(Over(), nullptr);
}

// One row for each wizard on the menu. Name also becomes part of the test's name, where GoogleTest
// accepts only letters, digits and underscores.
struct WizardCase {
  const char* Name;
  int Button;
  int Template;
  int StatusId;
  bool FinishShown;
  int Pages;
  const char* Screenshot;
};

// GoogleTest finds this by argument lookup and prints the name in place of the struct's bytes.
void PrintTo(const WizardCase& c, std::ostream* os) { *os << c.Name; }

// ShellGuiTest is already a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class ShellWizardTest : public ShellGuiTest, public ::testing::WithParamInterface<WizardCase> {};

TEST_P(ShellWizardTest, OpensEmptyWalksItsPagesAndComesBackFresh) {
  const WizardCase& c = GetParam();
  ui::WindowId previous = 0;
  // The second round shows that nothing stays from the first: a new window id, the first page
  // again and an empty status line.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Menu->Command(c.Button);
    auto* wizard = dynamic_cast<vq::CWizardDialog*>(Over());
    ASSERT_NE(wizard, nullptr);
    EXPECT_NE(wizard->Id(), previous);
    previous = wizard->Id();
    EXPECT_EQ(wizard->Template().Id, c.Template);
    EXPECT_EQ(wizard->CurrentPageIndex(), 0);
    EXPECT_EQ(wizard->PageCount(), c.Pages);
    EXPECT_EQ(wizard->Item(c.StatusId).Text(), "");
    QWidget* finish = Front->ControlWidget(wizard->Id(), vq::kWizardFinishId);
    ASSERT_NE(finish, nullptr);
    // Asks whether the button would show if its window did, so the answer depends on the button's
    // own state. The control exists in both wizards and is only hidden in Setup.
    EXPECT_EQ(finish->isVisibleTo(finish->window()), c.FinishShown);
    if (round == 0) Screenshot(*wizard, c.Screenshot);
    // Through every page and back to the first.
    for (int i = 1; i < c.Pages; ++i) wizard->Command(vq::kWizardNextId);
    EXPECT_EQ(wizard->CurrentPageIndex(), c.Pages - 1);
    EXPECT_TRUE(wizard->PageAt(c.Pages - 1)->IsVisible());
    for (int i = 1; i < c.Pages; ++i) wizard->Command(vq::kWizardBackId);
    EXPECT_EQ(wizard->CurrentPageIndex(), 0);
    wizard->Command(ui::IDCANCEL);  // Cancel or "Done"
    Loop.RunPending();
    EXPECT_EQ(Over(), nullptr);
    EXPECT_TRUE(Menu->IsEnabled());
  }
  // Cancel in a wizard must close that wizard alone and leave the program running.
  EXPECT_FALSE(Ended);
}

INSTANTIATE_TEST_SUITE_P(
    Wizards, ShellWizardTest,
    ::testing::Values(WizardCase{"Download", 1000, 129, 1039, true, 3, "download_wizard.png"},
                      WizardCase{"Setup", 1001, 141, 1038, false, 2, "setup_wizard.png"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ShellGuiTest, EscOnTheMainMenuEndsTheProgram) {
  ui::HandleKeyDown(*Menu, ui::VK_ESCAPE, false);
  // The end callback is checked only after the loop has run what the key press left pending.
  Loop.RunPending();
  EXPECT_TRUE(Ended);
}

}  // namespace
