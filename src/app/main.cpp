// vqmanager: the desktop program. Qt hosts the window framework's loop; the shell runs the main menu,
// whose buttons build the two wizards handed in here.
#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "firmware/download_main.h"
#include "setup/setup_main.h"
#include "shell/reduvov_app.h"
#include "ui/qt/qt_event_pump.h"
#include "ui/qt/qt_front.h"
#include "vq_version.h"

namespace {

vq::MainMenuActions WizardActions() {
  return {[] { return vq::CDownloadMain::Make(); }, [] { return vq::CSetupMain::Make(); }};
}

int UnknownOption(const std::string& option) {
  std::fprintf(stderr, "vqmanager: unknown option %s (see --help)\n", option.c_str());
  return 2;
}

bool AnyWindowShown() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible()) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const vq::app::CommandLine line = vq::app::ParseCommandLine(args);
  if (!line.Error.empty()) {
    std::fprintf(stderr, "vqmanager: %s\n", line.Error.c_str());
    return 2;
  }
  // Help and version work without a display.
  if (line.Help) {
    std::fputs(vq::app::UsageText().c_str(), stdout);
    return 0;
  }
  if (line.Version) {
    std::printf("vqmanager %s\n", VQ_VERSION);
    return 0;
  }
  // Qt's options take one dash; an unknown long option is a mistake, found before any display is needed.
  for (const std::string& a : line.Unknown) {
    if (a.rfind("--", 0) == 0) return UnknownOption(a);
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vqmanager"));
  QApplication::setApplicationVersion(QStringLiteral(VQ_VERSION));
  QApplication::setApplicationDisplayName(QStringLiteral("VQ-VELKOR9 Device Manager"));
  // Whatever Qt did not take is not an option of this program.
  const QStringList rest = QApplication::arguments().mid(1);
  std::vector<std::string> left;
  for (const QString& a : rest) left.push_back(a.toStdString());
  if (const auto again = vq::app::ParseCommandLine(left); !again.Unknown.empty()) {
    return UnknownOption(again.Unknown.front());
  }

  ui::SteadyClock clock;
  ui::EventLoop loop(clock);
  ui::qt::QtEventPump pump(loop);
  ui::qt::QtFront front;

  vq::CVAReduvovApp shell(WizardActions());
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
