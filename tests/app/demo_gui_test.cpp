// vqmanager --demo on the Qt front, offscreen, with the real simulated unit: the firmware download
// wizard reaches it over TCP/IP as a technician would, by choosing TCP/IP and pressing Connect, at the
// address and port the demo unit listens on, and again after restarting it into its boot loader. Real
// sockets and the real clock, as the program runs.
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/demo_unit.h"
#include "firmware/download_main.h"
#include "link/tcpip_connection_dlg.h"
#include "protocol/command_table.h"
#include "res/download_templates.h"
#include "res/tcpip_template.h"
#include "shell/settings_file.h"
#include "support/gui_app.h"
#include "support/working_folder.h"
#include "ui/qt/qt_event_pump.h"
#include "ui/qt/qt_front.h"
#include "ui/qt/qt_widgets.h"

namespace {

namespace res = vq::res;
constexpr int kPatienceMs = 10000;    // a ceiling for a loaded machine, never a measurement
constexpr int kRestartWaitMs = 10000;  // the wizard's wait for a unit it restarted over TCP/IP
constexpr int kTcpIpIndex = 1;        // the link list's TCP/IP entry

class DemoGuiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vqtest::EnsureApplication(); }

  void SetUp() override {
    ASSERT_TRUE(Demo.Start(VQSIM_PATH, Error, Folder.Path().string())) << Error;
    ASSERT_TRUE(vq::app::OfferDemoUnit(Demo, Ports));
    const std::string endpoint = Demo.TcpEndpoint();
    DemoPort = endpoint.substr(endpoint.rfind(':') + 1);
  }
  void TearDown() override {
    if (Wizard && !Wizard->IsEnded()) Wizard->EndDialog(ui::IDCANCEL);
    Loop.RunPending();
    vq::SetDemoTcpTarget(std::nullopt);
    Demo.Stop();
  }

  // The TCP/IP dialog open over page 1, if any.
  vq::CTcpIpConnectionDlg* TcpDialog() {
    for (ui::WindowId id = Wizard->Id() + 1; id < Wizard->Id() + 200; ++id) {
      if (auto* d = dynamic_cast<vq::CTcpIpConnectionDlg*>(Loop.Find(id)); d && !d->IsEnded()) return d;
    }
    return nullptr;
  }

  vq::test::WorkingFolder Folder;  // the settings file, and the demo unit's folder
  vq::app::DemoUnit Demo;
  std::string Error;
  std::vector<std::string> Ports;
  std::string DemoPort;
  ui::SteadyClock Clock;
  ui::EventLoop Loop{Clock};
  ui::qt::QtEventPump Pump{Loop};
  std::unique_ptr<ui::qt::QtFront> Front = std::make_unique<ui::qt::QtFront>();
  vq::CDownloadMain* Wizard = nullptr;
};

TEST_F(DemoGuiTest, DownloadWizardConnectsOverTcpIpToTheDemoUnit) {
  auto wizard = vq::CDownloadMain::Make(Ports);
  Wizard = wizard.get();
  ui::OpenModal(nullptr, std::move(wizard));
  Loop.RunPending();
  ui::Dialog& page1 = *Wizard->PageAt(0);
  page1.Item(res::kIdcDownloadLinkList).SetSelection(kTcpIpIndex);
  page1.Command(res::kIdcDownloadLinkList, ui::Notify::SelChange);
  ASSERT_TRUE(QTest::qWaitFor([&] { return TcpDialog() != nullptr; }, kPatienceMs));
  vq::CTcpIpConnectionDlg& dialog = *TcpDialog();
  const ui::WindowId dialogId = dialog.Id();
  Loop.RunPending();  // the dialog says it is ready, and the wizard lends it its TCP client
  Loop.RunPending();

  // The demo unit's address and port, the port as fixed as ever on this wizard.
  auto* address = static_cast<ui::qt::IpAddressEdit*>(Front->ControlWidget(dialogId, res::kIdcTcpIpAddress));
  auto* port = static_cast<QLineEdit*>(Front->ControlWidget(dialogId, res::kIdcTcpIpPort));
  ASSERT_TRUE(address && port);
  EXPECT_EQ(address->Field(0)->text(), QStringLiteral("127"));
  EXPECT_EQ(address->Field(3)->text(), QStringLiteral("1"));
  EXPECT_EQ(port->text(), QString::fromStdString(DemoPort));
  EXPECT_FALSE(port->isEnabled());
  QDir dir(qEnvironmentVariable("VQ_SCREENSHOT_DIR", QStringLiteral(VQ_DEFAULT_SCREENSHOT_DIR)));
  ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
  EXPECT_TRUE(Front->Grab(dialogId).save(dir.filePath(QStringLiteral("tcpip_demo_rest.png"))));

  QTest::mouseClick(Front->ControlWidget(dialogId, res::kIdcTcpIpConnect), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Loop.Find(dialogId) == nullptr; }, kPatienceMs))
      << "the dialog closes itself once connected; it shows " << dialog.Item(res::kIdcTcpIpStatus).Text()
      << ", the wizard " << Wizard->Item(vq::CDownloadMain::kStatusId).Text();
  EXPECT_EQ(Wizard->GetLinkType(), vq::protocol::LinkType::TcpIp);
  // The unit ran its application, so the wizard restarts it into its boot loader and, after its restart
  // wait, connects again where the dialog connected: the demo's port, not 23. Only then is the unit
  // identified, its name on page 1.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return page1.Item(res::kIdcDownloadDeviceName).Text().ends_with(":Studio-A"); },
      kRestartWaitMs + kPatienceMs))
      << page1.Item(res::kIdcDownloadDeviceName).Text();
  EXPECT_TRUE(Wizard->Connected());
  EXPECT_EQ(Wizard->TcpClient().AddressPort(), std::stoi(DemoPort));

  // The demo's address is not the stored one: a real unit's address stays in the settings file.
  vq::SettingsRecord record{};
  vq::ReadSettings(record);
  EXPECT_EQ(std::vector<int>(record.IpAddress, record.IpAddress + 4), (std::vector<int>{192, 168, 1, 239}));
  EXPECT_EQ(record.TcpPort, 23);
}

}  // namespace
