// The settings pages of the setup wizard on the Qt front, offscreen, on the simulated unit in virtual
// time: a routing button pressed on the output page ends in "Done!", and each settings page is
// photographed with the unit's status filled in.
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "res/settings_templates.h"
#include "res/setup_templates.h"
#include "settings/setup_tcp_ip.h"
#include "setup/setup_main.h"
#include "setup/setup_pages.h"
#include "shell/wizard_dialog.h"
#include "support/gui_app.h"
#include "support/link_environment.h"
#include "support/working_folder.h"
#include "ui/qt/qt_front.h"

namespace {

using namespace std::chrono_literals;

// Fixture that brings the setup wizard to its second page, filled in from the simulated unit,
// before the test body runs. Wizard and Page2 only point into the dialog that OpenModal takes
// over, so they are for use while that dialog is open.
class SettingsGuiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vqtest::EnsureApplication(); }

  void SetUp() override {
    Front = std::make_unique<ui::qt::QtFront>();
    Env.AddSerialUnit("/dev/ttyUSB0");
    auto wizard = std::make_unique<vq::CSetupMain>([this] { return Env.MakeSerialDevice(); }, Env.Sockets());
    auto page2 = std::make_unique<vq::CSetupSub2>();
    // The pointer is kept before the page moves into the wizard, because the unique_ptr is empty
    // afterwards.
    Page2 = page2.get();
    wizard->AddPage(std::make_unique<vq::CSetupSub1>(), vq::res::kIddSetupSub1);
    wizard->AddPage(std::move(page2), vq::res::kIddSetupSub2);
    Wizard = wizard.get();
    ui::OpenModal(nullptr, std::move(wizard));
    Env.RunUntilIdle();
    // Next is pressed only once the search has settled into its idle state; the page is then ready
    // when its port field reads 23.
    ASSERT_TRUE(AdvanceUntil([&] { return Wizard->SetupState() == vq::CSetupMain::kIdle; }));
    Wizard->Command(vq::kWizardNextId);
    ASSERT_TRUE(AdvanceUntil([&] { return Page2->Tabs().TcpIp().Item(vq::res::kIdcNetPort).Text() == "23"; }));
  }
  void TearDown() override {
    if (Wizard && !Wizard->IsEnded()) Wizard->EndDialog(ui::IDCANCEL);
    // The loop runs the closing while the front still exists to take the widgets down, and the
    // front goes last.
    Env.RunUntilIdle();
    Front.reset();
  }

  // Steps virtual time by 1 ms, so the default limit is 20 virtual seconds. The condition is asked
  // before each step and once more at the end, so one that comes true on the last step still
  // counts.
  bool AdvanceUntil(const std::function<bool()>& done, int limitMs = 20000) {
    for (int i = 0; i < limitMs && !done(); ++i) Env.AdvanceBy(1ms);
    return done();
  }
  // Serves the page's own tab row and the input and output rows inside it, which share one control
  // id. The index is set before the notification so that the handler finds the new tab, and half a
  // virtual second lets the page it opens settle.
  void ChooseTab(ui::Dialog& host, int index) {
    host.Item(vq::res::kIdcSettingsTab).SetSelection(index);
    host.Command(vq::res::kIdcSettingsTab, ui::Notify::TabSelChange);
    Env.AdvanceBy(500ms);
  }
  void Screenshot(const char* file) {
    QDir dir(qEnvironmentVariable("VQ_SCREENSHOT_DIR", QStringLiteral(VQ_DEFAULT_SCREENSHOT_DIR)));
    // A failed ASSERT leaves only this helper; the test that called it carries on.
    ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
    const QImage shot = Front->Grab(Wizard->Id());
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(dir.filePath(QString::fromLatin1(file))));
  }

  vq::test::WorkingFolder Folder;
  vq::test::LinkEnvironment Env;
  std::unique_ptr<ui::qt::QtFront> Front;
  vq::CSetupMain* Wizard = nullptr;
  vq::CSetupSub2* Page2 = nullptr;
};

TEST_F(SettingsGuiTest, ARoutingButtonEndsInDoneAndEveryPageIsPhotographed) {
  Screenshot("settings_tcpip.png");
  // A port the unit would be lost on: the reason beside "Apply", whole.
  vq::CSetupTcpIp& network = Page2->Tabs().TcpIp();
  network.Item(vq::res::kIdcNetPort).SetText("70000");
  network.Command(vq::res::kIdcNetApply);
  auto* reason = static_cast<QLabel*>(Front->ControlWidget(network.Id(), vq::res::kIdcSettingsResult));
  ASSERT_NE(reason, nullptr);
  EXPECT_EQ(reason->text(), QStringLiteral("Port must be 1 to 65535"));
  EXPECT_TRUE(reason->isVisible());
  // Measures the text in the label's own font; a wider text would be cut off at the label's edge.
  EXPECT_LE(reason->fontMetrics().horizontalAdvance(reason->text()), reason->width());
  Screenshot("settings_tcpip_refused.png");

  // Tabs count from 0: the network page was showing at the start, then come input 1, output 2 and
  // system 3.
  ChooseTab(*Page2, 1);
  ChooseTab(Page2->Tabs().Input(), 1);  // input 02, which has a source
  Screenshot("settings_input.png");

  ChooseTab(*Page2, 2);
  ChooseTab(Page2->Tabs().Output(), 0);
  vq::CSetupOutputSub& output = Page2->Tabs().Output().Sub();
  QWidget* widget = Front->WidgetOf(output.Id());
  ASSERT_NE(widget, nullptr);
  EXPECT_TRUE(widget->isVisible());
  // The buttons' ids run on from the first, so adding 2 presses the third. The command goes to the
  // inner dialog, which owns the buttons.
  output.Command(vq::res::kIdcOutputInput1 + 2, ui::Notify::Clicked);
  ASSERT_TRUE(AdvanceUntil([&] { return output.Item(vq::res::kIdcSettingsResult).Text() == "Done!"; }, 4000));
  Screenshot("settings_output.png");

  ChooseTab(*Page2, 3);
  Screenshot("settings_system.png");
}

}  // namespace
