// The shell on the Qt front, offscreen: the main menu at its size in pixels, the pictures, the About
// box, Support and both (still empty) wizards, with a screenshot of each in the screenshot folder.
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "firmware/download_main.h"
#include "gui/gui_app.h"
#include "res/shell_templates.h"
#include "setup/setup_main.h"
#include "shell/reduvov_app.h"
#include "shell/wizard_dialog.h"
#include "ui/qt/qt_front.h"

namespace {

class ShellGuiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vqtest::EnsureApplication(); }

  void SetUp() override {
    Front = std::make_unique<ui::qt::QtFront>();
    App = std::make_unique<vq::CVAReduvovApp>(
        vq::MainMenuActions{[] { return vq::CDownloadMain::Make(); }, [] { return vq::CSetupMain::Make(); }});
    ASSERT_TRUE(App->InitInstance([this] { Ended = true; }));
    Menu = dynamic_cast<ui::Dialog*>(Loop.Find(App->MainWindow()));
    ASSERT_NE(Menu, nullptr);
  }
  void TearDown() override {
    if (Menu && Loop.Find(App->MainWindow()) == Menu) Menu->EndDialog(ui::IDCANCEL);
    Loop.RunPending();
    Front.reset();
  }

  // The dialog open over the main menu, if any.
  ui::Dialog* Over() {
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

TEST_F(ShellGuiTest, MainMenuIsItsTemplateSizeInPixelsOfTheDialogFont) {
  // Dialog units by hand: the average width of A-Z a-z and the font's height.
  const QFontMetrics metrics(Front->DialogFont());
  const double letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  const int baseX = static_cast<int>(std::lround(letters / 52.0));
  const int baseY = metrics.height();
  QWidget* widget = Front->WidgetOf(Menu->Id());
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget->size(), QSize(static_cast<int>(std::lround(253.0 * baseX / 4)),
                                  static_cast<int>(std::lround(153.0 * baseY / 8))));
  EXPECT_EQ(widget->windowTitle(), QStringLiteral("VQ-VELKOR9 Device Manager Ver1.02"));
  for (int id : {1000, 1001, 1002}) {
    QWidget* button = Front->ControlWidget(Menu->Id(), id);
    ASSERT_NE(button, nullptr) << id;
    EXPECT_EQ(button->width(), static_cast<int>(std::lround(239.0 * baseX / 4))) << id;
  }
  Screenshot(*Menu, "main_menu.png");
}

TEST_F(ShellGuiTest, EveryPictureIsCompiledInAtItsSize) {
  const struct {
    int Id;
    QSize Size;
  } pictures[] = {{136, {359, 77}}, {146, {359, 77}}, {147, {359, 77}}, {148, {359, 77}}, {159, {359, 77}},
                  {160, {359, 77}}, {173, {491, 121}}, {174, {271, 183}}, {161, {25, 20}},
                  {135, {160, 120}}, {138, {160, 120}}, {158, {160, 120}}, {128, {48, 48}}};
  for (const auto& p : pictures) {
    const QPixmap pm(QStringLiteral(":/res/%1.png").arg(p.Id));
    EXPECT_EQ(pm.size(), p.Size) << p.Id;
  }
}

TEST_F(ShellGuiTest, AboutBoxFromTheSystemMenuItem) {
  Menu->SysCommand(vq::kIdmAbout);
  ui::Dialog* about = Over();
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->Template().Id, vq::res::kIddAboutBox);
  Screenshot(*about, "about.png");
  about->Command(ui::IDOK);
  Loop.RunPending();
  EXPECT_EQ(Over(), nullptr);
  EXPECT_TRUE(Menu->IsEnabled());
}

TEST_F(ShellGuiTest, SupportShowsItsPicturesAtTheirOwnSize) {
  Menu->Command(1002);
  ui::Dialog* support = Over();
  ASSERT_NE(support, nullptr);
  EXPECT_EQ(support->Template().Id, vq::res::kIddSupport);
  std::vector<QSize> sizes;
  for (QWidget* child : Front->WidgetOf(support->Id())->findChildren<QWidget*>()) {
    if (child->size() == QSize(491, 121) || child->size() == QSize(271, 183)) sizes.push_back(child->size());
  }
  EXPECT_EQ(sizes.size(), 2u);
  Screenshot(*support, "support.png");
  support->Command(ui::IDOK);  // "Thank You!"
  Loop.RunPending();
  EXPECT_EQ(Over(), nullptr);
}

struct WizardCase {
  const char* Name;
  int Button;
  int Template;
  int StatusId;
  bool FinishShown;
  int Pages;
  const char* Screenshot;
};

void PrintTo(const WizardCase& c, std::ostream* os) { *os << c.Name; }

class ShellWizardTest : public ShellGuiTest, public ::testing::WithParamInterface<WizardCase> {};

TEST_P(ShellWizardTest, OpensEmptyWalksItsPagesAndComesBackFresh) {
  const WizardCase& c = GetParam();
  ui::WindowId previous = 0;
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
  EXPECT_FALSE(Ended);
}

INSTANTIATE_TEST_SUITE_P(
    Wizards, ShellWizardTest,
    ::testing::Values(WizardCase{"Download", 1000, 129, 1039, true, 3, "download_wizard.png"},
                      WizardCase{"Setup", 1001, 141, 1038, false, 2, "setup_wizard.png"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ShellGuiTest, EscOnTheMainMenuEndsTheProgram) {
  ui::HandleKeyDown(*Menu, ui::VK_ESCAPE, false);
  Loop.RunPending();
  EXPECT_TRUE(Ended);
}

}  // namespace
