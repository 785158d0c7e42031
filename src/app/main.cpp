// vqmanager: the desktop program. Qt hosts the window framework's loop; the shell runs the main menu,
// whose buttons build the two wizards handed in here.
#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/quit_signals.h"
#include "app/wizard_actions.h"
#include "shell/reduvov_app.h"
#include "ui/qt/qt_event_pump.h"
#include "ui/qt/qt_front.h"
#include "vq_version.h"

namespace {

// A request to end from outside ends the event loop like closing the menu, so main returns and what it
// started (the demo unit and its folder) is cleaned up.
void QuitOnSignals(QApplication& app) {
  const auto requests = vq::app::CatchQuitRequests();
  if (!requests) return;
  auto* notifier = new QSocketNotifier(static_cast<qintptr>(*requests), QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QApplication::quit(); });
}

bool AnyWindowShown() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible()) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Every argument is checked before Qt starts: without a display Qt would abort before any of them.
  // Declared before the application object, so what it started (the demo unit and its folder, the
  // trace) outlives the windows and ends on every way out.
  vq::app::Program program;
  if (const auto code = vq::app::PrepareProgram(std::vector<std::string>(argv + 1, argv + argc), program, true)) {
    return *code;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vqmanager"));
  QApplication::setApplicationVersion(QStringLiteral(VQ_VERSION));
  // The name of the desktop entry: a Wayland desktop finds the window's icon and menu entry by it.
  QApplication::setDesktopFileName(QStringLiteral("invalid.vq_velkor9.vqmanager"));
  QuitOnSignals(app);

  ui::SteadyClock clock;
  ui::EventLoop loop(clock);
  ui::qt::QtEventPump pump(loop);
  ui::qt::QtFront front;
  front.SetMessageBoxCaption("VQ-VELKOR9 Device Manager");

  vq::CVAReduvovApp shell(vq::app::WizardActions(program.Ports));
  if (!shell.InitInstance([] { QApplication::quit(); })) {
    // The start-up message is on screen: the program ends when it is closed.
    if (!AnyWindowShown()) return 1;
    app.exec();
    return 1;
  }
  if (!shell.AboutItemText().empty()) {
    front.AddSystemMenuItem(shell.MainWindow(), vq::kIdmAbout, shell.AboutItemText());
  }
  return app.exec();
}
