// Every window the program opens on the desktop, on the Qt front offscreen: the boxes of its title bar
// are the ones its template's style names, for Qt's widget and for the window the desktop is given.
// All of them have a fixed size, so none may offer to maximise.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>

#include "res/download_templates.h"
#include "res/setup_templates.h"
#include "res/shell_templates.h"
#include "res/tcpip_template.h"
#include "support/gui_app.h"
#include "ui/qt/qt_front.h"
#include "ui/window.h"

namespace {

class PlainDialog : public ui::Dialog {
 public:
  using Dialog::Dialog;
  ~PlainDialog() override { Destroy(); }
};

void ExpectDecorations(const Qt::WindowFlags flags, std::uint32_t style) {
  EXPECT_EQ(flags.testFlag(Qt::WindowTitleHint), (style & ui::ds::Caption) != 0);
  EXPECT_EQ(flags.testFlag(Qt::WindowSystemMenuHint), (style & ui::ds::SysMenu) != 0);
  EXPECT_EQ(flags.testFlag(Qt::WindowCloseButtonHint), (style & ui::ds::SysMenu) != 0);
  EXPECT_EQ(flags.testFlag(Qt::WindowMinimizeButtonHint), (style & ui::ds::MinimizeBox) != 0);
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowFullscreenButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint)) << "without it the desktop adds its default boxes";
}

TEST(WindowDecorations, EachTemplatesWindowHasTheBoxesItsStyleNamesAndNoMaximise) {
  vqtest::EnsureApplication();
  ui::ManualClock clock;
  ui::EventLoop loop(clock);
  ui::qt::QtFront front;
  const ui::DialogTemplate* templates[] = {
      &vq::res::MainMenuTemplate(),    &vq::res::AboutBoxTemplate(),        &vq::res::SupportTemplate(),
      &vq::res::DownloadMainTemplate(), &vq::res::SetupMainTemplate(), &vq::res::TcpIpConnectionTemplate()};
  // The main menu stands alone; every other window is owned, as the program opens it.
  PlainDialog owner(vq::res::MainMenuTemplate());
  ASSERT_TRUE(owner.CreateTopLevel(nullptr));
  for (const ui::DialogTemplate* t : templates) {
    for (bool owned : {false, true}) {
      SCOPED_TRACE(testing::Message() << "template " << t->Id << (owned ? ", owned" : ", alone"));
      PlainDialog dialog(*t);
      ASSERT_TRUE(dialog.CreateTopLevel(owned ? &owner : nullptr));
      QWidget* widget = front.WidgetOf(dialog.Id());
      ASSERT_NE(widget, nullptr);
      widget->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
      ExpectDecorations(widget->windowFlags(), t->Style);
      ASSERT_NE(widget->windowHandle(), nullptr);
      ExpectDecorations(widget->windowHandle()->flags(), t->Style);
      EXPECT_EQ(widget->minimumSize(), widget->maximumSize()) << "a fixed size";
    }
  }
}

}  // namespace
