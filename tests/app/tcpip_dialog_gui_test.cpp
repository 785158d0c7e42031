// The TCP/IP connection dialog on the Qt front as each wizard opens it, in virtual time: at rest,
// connecting and after a failed attempt, laid out at 6 x 13 base units, with a screenshot of each.
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ostream>

#include <filesystem>
#include <memory>
#include <string>

#include "link/tcp_client.h"
#include "link/tcpip_connection_dlg.h"
#include "res/tcpip_template.h"
#include "shell/messages.h"
#include "shell/notify_windows.h"
#include "shell/settings_file.h"
#include "support/gui_app.h"
#include "support/host_window.h"
#include "support/link_environment.h"
#include "ui/qt/qt_front.h"
#include "ui/qt/qt_widgets.h"

namespace {

using namespace std::chrono_literals;
namespace res = vq::res;

// Plays the wizard: lends its TCP client when the dialog is ready and tells it the outcome of the
// current connect attempt.
class WizardStandIn : public ui::Dialog {
 public:
  explicit WizardStandIn(vq::SocketApi& sockets)
      : Dialog(vq::test::kHostTemplate), Client(sockets) {
    CreateTopLevel(nullptr);
  }
  ~WizardStandIn() override { Destroy(); }

  bool PreTranslateMessage(ui::Message& m) override {
    if (m.Id == vq::WM_TCPDLG_READY) {
      DialogWindow = static_cast<ui::WindowId>(m.WParam);
      PostTo(DialogWindow, vq::WM_TCPDLG_CLIENT, reinterpret_cast<std::uintptr_t>(&Client));
    } else if (m.Id == vq::WM_TCP_CONNECT_DONE && Client.IsCurrentAttempt(m.LParam)) {
      PostTo(DialogWindow, vq::WM_TCPDLG_RESULT, m.WParam == 0 ? 1 : 0);
    }
    return Dialog::PreTranslateMessage(m);
  }

  vq::CTcpClient Client;
  ui::WindowId DialogWindow = 0;
};

struct TcpIpCase {
  const char* Name;  // also the screenshots' prefix
  bool PortEditable;
  const char* Port;      // what the port field shows
  const char* Endpoint;  // where Connect goes
};

void PrintTo(const TcpIpCase& c, std::ostream* os) { *os << c.Name; }

class TcpIpDialogGuiTest : public ::testing::TestWithParam<TcpIpCase> {
 protected:
  static void SetUpTestSuite() { vqtest::EnsureApplication(); }

  void SetUp() override {
    char pattern[] = "/tmp/vq-tcpgui-XXXXXX";
    Folder = ::mkdtemp(pattern);
    Previous = std::filesystem::current_path();
    std::filesystem::current_path(Folder);  // the settings file lives in the current folder
    // A stored port other than 23 shows which dialog reads it.
    vq::SettingsRecord record{};
    vq::ReadSettings(record);
    record.TcpPort = 4001;
    vq::WriteSettings(record);

    Front = std::make_unique<ui::qt::QtFront>();
    Wizard = std::make_unique<WizardStandIn>(Env.Sockets());
    Notify = std::make_unique<vq::test::NotifyTo>(vq::g_hTcpNotifyWnd, *Wizard);
    auto dialog = std::make_unique<vq::CTcpIpConnectionDlg>();
    dialog->PortEditable = GetParam().PortEditable;
    Dlg = dialog.get();
    ui::OpenModal(Wizard.get(), std::move(dialog), [](int) {});
    DialogId = Dlg->Id();
    Env.RunUntilIdle();
    ASSERT_EQ(Wizard->DialogWindow, Dlg->Id());
    Top = Front->WidgetOf(Dlg->Id());
    ASSERT_NE(Top, nullptr);
  }

  void TearDown() override {
    // The dialog goes first, then the wizard with its client.
    if (auto* d = dynamic_cast<ui::Dialog*>(Env.Loop().Find(DialogId)); d && !d->IsEnded()) {
      d->EndDialog(ui::IDCANCEL);
    }
    Env.RunUntilIdle();
    Notify.reset();
    Wizard.reset();
    Env.RunUntilIdle();
    Front.reset();
    std::filesystem::current_path(Previous);
    std::filesystem::remove_all(Folder);
  }

  QWidget* Widget(int id) const { return Front->ControlWidget(Dlg->Id(), id); }
  QString Status() const { return static_cast<QLabel*>(Widget(res::kIdcTcpIpStatus))->text(); }

  void Screenshot(const char* state) {
    QDir dir(qEnvironmentVariable("VQ_SCREENSHOT_DIR", QStringLiteral(VQ_DEFAULT_SCREENSHOT_DIR)));
    ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
    const QString file = QStringLiteral("tcpip_%1_%2.png").arg(QString::fromLatin1(GetParam().Name).toLower(),
                                                                QString::fromLatin1(state));
    const QImage shot = Front->Grab(Dlg->Id());
    ASSERT_EQ(shot.size(), QSize(279, 148)) << "186 x 91 dialog units at 6 x 13";
    EXPECT_TRUE(shot.save(dir.filePath(file)));
  }

  // Every label and button shows its whole text.
  void ExpectTextsFit() const {
    for (QLabel* label : Top->findChildren<QLabel*>()) {
      if (!label->isVisibleTo(Top)) continue;
      EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << label->text().toStdString();
    }
    for (QPushButton* button : Top->findChildren<QPushButton*>()) {
      EXPECT_LT(button->fontMetrics().horizontalAdvance(button->text()), button->width())
          << button->text().toStdString();
    }
  }

  vq::test::LinkEnvironment Env;  // its clock and loop run the dialog; the unit's address is on it
  std::unique_ptr<ui::qt::QtFront> Front;
  std::unique_ptr<WizardStandIn> Wizard;
  std::unique_ptr<vq::test::NotifyTo> Notify;
  vq::CTcpIpConnectionDlg* Dlg = nullptr;
  ui::WindowId DialogId = 0;
  QWidget* Top = nullptr;
  std::filesystem::path Folder, Previous;
};

TEST_P(TcpIpDialogGuiTest, AtRestConnectingAndDisconnected) {
  const TcpIpCase& c = GetParam();
  EXPECT_EQ(Top->windowTitle(), QStringLiteral("TCPIP Connection"));

  // The group box's title sits on its frame, and the address field below it, inside the frame.
  ui::qt::GroupFrame* group = nullptr;
  for (QWidget* w : Top->findChildren<QWidget*>()) {
    if (auto* g = dynamic_cast<ui::qt::GroupFrame*>(w)) group = g;
  }
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->Title(), QStringLiteral("TCPIP Setting"));
  const QRect frame = group->FrameRect().translated(group->pos());
  const QRect title = group->TitleRect().translated(group->pos());
  QWidget* address = Widget(res::kIdcTcpIpAddress);
  EXPECT_EQ(frame.top(), group->y() + 6) << "half a 13-pixel line below the control's top";
  EXPECT_LT(title.bottom(), address->y()) << "the address field clears the title";
  EXPECT_TRUE(frame.adjusted(1, 1, -1, -1).contains(address->geometry())) << "inside the frame, not on it";

  // At rest: the stored address, the port as the wizard allows it, no status.
  auto* ip = static_cast<ui::qt::IpAddressEdit*>(address);
  EXPECT_EQ(ip->Field(0)->text(), QStringLiteral("192"));
  EXPECT_EQ(ip->Field(3)->text(), QStringLiteral("239"));
  auto* port = static_cast<QLineEdit*>(Widget(res::kIdcTcpIpPort));
  EXPECT_EQ(port->text(), QString::fromLatin1(c.Port));
  EXPECT_EQ(port->isEnabled(), c.PortEditable);
  EXPECT_FALSE(Widget(res::kIdcTcpIpStatus)->isVisibleTo(Top));
  ExpectTextsFit();
  Screenshot("rest");

  if (c.PortEditable) {
    // A port no unit listens on: the reason, whole, in the status line, and nothing tried.
    Dlg->Item(res::kIdcTcpIpPort).SetText("0");
    QTest::mouseClick(Widget(res::kIdcTcpIpConnect), Qt::LeftButton);
    EXPECT_EQ(Status(), QStringLiteral("Port must be 1 to 65535"));
    EXPECT_TRUE(Widget(res::kIdcTcpIpStatus)->isVisibleTo(Top));
    EXPECT_FALSE(Dlg->IsConnecting());
    ExpectTextsFit();
    Screenshot("refused");
    Dlg->Item(res::kIdcTcpIpPort).SetText(c.Port);
  }

  // Connect to an address that refuses a second later: the animation runs, a tick later three dots.
  vq::test::VirtualEndpoint& unit = Env.Endpoint(c.Endpoint);
  unit.ConnectDelay = 1000ms;
  unit.Push(vq::test::ConnectOutcome::Refused);
  QTest::mouseClick(Widget(res::kIdcTcpIpConnect), Qt::LeftButton);
  EXPECT_TRUE(Dlg->IsConnecting());
  EXPECT_EQ(Status(), QStringLiteral("Connecting."));
  Env.AdvanceBy(500ms);
  EXPECT_EQ(Status(), QStringLiteral("Connecting..."));
  EXPECT_TRUE(Widget(res::kIdcTcpIpStatus)->isVisibleTo(Top));
  EXPECT_FALSE(Widget(res::kIdcTcpIpConnect)->isEnabled());
  const QLabel* status = static_cast<QLabel*>(Widget(res::kIdcTcpIpStatus));
  EXPECT_LE(status->fontMetrics().horizontalAdvance(QStringLiteral("Connecting.....")), status->width())
      << "the longest animation text fits";
  ExpectTextsFit();
  Screenshot("connecting");

  // The refusal: the wizard reports the failure.
  Env.AdvanceBy(500ms);
  EXPECT_EQ(unit.Connects(), 1);
  EXPECT_EQ(Status(), QStringLiteral("Disconnected"));
  EXPECT_FALSE(Dlg->IsConnecting());
  ExpectTextsFit();
  Screenshot("disconnected");
}

INSTANTIATE_TEST_SUITE_P(Wizards, TcpIpDialogGuiTest,
                         ::testing::Values(TcpIpCase{"Download", false, "23", "192.168.1.239:23"},
                                           TcpIpCase{"Setup", true, "4001", "192.168.1.239:4001"}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
